# SPDX-License-Identifier: MIT
# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on its staging tree, after the
# install and before the archive is made: what Debian's dh_installdocs,
# dh_installchangelogs, dh_lintian, dh_installman, dh_strip and dh_fixperms
# would do.
# Working on the staging tree only, it leaves `cmake --install` as it was.
#
# Reads CPACK_FOURTH_DOC_DIR (the copyright and changelog.Debian written at
# configure time) and CPACK_FOURTH_STRIP (the strip program).

find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
set(prefix "${root}${CPACK_PACKAGING_INSTALL_PREFIX}")

# Compressed with -n, which leaves the name and time out of the gzip header.
function(gzip_in_place file)
  execute_process(COMMAND "${GZIP_EXECUTABLE}" -9nf "${file}"
                  COMMAND_ERROR_IS_FATAL ANY)
endfunction()

file(GLOB man_pages "${prefix}/share/man/man[1-9]/*.[1-9]")
foreach(page IN LISTS man_pages)
  gzip_in_place("${page}")
endforeach()

set(doc_dir "${prefix}/share/doc/${CPACK_PACKAGE_NAME}")
file(COPY "${CPACK_FOURTH_DOC_DIR}/copyright"
          "${CPACK_FOURTH_DOC_DIR}/changelog.Debian"
     DESTINATION "${doc_dir}")
gzip_in_place("${doc_dir}/changelog.Debian")
# Tags that do not apply to a package made this way, each with its reason.
file(MAKE_DIRECTORY "${prefix}/share/lintian/overrides")
file(COPY_FILE "${CMAKE_CURRENT_LIST_DIR}/lintian-overrides"
     "${prefix}/share/lintian/overrides/${CPACK_PACKAGE_NAME}")

# CPACK_STRIP_FILES has dropped the symbols; the compiler's .comment and the
# old-style .note section are no use in a package either.
file(GLOB programs "${prefix}/bin/*")
foreach(program IN LISTS programs)
  execute_process(
    COMMAND "${CPACK_FOURTH_STRIP}" --remove-section=.comment
            --remove-section=.note "${program}"
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# Modes as Debian wants them whatever the builder's umask: 0755 for
# directories and programs, 0644 for everything else.
set(rwxr_xr_x OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${root}/*")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${entry}")
    file(CHMOD "${entry}" PERMISSIONS ${rwxr_xr_x})
  else()
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
         WORLD_READ)
  endif()
endforeach()
foreach(program IN LISTS programs)
  file(CHMOD "${program}" PERMISSIONS ${rwxr_xr_x})
endforeach()
