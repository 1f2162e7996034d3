// Starts the simulator before main: glibc calls the functions of .init_array with (argc, argv, envp).
#include "simulator.hpp"

namespace
{
void initArrayEntry(int argc, char** argv, char** envp)
{
    (void)envp;
    vboard::frontend::startSimulator(argc, argv);
}

__attribute__((section(".init_array"), used)) void (*initEntry)(int, char**, char**) = initArrayEntry;
} // namespace

// Referenced by the library's link options so that this unit is part of every simulator.
extern "C" void vboard_frontend_link_anchor() {}
