// The platform seam of the simulator (twhook): the host-linked firmware's register accesses, its
// masks and vector table, and the delivery of exceptions as plain calls on the running context.
// The emulator does not link this: its core takes exceptions with stacked frames (vboard/arm).
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "core_internal.hpp"

namespace vboard::detail
{
namespace
{
// Size of the block handed out for registers that no model serves.
constexpr uint32_t kScratchSize = 0x400;

Region* regionOfHost(const volatile void* p, uint32_t& offset)
{
    State& s = state();
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    auto it = s.byHost.upper_bound(a);
    if (it == s.byHost.begin())
    {
        return nullptr;
    }
    --it;
    Region* r = it->second;
    const uintptr_t off = a - reinterpret_cast<uintptr_t>(r->mirror);
    if (off >= r->size)
    {
        return nullptr;
    }
    offset = static_cast<uint32_t>(off);
    return r;
}
void take(int e)
{
    State& s = state();
    markEntered(e);
    const twhook::Handler handler =
        (s.vectors != nullptr && static_cast<unsigned>(e) < s.vectorCount) ? s.vectors[e] : nullptr;
    if (handler == nullptr)
    {
        char what[96];
        std::snprintf(what, sizeof what, "exception %d (IRQn %d) taken but no vector table entry serves it",
                      e, e - 16);
        firmwareFault(what);
    }
    handler();
    markReturned(e);
}

} // namespace

bool sdramMapped()
{
    static const bool mapped = mapSdram(); // once per process: the mapping is the host's
    return mapped;
}

namespace
{
const HostMemory kThisHost{sdramMapped, hostReadable, hostWritable};

// Before every ordinary static constructor: firmware statics may already use SDRAM.
__attribute__((constructor(101))) void offerHostMemory()
{
    hostMemory = &kThisHost;
}
} // namespace

void deliveryPoint(uint32_t cost)
{
    state().cycles += cost;
    deliver();
}

void deliver()
{
    State& s = state();
    if (s.runningEvents)
    {
        return; // models run inside a delivery point; their register accesses deliver nothing
    }
    bool returnedToThread = false;
    for (;;)
    {
        runDueEvents();
        const int e = selectTakeable();
        if (e >= 0)
        {
            take(e);
            returnedToThread = returnedToThread || s.active.empty();
            continue;
        }
        if (returnedToThread && s.active.empty() && s.threadModeReturnHook != nullptr)
        {
            returnedToThread = false;
            s.threadModeReturnHook();
            continue;
        }
        break;
    }
}
} // namespace vboard::detail

// ---- The platform seam ---------------------------------------------------------------------------------

namespace twhook
{
uint32_t read(const volatile void* reg)
{
    using namespace vboard::detail;
    State& s = state();
    s.cycles += vboard::kRegisterAccessCycles;
    runDueEvents();
    uint32_t offset = 0;
    Region* r = regionOfHost(reg, offset);
    uint32_t value;
    if (r == nullptr)
    {
        value = *static_cast<const volatile uint32_t*>(reg);
    }
    else
    {
        value = busReadRegion(*r, offset, 4);
    }
    deliver();
    return value;
}

void write(volatile void* reg, uint32_t value)
{
    using namespace vboard::detail;
    State& s = state();
    s.cycles += vboard::kRegisterAccessCycles;
    runDueEvents();
    uint32_t offset = 0;
    Region* r = regionOfHost(reg, offset);
    if (r == nullptr)
    {
        *static_cast<volatile uint32_t*>(reg) = value;
    }
    else
    {
        busWriteRegion(*r, offset, 4, value);
    }
    deliver();
}

void* periph(uint32_t deviceAddress)
{
    using namespace vboard::detail;
    Region* r = regionOfDevice(deviceAddress);
    if (r == nullptr)
    {
        vboard::diag("bus", "no model serves registers at 0x%08" PRIX32 "; using a scratch block",
                     deviceAddress);
        r = attachRegion(state(), deviceAddress, kScratchSize, nullptr);
    }
    return reinterpret_cast<uint8_t*>(r->mirror) + (deviceAddress - r->base);
}

void deliveryPoint()
{
    vboard::detail::deliveryPoint(vboard::kDeliveryPointCycles);
}

void fault(const char* what)
{
    vboard::firmwareFault(what);
}
} // namespace twhook

namespace twhook
{
using namespace vboard::detail;

uint32_t getPrimask()
{
    return state().primask;
}

void setPrimask(uint32_t value)
{
    State& s = state();
    const uint32_t old = s.primask;
    s.primask = value & 1u;
    if (s.primask < old)
    {
        vboard::detail::deliveryPoint(vboard::kDeliveryPointCycles);
    }
}

uint32_t getBasepri()
{
    return state().basepri;
}

void setBasepri(uint32_t value)
{
    State& s = state();
    const uint32_t old = s.basepri;
    s.basepri = value & 0xF0u;
    // Lowering the mask (0 means none) may let pending interrupts in.
    const bool lowered = s.basepri == 0 ? old != 0 : (old != 0 && s.basepri > old);
    if (lowered)
    {
        vboard::detail::deliveryPoint(vboard::kDeliveryPointCycles);
    }
}

uint32_t getIpsr()
{
    return static_cast<uint32_t>(currentException());
}

void setVectorTable(const Handler* handlers, unsigned count)
{
    State& s = state();
    s.vectors = handlers;
    s.vectorCount = count;
}

void setThreadModeReturnHook(void (*hook)())
{
    state().threadModeReturnHook = hook;
}

void waitForInterrupt()
{
    State& s = state();
    s.cycles += vboard::kDeliveryPointCycles;
    runDueEvents();
    if (selectTakeable() >= 0)
    {
        deliver();
        return;
    }
    if (s.events.empty())
    {
        vboard::firmwareFault(
            "the core waits for an interrupt, but no event is scheduled and none is pending: "
            "the firmware would hang here");
    }
    // Sleep: time jumps to the next event, which runs; then whatever it raised is taken.
    s.cycles = std::max(s.cycles, s.events.earliest().at);
    deliver();
}
} // namespace twhook

// Named by the library's link options, so that the seam's start-up is always linked.
extern "C" const int vboard_host_anchor = 0;
