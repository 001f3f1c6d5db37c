# msv_add_plugin(<target> ENTRY <symbol> SOURCES <files...> [LIBS <libs...>])
#
# Builds one deliverable as a shared library in ${MSV_PLUGIN_DIR} that exports only its
# entry point, with C++17 and hidden visibility.
function(msv_add_plugin target)
    cmake_parse_arguments(ARG "" "ENTRY" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_ENTRY)
        message(FATAL_ERROR "msv_add_plugin(${target}): ENTRY is required")
    endif()
    add_library(${target} MODULE ${ARG_SOURCES})
    set_target_properties(${target} PROPERTIES
        PREFIX ""
        CXX_STANDARD 17
        CXX_STANDARD_REQUIRED ON
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        LIBRARY_OUTPUT_DIRECTORY ${MSV_PLUGIN_DIR})
    target_link_libraries(${target} PRIVATE host_kit ${ARG_LIBS})
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports.map)
    file(WRITE ${map} "{ global: ${ARG_ENTRY}; local: *; };\n")
    target_link_options(${target} PRIVATE -Wl,--version-script=${map} -Wl,--no-undefined)
endfunction()
