# Under Wine a program that crashes after it has run a thread of its own can
# exit with 0, so the exit code alone would let a crash pass: Wine's report of
# an unhandled exception fails the test whatever the exit code says.
set(MOSKA_WINE_CRASH_PATTERN "wine: Unhandled|Unhandled exception: ")

# moska_wine_test(<test> [LOCKS ...] [FAIL_PATTERN <regex>])
#
# What every CTest test that runs a Windows program needs: the build tree's
# own prefix, up before the test starts, and a crash report failing it.
# LOCKS names shared prefix state the test touches (for example "prefix" for
# device interfaces and files in C:\windows): CTest never runs two tests
# holding the same lock at once, everything else runs in parallel.
# FAIL_PATTERN is a further output that fails the test.
function(moska_wine_test name)
  cmake_parse_arguments(T "" "FAIL_PATTERN" "LOCKS" ${ARGN})
  set(fail_patterns "${MOSKA_WINE_CRASH_PATTERN}")
  if(DEFINED T_FAIL_PATTERN)
    list(APPEND fail_patterns "${T_FAIL_PATTERN}")
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${MOSKA_WINE_ENV}"
    FIXTURES_REQUIRED wine_prefix
    FAIL_REGULAR_EXPRESSION "${fail_patterns}"
    TIMEOUT 300)
  if(T_LOCKS)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${T_LOCKS}")
  endif()
endfunction()

# moska_add_test(<name> SOURCES ... [LIBS ...] [LOCKS ...])
#
# One GoogleTest program per call, run by CTest under Wine as moska_wine_test
# describes. Every program knows the source tree's path (MOSKA_SOURCE_DIR),
# where the scenarios it hands to the rig or the host are.
function(moska_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LOCKS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE MOSKA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  moska_wine_test(${name} LOCKS ${T_LOCKS})
endfunction()
