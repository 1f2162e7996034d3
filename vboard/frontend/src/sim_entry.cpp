// The simulator's entry: the run control starts before the firmware's main, from an initialisation
// function that the C runtime calls with argc and argv. The firmware's own main() then runs
// unchanged on the host contexts.
#include "vboard/frontend/run.hpp"

// The firmware's debug switch that makes its blitter report no capabilities. The simulator sets it
// before the firmware starts, as a debugger would set the variable on the board.
extern volatile bool disableBlitter __attribute__((weak));

namespace vboard::frontend
{
namespace
{
// glibc calls the functions of .init_array with (argc, argv, envp).
void initArrayEntry(int argc, char** argv, char** envp)
{
    (void)envp;
    Personality p;
    p.program = Program::Simulator;
    p.setCpuOnly = []
    {
        if (&disableBlitter != nullptr)
        {
            disableBlitter = true;
        }
    };
    (void)startRun(argc, argv, p);
}

__attribute__((section(".init_array"), used)) void (*initEntry)(int, char**, char**) = initArrayEntry;
} // namespace
} // namespace vboard::frontend

// Referenced by the simulator library's link options so that this unit is part of every simulator.
extern "C" void vboard_frontend_link_anchor() {}
