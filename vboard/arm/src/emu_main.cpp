// tarnwick-emu: the board image on the emulated Cortex-M4F, with the simulator's front-end.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>

#include "vboard/arm/board_state.hpp"
#include "vboard/arm/elf.hpp"
#include "vboard/arm/gdb_target.hpp"
#include "vboard/arm/machine.hpp"
#include "vboard/arm/profile.hpp"
#include "vboard/core.hpp"
#include "vboard/frontend/options.hpp"
#include "vboard/frontend/run.hpp"

namespace
{
// The board image of the same build tree: build/<preset>/tarnwick-emu -> build/target/tarnwick.
std::string defaultImage()
{
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0)
    {
        std::string dir(self, static_cast<size_t>(n));
        dir = dir.substr(0, dir.rfind('/'));
        const std::string beside = dir + "/../target/tarnwick";
        if (access(beside.c_str(), R_OK) == 0)
        {
            return beside;
        }
    }
    return "build/target/tarnwick";
}
} // namespace

int main(int argc, char** argv)
{
    using namespace vboard;
    // The image runs inside Unicorn: a crash of this process is an error of the emulator itself.
    reportCrashes("tarnwick-emu: emulator error", 1);
    // The image first (a bad one is a usage error before any model runs); the front-end reports
    // bad options itself.
    frontend::Options early;
    std::string error;
    const bool parsed =
        frontend::parseOptions(argc, argv, early, error, frontend::Program::Emulator) && !early.help;
    arm::Image image;
    if (parsed)
    {
        const std::string path = early.image.empty() ? defaultImage() : early.image;
        if (!arm::loadElf(path, image, error))
        {
            std::fprintf(stderr, "tarnwick-emu: %s\n", error.c_str());
            return 2;
        }
    }

    std::unique_ptr<arm::Machine> machine;
    std::unique_ptr<arm::Profiling> profiling;
    std::unique_ptr<arm::BoardState> state; // snapshots of the whole board
    frontend::Personality p;
    p.program = frontend::Program::Emulator;
    p.profile = [&profiling](bool on)
    {
        if (profiling)
        {
            profiling->window(on);
        }
    };
    p.stats = [&machine, &profiling](std::FILE* out)
    {
        if (machine)
        {
            machine->printStats(out);
        }
        if (profiling)
        {
            profiling->printStats(out);
        }
    };
    p.instructions = [&machine] { return machine ? machine->instructions() : 0; };
    p.saveState = [&state](const std::string& path) { state->saveOrFail(path, "save-state"); };
    const frontend::Options& o = frontend::startRun(argc, argv, p);

    arm::MachineOptions mo;
    mo.idleSkip = !o.noIdleSkip;
    mo.cpuOnly = o.cpuOnly;
    mo.frameStats = o.frameStats;
    if (!o.saveStateOnFault.empty())
    {
        mo.onFault = [&state, &o] { state->saveOrFail(o.saveStateOnFault, "--save-state-on-fault"); };
    }
    machine = std::make_unique<arm::Machine>(image, mo);
    profiling = arm::Profiling::start(*machine, o);
    state = std::make_unique<arm::BoardState>(*machine);
    arm::startSnapshots(*state, o);
    arm::gdb::startTools(*machine, *state, o); // the running task for --vcd/--timeline; --gdb never returns
    machine->run();
}
