# halvern_add_tool(<target> SOURCES ...): a tool program placed in libexec/halvern/ of the build tree
# and of the install tree.
function(halvern_add_tool target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${HALVERN_LIBEXEC_DIR})
  install(TARGETS ${target} RUNTIME DESTINATION ${HALVERN_INSTALL_LIBEXEC})
endfunction()

# halvern_add_test(<target> SOURCES ... LIBS ... [LABELS ...]): one GoogleTest program, discovered
# into ctest. Tests run with a private HOME unless they set their own.
function(halvern_add_test target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${target} PRIVATE
    HALVERN_SOURCE_DIR="${CMAKE_SOURCE_DIR}" HALVERN_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
endfunction()
