# Precompiled headers: the third-party headers that most translation units spend most of their
# time in (Boost.Asio with its coroutine operators, Beast, nlohmann-json, fmt, GoogleTest).
# One header is compiled per set and shared by the targets whose flags and definitions match
# (REUSE_FROM); the compiler rejects a header built with other flags (-Winvalid-pch, an error
# with VADU_WERROR), so a target whose definitions differ gets no shared header.
# With a compiler cache they are off by default. clang's precompiled header holds the absolute
# paths of the tree, so that no other clone finds a translation unit that uses it in the cache;
# g++'s is found, but every hit hashes the whole header (some 300 MB) first, which made a warm
# build slower than without it, while a cold sanitizer build gained only some 6 % (its time goes
# to code generation, not to the headers).
set(_pch_default ON)
if(CMAKE_CXX_COMPILER_LAUNCHER)
  set(_pch_default OFF)
endif()
option(VADU_PCH "Precompile the heavy third-party headers" ${_pch_default})
if(VADU_PCH AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # A precompiled header that a compiler cache hands back has a new time: clang would take it
  # for stale without this.
  add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
endif()

set(VADU_PCH_SERVER
    <ostream> <string> <string_view> <vector> <optional> <variant> <functional> <memory> <chrono>
    <filesystem> <map> <mutex> <thread>
    <boost/asio.hpp> <boost/asio/experimental/awaitable_operators.hpp>
    <boost/beast/core.hpp> <boost/beast/http.hpp>
    <nlohmann/json.hpp> <fmt/format.h>)
set(VADU_PCH_TESTS ${VADU_PCH_SERVER} <gtest/gtest.h>)
# The graphical backend's module: the toolkit's and the engine's headers beside the common ones.
set(VADU_PCH_WEBKIT
    <ostream> <string> <string_view> <vector> <functional> <memory> <map> <mutex> <filesystem>
    <boost/asio.hpp> <boost/asio/experimental/awaitable_operators.hpp> <nlohmann/json.hpp> <fmt/format.h>
    <gdk/gdkx.h> <gtk/gtk.h> <webkit2/webkit2.h>)

# vadu_precompile_headers(<target> <set>)
#   <target> compiles the headers of the list variable VADU_PCH_<set>.
# vadu_precompile_headers(<target> REUSE_FROM <other>)
#   <target> uses the header <other> compiled.
function(vadu_precompile_headers target)
  if(NOT VADU_PCH OR NOT TARGET ${target})
    return()
  endif()
  if(ARGV1 STREQUAL "REUSE_FROM")
    if(TARGET ${ARGV2})
      target_precompile_headers(${target} REUSE_FROM ${ARGV2})
    endif()
  else()
    target_precompile_headers(${target} PRIVATE ${VADU_PCH_${ARGV1}})
  endif()
endfunction()
