# Run after a test program's link (see MsvTestSuites.cmake): lists its tests and writes CTEST_FILE,
# one ctest entry per test suite. Inputs (-D): TEST_TARGET, TEST_EXECUTABLE, TEST_WORKING_DIR,
# TEST_FILTER, TEST_EACH (an entry per test instead), TEST_PROPERTIES, TEST_RESULTS_DIR,
# TEST_DISCOVERY_TIMEOUT, CTEST_FILE.
cmake_minimum_required(VERSION 3.25)

# A gtest filter pattern list ("a*:b.?") as one anchored regular expression; empty for an empty list.
function(filter_regex patterns out)
    set(alternatives "")
    string(REPLACE ":" ";" patterns "${patterns}")
    foreach(pattern IN LISTS patterns)
        if(pattern STREQUAL "")
            continue()
        endif()
        string(REGEX REPLACE "([][.+^$(){}|\\\\])" "\\\\\\1" pattern "${pattern}")
        string(REPLACE "*" ".*" pattern "${pattern}")
        string(REPLACE "?" "." pattern "${pattern}")
        list(APPEND alternatives "${pattern}")
    endforeach()
    if(alternatives)
        list(JOIN alternatives "|" joined)
        set(${out} "^(${joined})$" PARENT_SCOPE)
    else()
        set(${out} "" PARENT_SCOPE)
    endif()
endfunction()

# Quoted for the generated file: a bracket argument that no name or value can close early.
function(bracket value out)
    set(eq "=")
    while(value MATCHES "]${eq}]")
        string(APPEND eq "=")
    endwhile()
    set(${out} "[${eq}[${value}]${eq}]" PARENT_SCOPE)
endfunction()

execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${TEST_WORKING_DIR}"
    TIMEOUT ${TEST_DISCOVERY_TIMEOUT}
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    file(REMOVE "${CTEST_FILE}")
    message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}${errors}")
endif()

# The listing is "Suite." lines each followed by "  Test" lines; either may end in a "  # ..." comment
# (a parameter's value) that can hold any character, so list separators and brackets go first.
string(REGEX REPLACE "[][;]" "_" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

set(positive "*")
set(negative "")
if(TEST_FILTER MATCHES "^([^-]*)-(.*)$")
    set(positive "${CMAKE_MATCH_1}")
    set(negative "${CMAKE_MATCH_2}")
elseif(NOT TEST_FILTER STREQUAL "")
    set(positive "${TEST_FILTER}")
endif()
if(positive STREQUAL "")
    set(positive "*")
endif()
filter_regex("${positive}" keep)
filter_regex("${negative}" drop)

set(suites "")
set(suite "")
foreach(line IN LISTS lines)
    string(REGEX REPLACE " +#.*$" "" line "${line}")
    if(line MATCHES "^([^ ]+)\\.$")
        set(suite "${CMAKE_MATCH_1}")
        set(all_${suite} 0)
        set(kept_${suite} "")
    elseif(line MATCHES "^  +([^ ]+)$" AND NOT suite STREQUAL "")
        set(test "${suite}.${CMAKE_MATCH_1}")
        math(EXPR all_${suite} "${all_${suite}} + 1")
        if(test MATCHES "${keep}" AND (drop STREQUAL "" OR NOT test MATCHES "${drop}"))
            if(NOT kept_${suite})
                list(APPEND suites "${suite}")
            endif()
            list(APPEND kept_${suite} "${test}")
        endif()
    endif()
endforeach()

# Each entry's properties: the working folder, then those the registration gave.
set(properties "")
foreach(item IN LISTS TEST_PROPERTIES)
    bracket("${item}" quoted)
    string(APPEND properties " ${quoted}")
endforeach()

bracket("${TEST_EXECUTABLE}" exe)
bracket("${TEST_WORKING_DIR}" dir)
# entry NAME FILTER: appends one ctest entry that runs the program's tests matching FILTER.
function(entry name filter)
    string(REGEX REPLACE "[^A-Za-z0-9_.-]" "_" report "${TEST_TARGET}.${name}")
    bracket("${name}" name)
    bracket("--gtest_filter=${filter}" filter_arg)
    bracket("--gtest_output=xml:${TEST_RESULTS_DIR}/${report}.xml" report_arg)
    string(APPEND script "add_test(${name} ${exe} ${filter_arg} ${report_arg})\n"
        "set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${dir}${properties})\n")
    set(script "${script}" PARENT_SCOPE)
endfunction()

set(script "# Written after the link of ${TEST_TARGET}.\n")
foreach(suite IN LISTS suites)
    list(LENGTH kept_${suite} kept)
    if(TEST_EACH)
        foreach(test IN LISTS kept_${suite})
            entry("${test}" "${test}")
        endforeach()
    elseif(kept EQUAL all_${suite})
        entry("${suite}" "${suite}.*")
    else()
        list(JOIN kept_${suite} ":" filter)
        entry("${suite}" "${filter}")
    endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
