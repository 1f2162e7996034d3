#include "vboard/arm/board_state.hpp"

#include <unistd.h>

#include <cstdio>

#include "vboard/arm/machine.hpp"
#include "vboard/board.hpp"
#include "vboard/core.hpp"
#include "vboard/frontend/options.hpp"
#include "vboard/frontend/run.hpp"
#include "vboard/graphics.hpp"
#include "vboard/probe.hpp"

namespace vboard::arm
{
namespace
{
constexpr int kOutputFailed = 4; // the front-end's status for an output that could not be written
}

void ModelsState::save(StateWriter& w) const
{
    defaultBoard().save(w);
    graphics().save(w);
    core_.save(w);
}

void ModelsState::restore(StateReader& r)
{
    // The models first: each cancels what it had queued and keeps what it had pending. Queued
    // again, their events make their targets known to the core, whose restore then replaces the
    // queue with the saved one (same order within a cycle); the models take their events back
    // from it.
    Board& board = defaultBoard();
    Graphics& g = graphics();
    board.restore(r);
    g.restore(r);
    board.resumeEvents();
    g.resumeEvents();
    core_.restore(r);
    board.resumeEvents();
    g.resumeEvents();
}

BoardState::BoardState(Machine& machine)
    : machine_(machine), hash_(arm::imageHash(machine.image())), memory_(machine), models_(machine.core())
{
    board_.add(&machine_);
    board_.add(&frontend::runState());
    board_.add(&models_);
}

std::vector<uint8_t> BoardState::sections()
{
    StateWriter w;
    board_.save(w);
    probe::state().save(w); // a state file's only: a checkpoint's replay writes no outputs
    memory_.save(w);
    return w.take();
}

void BoardState::restore(const std::vector<uint8_t>& sections)
{
    StateReader r(sections);
    board_.restore(r);
    probe::state().restore(r);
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
