#include "vboard/arm/board_state.hpp"

#include <unistd.h>

#include <cstdio>

#include "vboard/arm/machine.hpp"
#include "vboard/core.hpp"
#include "vboard/frontend/options.hpp"
#include "vboard/frontend/run.hpp"

namespace vboard::arm
{
namespace
{
constexpr int kOutputFailed = 4; // the front-end's status for an output that could not be written
}

BoardState::BoardState(Machine& machine)
    : machine_(machine), hash_(arm::imageHash(machine.image())), cpu_(machine), memory_(machine)
{
    board_.add(&cpu_);
    board_.add(&frontend::runState());
    // The virtual core (time, events, NVIC/SCB/SysTick/DWT) and every model join here as they
    // become Saveable.
}

std::vector<uint8_t> BoardState::sections()
{
    StateWriter w;
    board_.save(w);
    memory_.save(w);
    return w.take();
}

void BoardState::restore(const std::vector<uint8_t>& sections)
{
    StateReader r(sections);
    board_.restore(r);
    memory_.restore(r);
    if (!r.atEnd())
    {
        r.fail("sections after the last one this board has");
    }
}

StateHeader BoardState::header() const
{
    StateHeader h;
    h.imageHash = hash_;
    h.cycles = now();
    h.ms = nowMs();
    h.instructions = machine_.instructions();
    return h;
}

void BoardState::saveOrFail(const std::string& path, const char* what)
{
    std::string error;
    if (!writeStateFile(path, header(), sections(), error))
    {
        std::fprintf(stderr, "tarnwick-emu: %s: %s\n", what, error.c_str());
        failRunOnEnd(kOutputFailed);
        if (!runEnding())
        {
            endRun(kOutputFailed);
        }
    }
}

void BoardState::loadOrExit(const std::string& path)
{
    StateHeader h;
    std::vector<uint8_t> bytes;
    std::string error;
    bool ok = readStateFile(path, hash_, h, bytes, error);
    if (ok)
    {
        try
        {
            restore(bytes);
            frontend::resumeRestoredRun(true);
        }
        catch (const StateError& e)
        {
            error = path + ": " + e.what();
            ok = false;
        }
    }
    if (!ok)
    {
        // Nothing of the machine has run: it ends here, before any output is written.
        std::fprintf(stderr, "tarnwick-emu: --load-state: %s\n", error.c_str());
        std::fflush(stderr);
        _exit(2);
    }
}

void startSnapshots(BoardState& state, const frontend::Options& o)
{
    if (!o.loadState.empty())
    {
        state.loadOrExit(o.loadState);
    }
    if (!o.saveState.empty())
    {
        const std::string path = o.saveState;
        onRunEnd([&state, path] { state.saveOrFail(path, "--save-state"); });
    }
}
} // namespace vboard::arm
