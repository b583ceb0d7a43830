# Read by ctest when it starts (see ke_add_tests): lists the test program's
# suites and adds one ctest test per suite, named <program>.<suite>.
#
# A suite runs in one process, so its tests pay the sanitizer runtime's
# start-up once and can share a fixture built in SetUpTestSuite; a test that
# fails still prints its own name in the suite's output.
#
# Expects KE_GT_EXE, KE_GT_NAME, KE_GT_LABEL, KE_GT_WORKDIR, KE_GT_ENV.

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

string(REPLACE ";" "\\;" _ke_out "${_ke_out}")
string(REPLACE "\n" ";" _ke_lines "${_ke_out}")
foreach(_ke_line IN LISTS _ke_lines)
  # Suite lines start in column one and end in '.', typed suites with a
  # "# TypeParam = ..." remark after it; test lines are indented.
  if(NOT _ke_line MATCHES "^([^ #]+)\\.( .*)?$")
    continue()
  endif()
  set(_ke_suite "${CMAKE_MATCH_1}")
  set(_ke_test "${KE_GT_NAME}.${_ke_suite}")
  add_test("${_ke_test}" "${KE_GT_EXE}" "--gtest_filter=${_ke_suite}.*")
  set_tests_properties("${_ke_test}" PROPERTIES
    WORKING_DIRECTORY "${KE_GT_WORKDIR}"
    ENVIRONMENT "${KE_GT_ENV}"
    LABELS "${KE_GT_LABEL}"
    # Every test of the suite skipped (no GL, say) reads as skipped, not
    # passed. The summary must end with the skipped list: a suite whose tests
    # all failed also passes "0 tests", and its failed list follows.
    SKIP_REGULAR_EXPRESSION "\\[  PASSED  \\] 0 tests\\.\n(\\[  SKIPPED \\] [^\n]*\n)+$")
  if(_ke_suite MATCHES "^DISABLED_")
    set_tests_properties("${_ke_test}" PROPERTIES DISABLED TRUE)
  endif()
endforeach()
