# SPDX-License-Identifier: MIT
# Install rules and the Debian package. Included from the top-level
# CMakeLists.txt after GNUInstallDirs and after the `fourth` target exists.
#
#   cmake --install build --prefix /usr/local   # bin/fourth, share/man/man1/fourth.1
#   cmake --workflow --preset deb               # build-deb/fourth_<version>-1_<arch>.deb
#
# The deb preset links the C++ runtime dynamically, as Debian policy asks
# (no embedded copies of libraries); `cpack -G DEB` in any other tree packages
# that tree's binary as it is.

install(TARGETS fourth RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/man/fourth.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Who answers for the package: its Maintainer field and the signature of its
# changelog entry. Whoever builds a package for others sets their own.
set(FOURTH_MAINTAINER
    "The fourth authors <fourth@users.noreply.c-seed-fa8d9eef.example>"
    CACHE STRING "Maintainer of the Debian package: \"Name <address>\"")

set(CPACK_PACKAGE_NAME fourth)
set(CPACK_PACKAGE_VENDOR "The fourth authors")
set(CPACK_PACKAGE_CONTACT "${FOURTH_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "batch filter that repeats the fourth line stored across cases")
set(CPACK_PACKAGE_DESCRIPTION
    "fourth reads a case count and then cases from standard input. Each case
stores its lines into a store kept for the whole run, drops one further
line, and writes the fourth line stored since the run began once more than
its line count. Memory use stays flat whatever the input size.")
set(CPACK_GENERATOR DEB)
# Installed programs carry no debugging symbols, as Debian expects.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# fourth_1.0.0-1_amd64.deb rather than CPack's fourth-1.0.0-Linux.deb.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends: on the libc6 and libstdc++6 versions the binary was linked against.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A cross build's package is for the target, by dpkg's name for it (CPack
# asks dpkg, which names the build machine). dpkg-shlibdeps cannot see a
# cross C library, so Depends names the target's glibc, the version linked
# against; the C++ runtime is linked in unless FOURTH_STATIC_RUNTIME is off.
if(CMAKE_CROSSCOMPILING)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^i[3-6]86$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
  elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  else()  # s390x, riscv64: dpkg's name too
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -E -dM -include features.h
                  -x c++ /dev/null OUTPUT_VARIABLE fourth_glibc_macros)
  string(REGEX MATCH "__GLIBC_MINOR__ ([0-9]+)" fourth_glibc_minor
         "${fourth_glibc_macros}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.${CMAKE_MATCH_1})")
  if(NOT FOURTH_STATIC_RUNTIME)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libstdc++6, libgcc-s1")
  endif()
endif()

set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

# /usr/share/doc/fourth: the licence as a machine-readable Debian copyright
# file, made from LICENSE so the two cannot differ, and the changelog of the
# package (add an entry with each new version or release).
set(fourth_doc_dir "${PROJECT_BINARY_DIR}/deb-doc")
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" fourth_license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${fourth_license}")
set(fourth_copyright "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n\n" ""
       fourth_license_terms "${fourth_license}")
string(STRIP "${fourth_license_terms}" fourth_license_terms)
# A License paragraph's text is indented one space, with "." for blank lines.
string(REPLACE "\n\n" "\n.\n" fourth_license_terms "${fourth_license_terms}")
string(REPLACE "\n" "\n " fourth_license_terms "${fourth_license_terms}")
# Debian calls the MIT licence of this wording Expat.
file(WRITE "${fourth_doc_dir}/copyright" "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: fourth

Files: *
Copyright: ${fourth_copyright}
License: Expat

License: Expat
 ${fourth_license_terms}
")
file(WRITE "${fourth_doc_dir}/changelog.Debian" "\
fourth (${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; urgency=medium

  * Package of release ${PROJECT_VERSION}.

 -- ${FOURTH_MAINTAINER}  Tue, 15 Dec 2026 00:00:00 +0000
")
set(CPACK_FOURTH_DOC_DIR "${fourth_doc_dir}")
set(CPACK_FOURTH_STRIP "${CMAKE_STRIP}")
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/deb-staging.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/deb-finish.cmake")

include(CPack)
