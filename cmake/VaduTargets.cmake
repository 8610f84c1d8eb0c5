# vadu_library(<name> [DEPS <targets>...] [PRIVATE_DEPS <targets>...])
#   A static library from src/**.cpp, with include/ public and src/ private.
function(vadu_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                      PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# vadu_test_environment(<test binary> <VAR=value>...)
#   Every test that CTest discovers in the GoogleTest binary runs with these variables set.
#   Values may hold generator expressions ($<TARGET_FILE:...>): paths reach the tests at run
#   time, never compiled in.
function(vadu_test_environment target)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake)
  file(GENERATE OUTPUT ${file}
       CONTENT "set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT [==[${ARGN}]==])\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# vadu_test_properties(<test binary> <regex> <property> <value> [<property> <value>]...)
#   The tests that CTest discovers in the binary whose names match <regex> get these
#   properties (RUN_SERIAL, RESOURCE_LOCK, ...); the others keep theirs.
function(vadu_test_properties target regex)
  if(NOT VADU_TESTS)
    return()
  endif()
  string(MD5 key "${regex}")
  list(JOIN ARGN " " properties)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties_${key}.cmake)
  file(GENERATE OUTPUT ${file}
       CONTENT "foreach(t IN LISTS ${target}_TESTS)
  if(t MATCHES [==[${regex}]==])
    set_tests_properties(\"\${t}\" PROPERTIES ${properties})
  endif()
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# vadu_tests(<name> [DEPS <targets>...] [ENVIRONMENT <VAR=value>...])
#   One GoogleTest binary <name>_tests from tests/*.cpp, registered with CTest.
function(vadu_tests name)
  if(NOT VADU_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS;ENVIRONMENT" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  add_executable(${name}_tests ${sources})
  target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests
                                                   ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  if(ARG_ENVIRONMENT)
    vadu_test_environment(${name}_tests ${ARG_ENVIRONMENT})
  endif()
endfunction()
