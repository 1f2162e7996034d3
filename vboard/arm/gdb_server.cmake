# The GDB Remote Serial Protocol server (host only, no emulator needed): included by the virtual
# board's CMakeLists so that it builds with or without the ARM core.
tw_host_library(vboard_gdb_server
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/gdb_server.cpp
    INCLUDES ${CMAKE_CURRENT_LIST_DIR})
