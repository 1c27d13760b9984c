# Run by CPack after the staging install, before the package is made:
# - writes usr/share/doc/halvern/changelog.Debian.gz for the version being packaged (with its Debian
#   revision), compressed as Debian wants it (gzip -9n: no name, no time stamp);
# - marks every file installed under /etc as a conffile, so that dpkg keeps an administrator's edits
#   and removes the file only with purge.
if(NOT IS_DIRECTORY "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
  message(FATAL_ERROR "staging.cmake runs inside CPack, on its staging folder")
endif()
set(staging "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")

file(GLOB doc LIST_DIRECTORIES true "${staging}/*/share/doc/halvern")
if(NOT doc)
  message(FATAL_ERROR "no share/doc/halvern in ${staging}")
endif()
list(GET doc 0 doc)
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(full_version "${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
set(text "halvern (${full_version}) stable; urgency=medium\n\n")
string(APPEND text "  * Halvern ${CPACK_PACKAGE_VERSION}.\n\n")
string(APPEND text " -- ${CPACK_PACKAGE_CONTACT}  ${date}\n")
file(WRITE "${doc}/changelog.Debian" "${text}")
execute_process(COMMAND gzip -9nf "${doc}/changelog.Debian" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot compress ${doc}/changelog.Debian")
endif()

file(GLOB_RECURSE etc_files LIST_DIRECTORIES false RELATIVE "${staging}" "${staging}/etc/*")
if(etc_files)
  list(SORT etc_files)
  list(TRANSFORM etc_files PREPEND "/")
  list(JOIN etc_files "\n" lines)
  get_filename_component(control_dir "${staging}" DIRECTORY)
  file(WRITE "${control_dir}/conffiles" "${lines}\n")
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${control_dir}/conffiles")
endif()
