// The virtual core's services for an instruction-set core (the emulator), and the data watchpoint
// and trace unit's cycle counter that both executables serve.
#include "vboard/cpu.hpp"

#include <limits>

#include "core_internal.hpp"

namespace vboard
{
namespace detail
{
namespace
{
// DWT at chip::kDwtBase: CTRL bit 0 enables CYCCNT, which counts core cycles.
class Dwt : public CoreModel
{
public:
    // The three fields go out in the order restore reads them back. since_ is an absolute cycle,
    // so a restored counter is right only together with the machine's saved cycle count.
    void save(StateWriter& w) const override
    {
        w.beginSection("DWT", 1);
        w.boolean(enabled_);
        w.u32(base_);
        w.u64(since_);
        w.endSection();
    }
    void restore(StateReader& r) override
    {
        r.beginSection("DWT", 1);
        enabled_ = r.boolean();
        base_ = r.u32();
        since_ = r.u64();
        r.endSection();
    }

    static constexpr uint32_t kCtrl = 0x000, kCyccnt = 0x004;
    static constexpr uint32_t kNumComparators = 4u << 28;

    uint32_t read(uint32_t offset, uint32_t stored) override
    {
        switch (offset)
        {
        case kCtrl:
            // CTRL is rebuilt from enabled_ on each read, so other bits written to it do not read
            // back.
            return kNumComparators | (enabled_ ? 1u : 0u);
        case kCyccnt:
            return count();
        default:
            return stored;
        }
    }

    void write(uint32_t offset, uint32_t value, uint32_t& stored) override
    {
        switch (offset)
        {
        case kCtrl:
        {
            const bool on = (value & 1u) != 0;
            if (on != enabled_)
            {
                // Bank the count before touching since_ or enabled_, because count() depends on
                // both. Enabled at cycle 100 from 0 and disabled at 150, base_ becomes 50 and
                // stays there. Rewriting the same enable bit skips this and leaves the count
                // running undisturbed.
                base_ = count();
                since_ = state().cycles;
                enabled_ = on;
            }
            stored = value;
            return;
        }
        case kCyccnt:
            base_ = value;
            since_ = state().cycles;
            return;
        default:
            stored = value;
        }
    }

private:
    uint32_t count() const
    {
        // The cast wraps at 32 bits: base_ 0xFFFFFFF0 reads 0x10 after 0x20 cycles.
        return enabled_ ? static_cast<uint32_t>(base_ + (state().cycles - since_)) : base_;
    }

    bool enabled_ = false;
    uint32_t base_ = 0;
    // Cycle at which base_ was valid; it matters only while enabled_ is set.
    uint64_t since_ = 0;
};
} // namespace

std::unique_ptr<CoreModel> makeDwt()
{
    return std::make_unique<Dwt>();
}
} // namespace detail

namespace cpu
{
using namespace detail;

void advance(uint64_t cycles)
{
    // Only moves time; events that become due wait for runDueEvents or the next bus access.
    state().cycles += cycles;
}

uint64_t& cycles()
{
    return state().cycles;
}

uint64_t nextEventCycle()
{
    const State& s = state();
    // With an empty queue the maximum stands for "never", so callers can compare it with cycles()
    // directly.
    return s.events.empty() ? std::numeric_limits<uint64_t>::max() : s.events.earliest().at;
}

void runDueEvents()
{
    detail::runDueEvents();
}

namespace
{
// A register access's cost and the events due before it; the register's block, or null.
Region* accessAt(uint32_t address, uint32_t cost)
{
    // Time moves first, so events due by the end of the access have already changed the model it
    // sees. The cost is charged even when no block answers.
    state().cycles += cost;
    detail::runDueEvents();
    return regionOfDevice(address);
}
} // namespace

bool busRead(uint32_t address, unsigned size, uint32_t& value, uint32_t cost)
{
    Region* r = accessAt(address, cost);
    if (r == nullptr)
    {
        // value is left untouched here.
        return false;
    }
    const uint32_t offset = address - r->base;
    value = busReadRegion(*r, offset, size);
    return true;
}

bool busWrite(uint32_t address, unsigned size, uint32_t value, uint32_t cost)
{
    Region* r = accessAt(address, cost);
    if (r == nullptr)
    {
        return false;
    }
    busWriteRegion(*r, address - r->base, size, value);
    return true;
}

void setMasks(uint32_t primask, uint32_t basepri)
{
    State& s = state();
    s.primask = primask & 1u;
    // Keeps the four implemented priority bits: 0x5F becomes 0x50. Nothing is delivered here, so a
    // newly unmasked exception waits until the caller asks takeable().
    s.basepri = basepri & 0xF0u;
}

int takeable()
{
    return selectTakeable();
}

void pend(int exception)
{
    detail::pend(exception);
}

bool canPreempt(int exception)
{
    // Lower numbers are more urgent, and an equal group priority does not preempt.
    return groupPriority(exception) < executionPriority();
}

void entered(int exception)
{
    markEntered(exception);
}

void returned(int exception)
{
    markReturned(exception);
}

int activeException()
{
    return currentException();
}

unsigned activeCount()
{
    return static_cast<unsigned>(state().active.size());
}

void setMemoryResolver(MemoryResolver resolver)
{
    state().memoryResolver = std::move(resolver);
}
} // namespace cpu
} // namespace vboard
