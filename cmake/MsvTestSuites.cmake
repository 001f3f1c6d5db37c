# msv_test_suites(<target> [EACH_TEST] [TEST_FILTER <gtest filter>] [DISCOVERY_TIMEOUT <seconds>]
#                 [PROPERTIES <name> <value>...])
#
# Registers a GoogleTest program with ctest as one entry per test suite (a parameterised suite such as
# "Table/SceneErrors" is one entry), where gtest_discover_tests would start one process per test:
# most of a short test's time under the sanitizers is the start of its process (a large binary, its
# shadow memory, the plug-ins it loads). An entry runs its suite's tests in one process and is named
# after the suite, so `ctest -R Suite` still finds it; its gtest output, with each failed test, shows
# on failure. Each entry also writes its gtest report to ${CMAKE_BINARY_DIR}/test-results (the number
# of tests run is summed from there).
#
# The tests are listed after each link (the program with --gtest_list_tests), as gtest_discover_tests
# does. TEST_FILTER keeps the tests that match it (gtest's syntax: patterns with * and ?, ":" between
# them, "-" before those to leave out); a suite the filter splits gets the exact list of its kept tests.
# PROPERTIES are set on every entry (LABELS, COST, ...); the program's MSV_EXTRA_LABELS property (set by
# msv_bits_tests, say) adds labels to all its entries, whichever registration made them. Its MSV_EMULATOR
# property (a command line, in one string) gives every entry a twin, named "<entry>@emulated", that runs
# the program under that command. EACH_TEST gives each test an entry of its own
# (named Suite.Test), for tests long enough that two cores should share them.
set(MSV_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/MsvTestSuitesList.cmake)

function(msv_test_suites target)
    cmake_parse_arguments(ARG "EACH_TEST" "TEST_FILTER;DISCOVERY_TIMEOUT" "PROPERTIES" ${ARGN})
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "msv_test_suites(${target}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT ARG_DISCOVERY_TIMEOUT)
        set(ARG_DISCOVERY_TIMEOUT 60)
    endif()
    # One generated file per call: a program may be registered more than once with different filters.
    get_property(count TARGET ${target} PROPERTY MSV_TEST_SUITES_CALLS)
    if(NOT count)
        set(count 0)
    endif()
    math(EXPR count "${count} + 1")
    set_property(TARGET ${target} PROPERTY MSV_TEST_SUITES_CALLS ${count})
    set(base ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_${count})

    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND}
            -D "TEST_TARGET=${target}"
            -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
            -D "TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
            -D "TEST_FILTER=${ARG_TEST_FILTER}"
            -D "TEST_EACH=${ARG_EACH_TEST}"
            -D "TEST_PROPERTIES=${ARG_PROPERTIES}"
            -D "TEST_EXTRA_LABELS=$<TARGET_PROPERTY:${target},MSV_EXTRA_LABELS>"
            -D "TEST_EMULATOR=$<TARGET_PROPERTY:${target},MSV_EMULATOR>"
            -D "TEST_RESULTS_DIR=${CMAKE_BINARY_DIR}/test-results"
            -D "TEST_DISCOVERY_TIMEOUT=${ARG_DISCOVERY_TIMEOUT}"
            -D "CTEST_FILE=${base}_tests.cmake"
            -P ${MSV_TEST_SUITES_SCRIPT}
        BYPRODUCTS ${base}_tests.cmake
        VERBATIM)
    # Before the first build there is nothing to list: a placeholder entry fails until it is built.
    file(WRITE ${base}_include.cmake
"if(EXISTS \"${base}_tests.cmake\")
  include(\"${base}_tests.cmake\")
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()
