# cmake -DINPUT=<file> -DOUTPUT=<source> -DNAMESPACE=<ns> -DNAME=<constant> -P embed_text.cmake
#   Writes a C++ source that defines `extern const std::string_view NAMESPACE::NAME` as the text of
#   INPUT, byte for byte, less the one line feed that ends the file.
cmake_policy(VERSION 3.25)
file(READ ${INPUT} content)
string(REGEX REPLACE "\n$" "" content "${content}")
string(FIND "${content}" ")TEXT\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw-string delimiter )TEXT\"")
endif()
file(WRITE ${OUTPUT}.new "// Made by cmake/embed_text.cmake from ${INPUT}; edit that file instead.
#include <string_view>

namespace ${NAMESPACE} {
extern const std::string_view ${NAME};
const std::string_view ${NAME} = R\"TEXT(${content})TEXT\";
}  // namespace ${NAMESPACE}
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
