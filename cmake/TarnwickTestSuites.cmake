# Registers a GoogleTest program with ctest as one test per suite, so that a run starts each
# program a few dozen times rather than once per test. The suites are read from the program's
# --gtest_list_tests when ctest starts, and read again only after the program changes.
#
#   tarnwick_add_test_suites(<target> PREFIX <name> LABELS <label>... [DISPLAY])
#
# A suite's test is named <prefix>.<Suite>: `ctest -R ui.FearWindowTest` runs one suite; one test
# runs as `<program> --gtest_filter=Suite.Name` (under tests/support/with-display for the window
# tests). DISPLAY runs each suite under an X display of its own, so suites can run side by side.
# Every test has its own time limit inside the program (tests/support/test_time_limit.h); ctest's
# time-out for a suite is only the backstop for a program that hangs outside a test.
function(tarnwick_add_test_suites target)
  cmake_parse_arguments(ARG "DISPLAY" "PREFIX" "LABELS" ${ARGN})
  set(runner "")
  if(ARG_DISPLAY)
    set(runner "${PROJECT_SOURCE_DIR}/tests/support/with-display")
  endif()
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(TARNWICK_SUITE_EXE [==[$<TARGET_FILE:${target}>]==])
set(TARNWICK_SUITE_PREFIX [==[${ARG_PREFIX}]==])
set(TARNWICK_SUITE_LABELS [==[${ARG_LABELS}]==])
set(TARNWICK_SUITE_RUNNER [==[${runner}]==])
set(TARNWICK_SUITE_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.txt]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/TarnwickTestSuitesAdd.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
