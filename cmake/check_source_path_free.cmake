# cmake -DBINARY=<program> -DSOURCE_DIR=<dir> -P check_source_path_free.cmake
#   Fails when the absolute path of the source tree stands anywhere in the program's bytes (code,
#   data, symbols, debug information, all sections alike), and names the texts that hold it.
cmake_policy(VERSION 3.25)
if(NOT BINARY OR NOT SOURCE_DIR)
  message(FATAL_ERROR "BINARY and SOURCE_DIR must be set")
endif()
if(NOT EXISTS ${BINARY})
  message(FATAL_ERROR "${BINARY} does not exist")
endif()
find_program(GREP grep REQUIRED)
# Bytes as bytes (-a, the C locale), the path as a fixed string; a path holds no line feed, so
# a count of lines is a count of places.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${GREP} -a -c -F -e ${SOURCE_DIR} ${BINARY}
                OUTPUT_VARIABLE count OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_VARIABLE error)
if(status EQUAL 1)
  message(STATUS "${BINARY} holds no path of ${SOURCE_DIR}")
  return()
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "grep ${BINARY} failed: ${error}")
endif()
find_program(STRINGS strings)
set(texts "")
if(STRINGS)
  execute_process(COMMAND ${STRINGS} -a ${BINARY} COMMAND ${GREP} -F -m 10 -e ${SOURCE_DIR} OUTPUT_VARIABLE texts)
endif()
message(FATAL_ERROR "${BINARY} holds ${SOURCE_DIR} in ${count} places, among them:\n${texts}")
