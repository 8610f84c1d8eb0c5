# Compiles through ccache when it is installed and no launcher was given
# (-DCMAKE_CXX_COMPILER_LAUNCHER=..., or the variable of that name in the environment).
# The cache is ccache's own (its configuration, by default ${XDG_CACHE_HOME:-~/.cache}/ccache).
# Paths under the folder that holds the source tree are hashed relative to the build folder
# (base_dir), and the build folder itself is not hashed (hash_dir false: -ffile-prefix-map
# already keeps it out of the debug information), so that a second clone beside the first
# reuses what the first one compiled. The precompiled headers are cached as well
# (sloppiness pch_defines and time_macros, as ccache asks for them).
option(VADU_CCACHE "Compile through ccache when it is installed" ON)
if(NOT VADU_CCACHE OR CMAKE_CXX_COMPILER_LAUNCHER OR CMAKE_C_COMPILER_LAUNCHER)
  return()
endif()
find_program(VADU_CCACHE_PROGRAM ccache)
if(NOT VADU_CCACHE_PROGRAM)
  return()
endif()
if(DEFINED ENV{CCACHE_BASEDIR})
  set(_ccache_base_dir "$ENV{CCACHE_BASEDIR}")
else()
  cmake_path(GET CMAKE_SOURCE_DIR PARENT_PATH _ccache_base_dir)
endif()
set(_ccache_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${_ccache_base_dir} CCACHE_NOHASHDIR=1
                     CCACHE_SLOPPINESS=pch_defines,time_macros ${VADU_CCACHE_PROGRAM})
set(CMAKE_C_COMPILER_LAUNCHER ${_ccache_launcher})
set(CMAKE_CXX_COMPILER_LAUNCHER ${_ccache_launcher})
message(STATUS "Compiler cache: ${VADU_CCACHE_PROGRAM} (base folder ${_ccache_base_dir})")
