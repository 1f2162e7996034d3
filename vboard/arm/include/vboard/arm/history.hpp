// The checkpoints behind reverse execution: the whole board every kIntervalMs of virtual time, in a
// ring bounded by kCapBytes (the oldest go first). A checkpoint holds the board's sections and its
// memories as pages shared with the checkpoint before; the oldest one holds a whole copy. Host code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "vboard/arm/snapshot.hpp"

namespace vboard::arm
{
class BoardState;

struct Checkpoint
{
    uint64_t position = 0;     // instructions executed since reset, exactly
    uint64_t instructions = 0; // the machine's own count (whole blocks)
    size_t op = 0;             // the debugger operation under way (index into the operation log)
    std::vector<uint8_t> board;
    MemoryPages memory;
    size_t bytes = 0; // what this checkpoint holds on its own
};

class CheckpointRing
{
public:
    static constexpr uint64_t kIntervalMs = 200;
    static constexpr size_t kCapBytes = size_t{512} << 20;

    void take(BoardState& state, uint64_t position, size_t op);
    void restore(BoardState& state, const Checkpoint& c) const;
    bool empty() const { return ring_.empty(); }
    const Checkpoint& oldest() const { return ring_.front(); }
    // The last checkpoint at or before position (the oldest when none is).
    const Checkpoint& atOrBefore(uint64_t position) const;
    // The checkpoint before c, or null when c is the oldest.
    const Checkpoint* before(const Checkpoint& c) const;
    // Drops every checkpoint after position (the history after it is being rewritten).
    void dropAfter(uint64_t position);
    size_t bytes() const { return bytes_; }
    size_t count() const { return ring_.size(); }

private:
    void fullCopy(Checkpoint& c);
    std::deque<Checkpoint> ring_;
    size_t bytes_ = 0;
};
} // namespace vboard::arm
