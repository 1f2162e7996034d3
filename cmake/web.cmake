# The browser build: Debian's emscripten toolchain. Its JavaScript optimiser needs acorn, which
# Debian installs under /usr/share/nodejs where a Node.js from another source does not look.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
set(_tw_node_env ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
set(CMAKE_C_COMPILER_LAUNCHER ${_tw_node_env} CACHE STRING "")
set(CMAKE_CXX_COMPILER_LAUNCHER ${_tw_node_env} CACHE STRING "")
set(CMAKE_C_LINKER_LAUNCHER ${_tw_node_env} CACHE STRING "")
set(CMAKE_CXX_LINKER_LAUNCHER ${_tw_node_env} CACHE STRING "")
# Kernel tasks run on host threads that hand over one baton: every object is built for shared memory.
set(CMAKE_C_FLAGS_INIT "-pthread")
set(CMAKE_CXX_FLAGS_INIT "-pthread")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-pthread")
