# Install rules and the Debian package. Included from the top-level
# CMakeLists.txt after GNUInstallDirs and after the `fourth` target exists.
#
#   cmake --install build --prefix /usr/local   # bin/fourth, share/man/man1/fourth.1
#   cd build && cpack -G DEB                    # fourth_<version>-1_<arch>.deb

install(TARGETS fourth RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/man/fourth.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME fourth)
set(CPACK_PACKAGE_VENDOR "fourth maintainers")
set(CPACK_PACKAGE_CONTACT
    "fourth maintainers <maintainers@users.noreply.c-seed-fa8d9eef.example>")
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

# Debian ships man pages gzipped (-n keeps the package reproducible). The
# gzipping happens in CPack's staging tree only, so `cmake --install` still
# puts a plain fourth.1 where any man(1) reads it.
set(fourth_gzip_man_pages "${PROJECT_BINARY_DIR}/cpack-gzip-man-pages.cmake")
file(WRITE "${fourth_gzip_man_pages}" [[
find_program(GZIP_EXECUTABLE gzip REQUIRED)
file(GLOB_RECURSE man_pages
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man[1-9]/*.[1-9]")
foreach(page IN LISTS man_pages)
  execute_process(COMMAND "${GZIP_EXECUTABLE}" -9nf "${page}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
]])
set(CPACK_PRE_BUILD_SCRIPTS "${fourth_gzip_man_pages}")

include(CPack)
