# Configures SOURCE into BINARY (with ARGS, its arguments separated by "|") and expects the configuration to fail
# with EXPECT in its output (line breaks read as blanks), or to succeed when EXPECT is empty.
#   cmake -DSOURCE=... -DBINARY=... [-DARGS=...] [-DEXPECT=...] -P configure.cmake
file(REMOVE_RECURSE "${BINARY}")
string(REPLACE "|" ";" ARGS "${ARGS}")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BINARY}" ${ARGS}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "[ \t\r\n]+" " " said "${out} ${err}")
if(EXPECT STREQUAL "")
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "the configuration failed (${status}):\n${err}")
    endif()
    return()
endif()
if(status EQUAL 0)
    message(FATAL_ERROR "the configuration succeeded, expected it to fail with: ${EXPECT}")
endif()
string(FIND "${said}" "${EXPECT}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "the configuration failed, but without \"${EXPECT}\":\n${err}")
endif()
