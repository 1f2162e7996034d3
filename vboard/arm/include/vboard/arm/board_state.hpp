// The whole emulated board as one snapshot, for state files and checkpoints: the CPU, the run's own
// position, the models and the virtual core, then the memories. Host code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vboard/arm/snapshot.hpp"
#include "vboard/arm/state_file.hpp"
#include "vboard/machine.hpp"

namespace vboard::frontend
{
struct Options;
}

namespace vboard::arm
{
class Machine;

// The virtual core and the models on it (the board's peripherals, the graphics), restored so that
// each model's pending events are the very ones the restored core queue holds.
class ModelsState : public Saveable
{
public:
    explicit ModelsState(vboard::Machine& core) : core_(core) {}
    void save(StateWriter& w) const override;
    void restore(StateReader& r) override;

private:
    vboard::Machine& core_;
};

class BoardState
{
public:
    explicit BoardState(Machine& machine);

    // Everything but the memories (what a checkpoint keeps beside its pages).
    Snapshotter& board() { return board_; }
    Machine& machine() { return machine_; }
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
    MemoryState memory_;
    ModelsState models_;
    BoardSnapshot board_;
};

// --load-state, --save-state and --save-state-on-fault of tarnwick-emu.
void startSnapshots(BoardState& state, const frontend::Options& options);
} // namespace vboard::arm
