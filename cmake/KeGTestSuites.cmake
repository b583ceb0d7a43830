# Read by ctest when it starts (see ke_add_tests): lists the test program's
# suites and adds its ctest tests, named <program>.<suite>.
#
# A suite runs in one process, so its tests pay the sanitizer runtime's
# start-up once and can share a fixture built in SetUpTestSuite; a test that
# fails still prints its own name in the suite's output.
#
# A long suite is a ctest test of its own, so that ctest -j spreads the long
# ones over the processors. The program's other suites run together as one
# test, <program>.short-suites, in one process: most suites take well under a
# second, and the sanitizer runtime's start-up of a process of its own cost
# as much again. A suite is long when the sanitizer tree's recorded seconds
# (tests/ctest-costs.txt, the same record ctest -j orders the tests by) give it
# KE_GT_LONG_SECONDS or more; a suite the record does not know runs with the
# short ones, and stands alone once the record says it is long.
#
# Expects KE_GT_EXE, KE_GT_NAME, KE_GT_LABEL, KE_GT_WORKDIR, KE_GT_ENV.

set(KE_GT_LONG_SECONDS 10)

if(NOT EXISTS "${KE_GT_EXE}")
  add_test("${KE_GT_NAME}_NOT_BUILT" "${KE_GT_EXE}")
  return()
endif()

execute_process(
  COMMAND "${KE_GT_EXE}" --gtest_list_tests
  WORKING_DIRECTORY "${KE_GT_WORKDIR}"
  OUTPUT_VARIABLE _ke_out
  ERROR_VARIABLE _ke_err
  RESULT_VARIABLE _ke_rc)
if(NOT _ke_rc EQUAL 0)
  # A program that cannot list its tests must show up as a failure, not as
  # a program without tests.
  add_test("${KE_GT_NAME}_LIST_FAILED" "${KE_GT_EXE}" --gtest_list_tests)
  set_tests_properties("${KE_GT_NAME}_LIST_FAILED" PROPERTIES WORKING_DIRECTORY "${KE_GT_WORKDIR}")
  return()
endif()

# The suites of this program the record holds to be long.
set(_ke_long_suites "")
set(_ke_costs "${CMAKE_CURRENT_LIST_DIR}/../tests/ctest-costs.txt")
if(EXISTS "${_ke_costs}")
  file(STRINGS "${_ke_costs}" _ke_cost_lines REGEX "^${KE_GT_NAME}\\.[^ ]+ [0-9]+ [0-9.]+$")
  foreach(_ke_line IN LISTS _ke_cost_lines)
    if(_ke_line MATCHES "^${KE_GT_NAME}\\.([^ ]+) [0-9]+ ([0-9.]+)$" AND
       NOT CMAKE_MATCH_2 LESS KE_GT_LONG_SECONDS)
      list(APPEND _ke_long_suites "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endif()

# ctest's properties for every test this program adds.
function(_ke_gt_properties test)
  set_tests_properties("${test}" PROPERTIES
    WORKING_DIRECTORY "${KE_GT_WORKDIR}"
    ENVIRONMENT "${KE_GT_ENV}"
    LABELS "${KE_GT_LABEL}"
    # Every test it runs skipped (no GL, say) reads as skipped, not passed.
    # The summary must end with the skipped list: a run whose tests all
    # failed also passes "0 tests", and its failed list follows.
    SKIP_REGULAR_EXPRESSION "\\[  PASSED  \\] 0 tests\\.\n(\\[  SKIPPED \\] [^\n]*\n)+$")
endfunction()

string(REPLACE ";" "\\;" _ke_out "${_ke_out}")
string(REPLACE "\n" ";" _ke_lines "${_ke_out}")
set(_ke_short_suites "")
set(_ke_alone_filter "")
foreach(_ke_line IN LISTS _ke_lines)
  # Suite lines start in column one and end in '.', typed suites with a
  # "# TypeParam = ..." remark after it; test lines are indented.
  if(NOT _ke_line MATCHES "^([^ #]+)\\.( .*)?$")
    continue()
  endif()
  set(_ke_suite "${CMAKE_MATCH_1}")
  # (ctest reads this file without the policies that allow IN_LIST.)
  list(FIND _ke_long_suites "${_ke_suite}" _ke_long)
  if(NOT _ke_long EQUAL -1 OR _ke_suite MATCHES "^DISABLED_")
    set(_ke_test "${KE_GT_NAME}.${_ke_suite}")
    add_test("${_ke_test}" "${KE_GT_EXE}" "--gtest_filter=${_ke_suite}.*")
    _ke_gt_properties("${_ke_test}")
    string(APPEND _ke_alone_filter ":${_ke_suite}.*")
    if(_ke_suite MATCHES "^DISABLED_")
      set_tests_properties("${_ke_test}" PROPERTIES DISABLED TRUE)
    endif()
  else()
    list(APPEND _ke_short_suites "${_ke_suite}")
  endif()
endforeach()

list(LENGTH _ke_short_suites _ke_short_count)
if(_ke_short_count EQUAL 1)
  set(_ke_test "${KE_GT_NAME}.${_ke_short_suites}")
  add_test("${_ke_test}" "${KE_GT_EXE}" "--gtest_filter=${_ke_short_suites}.*")
  _ke_gt_properties("${_ke_test}")
elseif(_ke_short_count GREATER 1)
  # Every suite but those that stand alone, so a suite added to the program
  # runs here before the record knows it. The name cannot be a suite's: no
  # C++ name holds a '-'.
  set(_ke_test "${KE_GT_NAME}.short-suites")
  if(_ke_alone_filter STREQUAL "")
    add_test("${_ke_test}" "${KE_GT_EXE}")
  else()
    string(SUBSTRING "${_ke_alone_filter}" 1 -1 _ke_alone_filter)
    add_test("${_ke_test}" "${KE_GT_EXE}" "--gtest_filter=-${_ke_alone_filter}")
  endif()
  _ke_gt_properties("${_ke_test}")
endif()
