# cmake -DBINARY=<module> -P check_module_exports.cmake
#   Fails when the module exports a symbol that its version script (desktop/app/webkit/
#   module.map) keeps local: a name that reads std::… or __gnu_cxx::… demangled, as the linker
#   matches it (the standard library's inline code). The engine's libraries that the WebKit module loads would bind to such a copy in place of
#   their own; under the sanitizers that copy checks the engine's objects as if they were ours
#   and ends the program (seen as an "invalid vptr" in a shared pointer's release).
cmake_policy(VERSION 3.25)
if(NOT BINARY)
  message(FATAL_ERROR "BINARY is not set")
endif()
find_program(NM nm REQUIRED)
find_program(CXXFILT c++filt REQUIRED)
execute_process(COMMAND ${NM} -D --defined-only --format=posix ${BINARY}
                COMMAND ${CXXFILT}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status ERROR_VARIABLE error)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm -D ${BINARY} failed: ${error}")
endif()
string(REGEX MATCHALL "(^|\n)(std|__gnu_cxx)::[^\n]*" exported "${symbols}")
list(LENGTH exported count)
if(count GREATER 0)
  list(GET exported 0 first)
  string(STRIP "${first}" first)
  message(FATAL_ERROR "${BINARY} exports ${count} symbols that module.map keeps local, the first: ${first}")
endif()
message(STATUS "${BINARY} exports nothing that module.map keeps local")
