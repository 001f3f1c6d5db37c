# Duktape, built from the source Debian ships with its duktape-dev package, with a configuration of
# our own: the interrupt counter and an execution-timeout check are switched on so that an expression
# that never ends can be stopped. The three files are copied next to each other so that the source
# picks up our configuration header and not the shipped one beside it.
set(MSV_DUKTAPE_SOURCE_DIR /usr/share/duktape CACHE PATH "Folder holding duktape.c, duktape.h and duk_config.h")
foreach(f duktape.c duktape.h duk_config.h)
    if(NOT EXISTS ${MSV_DUKTAPE_SOURCE_DIR}/${f})
        message(FATAL_ERROR "${MSV_DUKTAPE_SOURCE_DIR}/${f} not found: install duktape-dev (scripts/setup.sh)")
    endif()
endforeach()

set(msv_duk_dir ${CMAKE_CURRENT_BINARY_DIR}/duktape)
configure_file(${MSV_DUKTAPE_SOURCE_DIR}/duktape.c ${msv_duk_dir}/duktape.c COPYONLY)
configure_file(${MSV_DUKTAPE_SOURCE_DIR}/duktape.h ${msv_duk_dir}/duktape.h COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MSV_DUKTAPE_SOURCE_DIR}/duk_config.h)
file(READ ${MSV_DUKTAPE_SOURCE_DIR}/duk_config.h msv_duk_config)
function(msv_duk_edit from to)
    string(FIND "${msv_duk_config}" "${from}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "duk_config.h: \"${from}\" not found; this Duktape's configuration is not the expected one")
    endif()
    string(REPLACE "${from}" "${to}" edited "${msv_duk_config}")
    set(msv_duk_config "${edited}" PARENT_SCOPE)
endfunction()
msv_duk_edit("#undef DUK_USE_INTERRUPT_COUNTER\n" "#define DUK_USE_INTERRUPT_COUNTER\n")
msv_duk_edit("#undef DUK_USE_EXEC_TIMEOUT_CHECK\n"
    "#if defined(__cplusplus)\nextern \"C\"\n#endif\nint msv_duk_exec_timeout(void *udata);\n#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) msv_duk_exec_timeout(udata)\n")
file(CONFIGURE OUTPUT ${msv_duk_dir}/duk_config.h CONTENT "${msv_duk_config}" @ONLY)

add_library(msv_duktape STATIC ${msv_duk_dir}/duktape.c)
target_include_directories(msv_duktape SYSTEM PUBLIC ${msv_duk_dir})
target_link_libraries(msv_duktape PUBLIC m)
# Third-party code: not ours to warn about. Its number handling relies on behaviour UBSan flags
# (casts of out-of-range doubles it checks afterwards), so only the address checks stay on.
target_compile_options(msv_duktape PRIVATE -w)
if(MSV_SANITIZE OR MSV_FUZZ)
    target_compile_options(msv_duktape PRIVATE -fno-sanitize=undefined)
endif()
# The fuzz targets only link the engine (a saved project is read without evaluating an expression):
# no instrumentation there, and little optimisation, to keep that build short.
if(MSV_FUZZ)
    target_compile_options(msv_duktape PRIVATE -fno-sanitize=all -O1 -g0)
endif()
