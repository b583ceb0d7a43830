# One library per source folder, one test and one bench program per library.
#
#   ke_add_library(engine_core SOURCES a.cpp b.cpp linux/c.cpp DEPS engine_other)
#   ke_add_tests(engine_core SOURCES KeCoreArrayTest.cpp ...)      -> engine_core_tests
#   ke_add_bench(engine_core SOURCES KeCoreArrayBench.cpp ...)     -> engine_core_bench
#   ke_add_fuzzer(fuzz_xml SOURCES FuzzXml.cpp DEPS engine_core)   -> fuzz_xml (KE_FUZZ only)

function(ke_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;SYSTEM_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads ${ARG_SYSTEM_DEPS})
endfunction()

# In a sanitizer tree at -O1 (KE_SANITIZE_O1) the test programs' own sources
# compile at -O0: most of a test's time goes to the libraries it calls, which
# stay at -O1, while the test sources, all gtest macros and fixtures, took
# over half as long again to compile at -O1. The frame pointers stay either way.
function(ke_test_compile_level exe)
  if((KE_SANITIZE OR KE_TSAN) AND KE_SANITIZE_O1)
    target_compile_options(${exe} PRIVATE -O0)
  endif()
endfunction()

# A test source whose own code does the work, such as a brute-force reference
# over every pair of points, stays at -O1 with the libraries: at -O0 its
# sanitizer checks ran several times slower. Call it from the folder that adds
# the test program; the source then compiles outside the batches.
function(ke_test_sources_optimised)
  if((KE_SANITIZE OR KE_TSAN) AND KE_SANITIZE_O1)
    # At another level than the test programs' precompiled header was made at,
    # the compiler would refuse it and read the headers again anyway.
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS -O1 SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# Every test source reads gtest and most of the standard library before a line
# of its own: about three processor seconds a source or batch in a sanitizer
# tree, paid by some hundred of them. The test programs read them once, from
# one header precompiled by a target of their own with their flags (KE_PCH).
# Each test source still includes what it uses; the compiler then skips it.
function(ke_add_test_pch)
  if(KE_PCH)
    add_library(ke_test_pch OBJECT ${CMAKE_SOURCE_DIR}/cmake/KeTestPch.cpp)
    target_link_libraries(ke_test_pch PRIVATE GTest::gtest Threads::Threads)
    ke_test_compile_level(ke_test_pch)
    ke_test_definitions(ke_test_pch)
    target_precompile_headers(ke_test_pch PRIVATE ${CMAKE_SOURCE_DIR}/cmake/KeTestPch.h)
  endif()
endfunction()

function(ke_test_precompiled_header exe)
  if(KE_PCH)
    target_precompile_headers(${exe} REUSE_FROM ke_test_pch)
  endif()
endfunction()

# Tests find the built packs and fixtures relative to the build tree.
# _REENTRANT, which SDL's flags bring to the programs that draw, is defined for
# every test program: the precompiled header serves only sources whose macros
# match its own. For the C library it has long been implied by the rest.
function(ke_test_definitions exe)
  target_compile_definitions(${exe} PRIVATE
    KE_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}"
    KE_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    _REENTRANT)
endfunction()

function(ke_add_tests lib)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT KE_BUILD_TESTS)
    return()
  endif()
  set(exe ${lib}_tests)
  add_executable(${exe} ${ARG_SOURCES})
  target_link_libraries(${exe} PRIVATE ${lib} ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  ke_test_compile_level(${exe})
  ke_test_definitions(${exe})
  ke_test_precompiled_header(${exe})
  # One ctest test per gtest suite, named <lib>.<suite> and labelled with its
  # library, listed when ctest starts (./test.sh --tsan picks whole programs
  # by the name's first part).
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(KE_GT_EXE \"$<TARGET_FILE:${exe}>\")
set(KE_GT_NAME \"${lib}\")
set(KE_GT_LABEL \"${lib}\")
set(KE_GT_WORKDIR \"${CMAKE_BINARY_DIR}\")
set(KE_GT_ENV \"SDL_VIDEODRIVER=offscreen;ALSOFT_DRIVERS=null\")
include(\"${CMAKE_SOURCE_DIR}/cmake/KeGTestSuites.cmake\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# ./test.sh runs the determinism tests again in an optimised tree (pinned
# stage digests, bit-identical physics, drives and races): an order or value
# the optimiser changes shows only there. Their sources are named here besides
# their own programs, and that tree builds them as one program,
# determinism_tests, instead of the five programs whose hundred-odd other
# sources it never runs. No tree builds it unless asked for.
function(ke_add_determinism_tests lib)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  if(NOT KE_BUILD_TESTS)
    return()
  endif()
  list(TRANSFORM ARG_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
  set_property(GLOBAL APPEND PROPERTY KE_DETERMINISM_SOURCES ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY KE_DETERMINISM_LIBS ${lib})
endfunction()

# After every folder: the program of the sources named above.
function(ke_determinism_program)
  get_property(sources GLOBAL PROPERTY KE_DETERMINISM_SOURCES)
  get_property(libs GLOBAL PROPERTY KE_DETERMINISM_LIBS)
  if(NOT KE_BUILD_TESTS OR NOT sources)
    return()
  endif()
  set(exe determinism_tests)
  add_executable(${exe} EXCLUDE_FROM_ALL ${sources})
  target_link_libraries(${exe} PRIVATE ${libs} GTest::gtest GTest::gtest_main)
  ke_test_compile_level(${exe})
  ke_test_definitions(${exe})
  ke_test_precompiled_header(${exe})
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # The vehicles and side objects come from the built packs.
  add_dependencies(${exe} packs)
endfunction()

function(ke_add_bench lib)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT KE_BUILD_BENCH)
    return()
  endif()
  set(exe ${lib}_bench)
  add_executable(${exe} ${ARG_SOURCES})
  target_link_libraries(${exe} PRIVATE ${lib} ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  target_compile_definitions(${exe} PRIVATE KE_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}" KE_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set_property(GLOBAL APPEND PROPERTY KE_BENCH_TARGETS ${exe})
endfunction()

function(ke_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT KE_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  # ./test.sh --fuzz runs everything in this folder.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
endfunction()
