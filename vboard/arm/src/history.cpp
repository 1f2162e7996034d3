/*
 * Keeps board snapshots oldest to newest and tracks their memory cost. Each new one is captured
 * against the one before it, so the ring drops entries only at its ends and keeps bytes_ equal to
 * the sum of the entries' charges.
 */
#include "vboard/arm/history.hpp"

#include "vboard/arm/board_state.hpp"
#include "vboard/arm/machine.hpp"
#include "vboard/frontend/run.hpp"

namespace vboard::arm
{
void CheckpointRing::take(BoardState& state, uint64_t position, size_t op)
{
    Checkpoint c;
    c.position = position;
    c.instructions = state.machine().instructions();
    c.op = op;
    StateWriter w;
    state.board().save(w);
    c.board = w.take();
    c.memory.capture(state.machine(), ring_.empty() ? nullptr : &ring_.back().memory);
    c.bytes = c.board.size() + c.memory.bytes();
    bytes_ += c.bytes;
    ring_.push_back(std::move(c));
    // The newest always stays; the oldest go until the rest fits (the new oldest then holds its pages alone).
    while (bytes_ > kCapBytes && ring_.size() > 1)
    {
        bytes_ -= ring_.front().bytes;
        ring_.pop_front();
        fullCopy(ring_.front());
    }
}

// Copies nothing: it raises the charge to the full size. An entry charged 3 MB whose full size is
// 200 MB adds 197 MB to bytes_, so evicting can raise the total and the caller must test the cap
// again.
void CheckpointRing::fullCopy(Checkpoint& c)
{
    size_t whole = c.board.size();
    for (const SavedRange& r : savedRanges())
    {
        whole += r.size;
    }
    bytes_ += whole - c.bytes;
    c.bytes = whole;
}

void CheckpointRing::restore(BoardState& state, const Checkpoint& c) const
{
    StateReader r(c.board);
    state.board().restore(r);
    c.memory.restore(state.machine());
    frontend::resumeRestoredRun(false);
}

// The ring must not be empty. With positions 10, 20 and 30, asking for 25 gives 20, but asking for
// 5 gives 10, which is later than asked.
const Checkpoint& CheckpointRing::atOrBefore(uint64_t position) const
{
    for (auto it = ring_.rbegin(); it != ring_.rend(); ++it)
    {
        if (it->position <= position)
        {
            return *it;
        }
    }
    return ring_.front();
}

// Matches by address, so a copy of a checkpoint gives null, as the oldest does.
const Checkpoint* CheckpointRing::before(const Checkpoint& c) const
{
    for (size_t i = 1; i < ring_.size(); ++i)
    {
        if (&ring_[i] == &c)
        {
            return &ring_[i - 1];
        }
    }
    return nullptr;
}

void CheckpointRing::dropAfter(uint64_t position)
{
    while (ring_.size() > 1 && ring_.back().position > position)
    {
        bytes_ -= ring_.back().bytes;
        ring_.pop_back();
    }
}
} // namespace vboard::arm
