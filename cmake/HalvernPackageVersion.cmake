# halvern_package_version(<out> <source dir> <version>): the package's upstream version for a tree;
# <out>_WATCH lists git's files that change when HEAD moves (for CMAKE_CONFIGURE_DEPENDS).
# A release is built from the commit its tag v<version> (or <version>) names and is <version> itself;
# a build between releases carries its commit, <version>+git<commit date>.<short hash>, so that dpkg
# and apt tell an upgrade, a downgrade and a reinstall of two such builds apart (later commits sort
# later; "+" sorts after the release it follows). A tree that is not a git checkout of its own (a
# source archive, or git missing) is <version>.
#
# Also a script, for the tests: cmake -DSOURCE_DIR=<dir> -DVERSION=<v> -P HalvernPackageVersion.cmake
# prints the version.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

function(halvern_package_version out source_dir version)
  set(${out} ${version} PARENT_SCOPE)
  set(${out}_WATCH "" PARENT_SCOPE)
  find_program(HALVERN_GIT git)
  if(NOT HALVERN_GIT)
    return()
  endif()
  # Only the tree's own repository: a source archive unpacked inside another checkout is not it.
  execute_process(COMMAND ${HALVERN_GIT} -C ${source_dir} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed OR top STREQUAL "")
    return()
  endif()
  file(REAL_PATH "${top}" top)
  file(REAL_PATH "${source_dir}" source)
  if(NOT top STREQUAL source)
    return()
  endif()
  # A commit, a checkout, a rebase or a new tag: the version is worked out anew.
  execute_process(COMMAND ${HALVERN_GIT} -C ${source_dir} rev-parse --path-format=absolute
                          --git-path HEAD --git-path logs/HEAD --git-path packed-refs --git-path refs/tags
                  OUTPUT_VARIABLE watch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(REPLACE "\n" ";" watch "${watch}")
  list(FILTER watch EXCLUDE REGEX "^$")
  set(existing)
  foreach(file ${watch})
    if(EXISTS "${file}")
      list(APPEND existing "${file}")
    endif()
  endforeach()
  set(${out}_WATCH "${existing}" PARENT_SCOPE)
  execute_process(COMMAND ${HALVERN_GIT} -C ${source_dir} tag --points-at HEAD
                  OUTPUT_VARIABLE tags OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(REPLACE "\n" ";" tags "${tags}")
  if("v${version}" IN_LIST tags OR "${version}" IN_LIST tags)
    return()
  endif()
  # The commit's date and time in UTC: two commits of one day still sort in their order.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC
                          ${HALVERN_GIT} -C ${source_dir} log -1 --format=%cd.%h --date=format-local:%Y%m%d%H%M%S
                  OUTPUT_VARIABLE stamp OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed OR NOT stamp MATCHES "^[0-9]+\\.[0-9a-f]+$")
    return()
  endif()
  set(${out} "${version}+git${stamp}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  halvern_package_version(package_version "${SOURCE_DIR}" "${VERSION}")
  message("${package_version}")
endif()
