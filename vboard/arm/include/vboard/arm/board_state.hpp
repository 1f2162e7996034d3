// The whole emulated board as one snapshot, for state files and checkpoints: the CPU, the run's own
// position and every part registered with add(), then the memories. Host code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vboard/arm/snapshot.hpp"
#include "vboard/arm/state_file.hpp"

namespace vboard::frontend
{
struct Options;
}

namespace vboard::arm
{
class Machine;

class BoardState
{
public:
    explicit BoardState(Machine& machine);

    // Everything but the memories (what a checkpoint keeps beside its pages).
    Snapshotter& board() { return board_; }
    Machine& machine() { return machine_; }
    // Adds a part of the board (the virtual core, a model) to every snapshot, after the CPU and the
    // run's position. With the virtual core among them the snapshot covers the whole board's time.
    void add(Saveable* part, bool isCore = false)
    {
        board_.add(part);
        complete_ = complete_ || isCore;
    }
    // Whether a snapshot restores the board's time and models too (what reverse execution needs).
    bool complete() const { return complete_; }
    uint64_t imageHash() const { return hash_; }

    // The whole board as a state file's sections, and back (throws StateError on a bad section;
    // the caller does not run a machine that failed to restore).
    std::vector<uint8_t> sections();
    void restore(const std::vector<uint8_t>& sections);
    StateHeader header() const;

    // Writes a state file; on failure says so naming the file and fails the run with status 4.
    void saveOrFail(const std::string& path, const char* what);
    // Reads a state file into the machine before it runs; a bad file ends the run with status 2
    // and a message naming the file and the problem.
    void loadOrExit(const std::string& path);

private:
    Machine& machine_;
    uint64_t hash_;
    CpuState cpu_;
    MemoryState memory_;
    BoardSnapshot board_;
    bool complete_ = false;
};

// --load-state, --save-state and --save-state-on-fault of tarnwick-emu.
void startSnapshots(BoardState& state, const frontend::Options& options);
} // namespace vboard::arm
