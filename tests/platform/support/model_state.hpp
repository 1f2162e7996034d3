// Saving a machine part run to a point, restoring it into a fresh one, and running both on with the
// same accesses: what the model-state tests of the board and of the graphics share. Machine is any
// part with save/restore/resumeEvents (vboard::Board, vboard::Graphics).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "vboard/core.hpp"
#include "vboard/state.hpp"

namespace model_state
{
using Reads = std::vector<uint64_t>;

// A model's register as the bus reads or writes it (size 4 unless given).
inline uint32_t rd(vboard::Peripheral& p, uint32_t offset)
{
    uint32_t unused = 0;
    return p.busRead(offset, 4, unused);
}
inline void wr(vboard::Peripheral& p, uint32_t offset, uint32_t value, unsigned size = 4)
{
    uint32_t unused = 0;
    p.busWrite(offset, size, value, unused);
}

// Virtual time passes (for both at once), then whatever both see changes (shared, optional), then
// the same accesses reach each, recording what they read.
template <typename Machine>
struct Step
{
    Step(uint64_t us, std::function<void(Machine&, Reads&)> a, std::function<void()> s = {})
        : runUs(us), act(std::move(a)), shared(std::move(s))
    {
    }
    uint64_t runUs;
    std::function<void(Machine&, Reads&)> act;
    std::function<void()> shared;
};

template <typename Machine>
std::vector<uint8_t> saved(const Machine& m)
{
    vboard::StateWriter w;
    m.save(w);
    return w.take();
}

// Restores original's state into restored, then runs both through steps; they must read alike and
// end in the same state.
template <typename Machine>
void restoreAndContinue(Machine& original, Machine& restored, const std::vector<Step<Machine>>& steps,
                        const std::function<void(uint64_t us)>& run)
{
    const std::vector<uint8_t> state = saved(original);
    vboard::StateReader r(state);
    restored.restore(r);
    EXPECT_TRUE(r.atEnd());
    restored.resumeEvents();
    EXPECT_EQ(saved(restored), state);
    Reads a;
    Reads b;
    for (const Step<Machine>& s : steps)
    {
        if (s.runUs != 0)
        {
            run(s.runUs);
        }
        if (s.shared)
        {
            s.shared();
        }
        s.act(original, a);
        s.act(restored, b);
    }
    EXPECT_EQ(a, b);
    EXPECT_EQ(saved(restored), saved(original));
}
} // namespace model_state
