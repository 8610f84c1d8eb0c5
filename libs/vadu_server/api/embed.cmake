# Embeds openapi.yaml into the library vadu_server_api, which provides
# vadu_server::api_document() (include/vadu_server/api_document.hpp). The document is committed
# as tools/apidoc-check/generate.py writes it from routes.def and prose.yaml.
#
# Included from libs/vadu_server/CMakeLists.txt after vadu_library(vadu_server ...); links the
# library into vadu_server. The source file is regenerated at build time
# whenever openapi.yaml changes, so the served text is always the file in the tree.
#
# The same file, run with `cmake -DIN=<yaml> -DOUT=<cpp> -P embed.cmake`, writes the source.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${IN}" hex HEX)
  file(SIZE "${IN}" size)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Sixteen bytes per line keeps the generated file readable in a debugger.
  string(REPEAT "0x..," 16 line)
  string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
  string(CONFIGURE [=[
// Generated from openapi.yaml by embed.cmake. Do not edit.
#include "vadu_server/api_document.hpp"

namespace vadu_server {
namespace {
// One byte more than the text: a terminating zero, so that the view's data is also a C string.
constexpr unsigned char document_bytes[@size@ + 1] = {
    @bytes@0x00};
}  // namespace

std::string_view api_document() noexcept {
    return {reinterpret_cast<const char*>(document_bytes), @size@};
}

}  // namespace vadu_server
]=] body @ONLY)
  file(WRITE "${OUT}.tmp" "${body}")
  file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUT}.tmp")
  return()
endif()

set(_vadu_api_dir ${CMAKE_CURRENT_LIST_DIR})
set(_vadu_api_source ${CMAKE_CURRENT_BINARY_DIR}/vadu_server_api/api_document.cpp)
add_custom_command(
  OUTPUT ${_vadu_api_source}
  COMMAND ${CMAKE_COMMAND} -DIN=${_vadu_api_dir}/openapi.yaml -DOUT=${_vadu_api_source}
          -P ${_vadu_api_dir}/embed.cmake
  DEPENDS ${_vadu_api_dir}/openapi.yaml ${_vadu_api_dir}/embed.cmake
  COMMENT "Embedding the API document"
  VERBATIM)
add_library(vadu_server_api STATIC ${_vadu_api_source})
target_include_directories(vadu_server_api PUBLIC ${_vadu_api_dir}/include)
target_link_libraries(vadu_server PUBLIC vadu_server_api)

if(VADU_TESTS)
  add_executable(vadu_server_api_tests ${_vadu_api_dir}/tests/api_document_test.cpp)
  target_link_libraries(vadu_server_api_tests PRIVATE vadu_server_api GTest::gtest GTest::gtest_main)
  gtest_discover_tests(vadu_server_api_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 60)
  vadu_test_environment(vadu_server_api_tests VADU_API_DOCUMENT=${_vadu_api_dir}/openapi.yaml)
endif()
