# The GDB Remote Serial Protocol server (host only, no emulator needed): included by the virtual
# board's CMakeLists so that it builds with or without the ARM core.
tw_host_library(vboard_gdb_server
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/gdb_server.cpp
    INCLUDES ${CMAKE_CURRENT_LIST_DIR})

# The emulated core as a GDB target, when the emulator is built.
if(TARGET vboard_arm AND TARGET tarnwick-emu)
    tw_host_library(vboard_arm_gdb
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/gdb_target.cpp
        DEPS vboard_gdb_server vboard_arm vboard_probe vboard_frontend_parse)
    target_link_libraries(tarnwick-emu PRIVATE vboard_arm_gdb)
endif()
