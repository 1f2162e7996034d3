// The exception model of the one core (NVIC, SCB, SysTick, PRIMASK, BASEPRI) and interrupt
// delivery. An exception is taken at a delivery point when it is pending, enabled, and strictly
// more urgent than the current execution priority; among several, the most urgent group priority
// wins, then the sub-priority, then the lower exception number, except that PendSV always goes
// after the other pending handlers of its priority (it performs the context switch and must see
// their effects). A handler is a plain call on the current context.
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "core_internal.hpp"

namespace vboard::detail
{
namespace
{
// Turns accesses to the System Control Space into changes of the exception records in State, and
// decides from those records what runs next. pend and unpend are the way to change a pending flag
// at run time, because they keep pendingCount and pendingBits in step with it. selectTakeable
// compares the pending exceptions with executionPriority; the caller then brackets the handler
// with markEntered and markReturned, which maintain the nesting list those priorities come from.
// SysTick does not count cycle by cycle: it schedules an event for the cycle of its next zero and
// works out the counter on demand. Registers without a case of their own keep their value in the
// mirror word.
constexpr uint32_t kCpuid = 0x410FC241u; // Cortex-M4 r0p1

// SCS offsets (from chip::kScsBase).
constexpr uint32_t kSysTickCtrl = 0x010, kSysTickLoad = 0x014, kSysTickVal = 0x018, kSysTickCalib = 0x01C;
// The first five each start a bank of eight words with one bit per device interrupt; kIpr starts
// an array with one byte per interrupt.
constexpr uint32_t kIser = 0x100, kIcer = 0x180, kIspr = 0x200, kIcpr = 0x280, kIabr = 0x300, kIpr = 0x400;
// One past the last priority byte: 240 bytes from 0x400 end at 0x4F0.
constexpr uint32_t kIprEnd = 0x400 + 60 * 4;
constexpr uint32_t kStir = 0xF00;
constexpr uint32_t kCpuidReg = 0xD00, kIcsr = 0xD04, kAircr = 0xD0C, kCcr = 0xD14;
constexpr uint32_t kShpr1 = 0xD18, kShpr3 = 0xD20;
constexpr uint32_t kFpccr = 0xF34;

constexpr uint32_t kIcsrNmiPendSet = 1u << 31, kIcsrPendSvSet = 1u << 28, kIcsrPendSvClr = 1u << 27;
constexpr uint32_t kIcsrPendStSet = 1u << 26, kIcsrPendStClr = 1u << 25, kIcsrIsrPending = 1u << 22;
constexpr uint32_t kIcsrRetToBase = 1u << 11;

bool isConfigurable(int e)
{
    // Exceptions below 4 have no priority byte here; groupPriority gives NMI and HardFault fixed
    // negative values.
    return e >= 4 && e < kExceptionCount;
}

// Exceptions 7..10 and 13 are reserved; device line 79 is absent on this chip.
constexpr bool implemented(int e)
{
    return chip::exceptionExists(e);
}

// ---- SysTick ----------------------------------------------------------------------------------
struct SysTickModel : EventTarget
{
    // Saved event queues store this name and restore looks the target up by it, so changing it
    // makes older saved states fail to load.
    const char* eventTargetName() const override { return "SysTick"; }
    void onEvent(uint32_t, uint64_t) override { reachZero(); }

    bool enabled = false;
    bool tickint = false;
    bool processorClock = false; // CLKSOURCE: 1 = core clock, 0 = core clock / 8
    bool countFlag = false;
    // A new value does not move a zero already scheduled; it counts from the next arm on.
    uint32_t load = 0;
    // The counter's value while disabled, and the point from which enabling resumes.
    uint32_t stoppedValue = 0;
    uint64_t zeroAt = 0; // cycle at which the counter next reaches 0 (while enabled)
    // Meaningful only while eventScheduled is true.
    EventId event = 0;
    bool eventScheduled = false;

    uint64_t divider() const { return processorClock ? 1u : 8u; }
    // The counter passes through load + 1 values, from load down to 0. A load of 999 at core clock
    // / 8 takes 8000 cycles.
    uint64_t period() const { return (static_cast<uint64_t>(load) + 1u) * divider(); }

    uint32_t value() const
    {
        if (!enabled)
        {
            return stoppedValue;
        }
        // Derived from the time left. With load 9 on the core clock, right after a zero 10 cycles
        // are left and 10 % 10 reads 0; one cycle later it reads 9. The subtraction is unsigned,
        // so zeroAt must not lie before the current cycle: due events have to run before the
        // counter is read.
        const uint64_t left = (zeroAt - state().cycles) / divider();
        return static_cast<uint32_t>(left % (static_cast<uint64_t>(load) + 1u));
    }

    void unschedule()
    {
        if (eventScheduled)
        {
            cancel(event);
            eventScheduled = false;
        }
    }

    void arm(uint64_t at)
    {
        // The old event goes first, so at most one is queued, even when load is 0 and no new one
        // follows.
        unschedule();
        if (load == 0)
        {
            return; // counting from 1 to 0 never happens: no interrupt, no flag
        }
        zeroAt = at;
        eventScheduled = true;
        event = schedule(zeroAt, this, 0);
    }

    void reachZero()
    {
        // The event has just fired, so its id is spent; clearing the flag keeps arm from
        // cancelling it.
        eventScheduled = false;
        countFlag = true;
        if (tickint)
        {
            pend(kExcSysTick);
        }
        // Counted from the planned zero, not from the current cycle, so an event that runs late
        // does not make the tick drift.
        arm(zeroAt + period());
    }

    void writeCtrl(uint32_t v)
    {
        const bool wasEnabled = enabled;
        // Taken before any field changes, because value() depends on the old enable bit and clock
        // source.
        const uint32_t current = value();
        tickint = (v & 2u) != 0;
        processorClock = (v & 4u) != 0;
        enabled = (v & 1u) != 0;
        if (enabled && !wasEnabled)
        {
            // Resumes from where the counter stopped: a value of 5 at core clock / 8 reaches zero
            // 40 cycles from now. A value of 0 has to reload first, which takes a whole period.
            arm(state().cycles + (current == 0 ? period() : current * divider()));
        }
        else if (!enabled && wasEnabled)
        {
            stoppedValue = current;
            unschedule();
        }
    }

    void writeVal()
    {
        // Any write clears the counter and COUNTFLAG; it reloads on the next count.
        countFlag = false;
        stoppedValue = 0;
        if (enabled)
        {
            // The full period makes value() read 0 immediately after the write, as load + 1 wraps
            // to 0.
            arm(state().cycles + period());
        }
    }

    uint32_t readCtrl()
    {
        const uint32_t v = (enabled ? 1u : 0u) | (tickint ? 2u : 0u) | (processorClock ? 4u : 0u) |
                           (countFlag ? (1u << 16) : 0u);
        countFlag = false; // COUNTFLAG clears on read
        return v;
    }

    void save(StateWriter& w) const
    {
        w.boolean(enabled);
        w.boolean(tickint);
        w.boolean(processorClock);
        w.boolean(countFlag);
        w.u32(load);
        w.u32(stoppedValue);
        w.u64(zeroAt);
        // The id can be saved as it is, because the core's restore gives queued events their saved
        // ids back.
        w.u64(event);
        w.boolean(eventScheduled);
    }

    void restore(StateReader& r)
    {
        // Schedules nothing: the event itself comes back with the core's queue, which
        // Machine::restore reads before this section.
        enabled = r.boolean();
        tickint = r.boolean();
        processorClock = r.boolean();
        countFlag = r.boolean();
        load = r.u32();
        stoppedValue = r.u32();
        zeroAt = r.u64();
        event = r.u64();
        eventScheduled = r.boolean();
    }
};

int highestPendingIgnoringMasks()
{
    State& s = state();
    // 0 stands for none, the value that ICSR shows then.
    int best = 0;
    for (int e = 2; e < kExceptionCount; ++e)
    {
        const Exception& x = s.exc[e];
        // PRIMASK, BASEPRI and running handlers are left out, but a disabled exception does not
        // count. The strict comparison keeps the lower number on equal group priority.
        if (x.pending && x.enabled && (best == 0 || groupPriority(e) < groupPriority(best)))
        {
            best = e;
        }
    }
    return best;
}

// ---- The System Control Space as a bus model ---------------------------------------------------
class Scs : public CoreModel
{
public:
    // The firmware writes these registers as whole words; a narrow store takes the other bytes as 0
    // (the state is in the model, not in the mirror, so there is nothing to merge with).
    void busWrite(uint32_t offset, unsigned size, uint32_t value, uint32_t& stored) override
    {
        if (size >= 4)
        {
            write(offset & ~3u, value, stored);
            return;
        }
        const unsigned shift = (offset & 3u) * 8u;
        // One byte 0x80 at an offset ending in 2 gives shift 16 and mask 0x00FF0000, so 0x00800000
        // is written to the word.
        const uint32_t mask = ((1u << (size * 8u)) - 1u) << shift;
        write(offset & ~3u, (value << shift) & mask, stored);
    }

    EventTarget* sysTickTarget() { return &sysTick_; }

    void save(StateWriter& w) const override
    {
        // Only SysTick is saved here; the exception records and masks belong to State and go into
        // the core section.
        w.beginSection("SysTick", 1);
        sysTick_.save(w);
        w.endSection();
    }
    void restore(StateReader& r) override
    {
        r.beginSection("SysTick", 1);
        sysTick_.restore(r);
        r.endSection();
    }

    uint32_t read(uint32_t offset, uint32_t stored) override
    {
        State& s = state();
        switch (offset)
        {
        case kSysTickCtrl:
            return sysTick_.readCtrl();
        case kSysTickLoad:
            return sysTick_.load;
        case kSysTickVal:
            return sysTick_.value();
        case kSysTickCalib:
            return 0xC0000000u; // no reference clock, inexact ten-millisecond value
        case kCpuidReg:
            return kCpuid;
        case kIcsr:
        {
            const int ipsr = currentException();
            const int pending = highestPendingIgnoringMasks();
            bool devicePending = false;
            for (int e = 16; e < kExceptionCount; ++e)
            {
                // Looks at the pending flags alone, so a disabled interrupt counts here although
                // it does not count in the pending number.
                devicePending = devicePending || s.exc[e].pending;
            }
            // The running exception is in the low bits and the pending one starts at bit 12. With
            // 15 running alone and an enabled PendSV (14) as the sole pending exception, the
            // result is 0x1000E80F.
            return static_cast<uint32_t>(ipsr) | (static_cast<uint32_t>(pending) << 12) |
                   (s.active.size() <= 1 ? kIcsrRetToBase : 0u) | (devicePending ? kIcsrIsrPending : 0u) |
                   (s.exc[kExcSysTick].pending ? kIcsrPendStSet : 0u) |
                   (s.exc[kExcPendSV].pending ? kIcsrPendSvSet : 0u) |
                   (s.exc[kExcNmi].pending ? kIcsrNmiPendSet : 0u);
        }
        case kAircr:
            // The key reads back as 0xFA05, while a write must carry 0x05FA. Writing back a value
            // just read is therefore ignored unless the key is replaced.
            return (0xFA05u << 16) | (s.prigroup << 8);
        default:
            break;
        }
        if (offset >= kIser && offset < kIser + 32)
        {
            return bits(offset - kIser, [](const Exception& x) { return x.enabled; });
        }
        if (offset >= kIcer && offset < kIcer + 32)
        {
            // The clear-enable bank reads the same as the set-enable bank; the two differ only on
            // writes. The pending pair works alike.
            return bits(offset - kIcer, [](const Exception& x) { return x.enabled; });
        }
        if (offset >= kIspr && offset < kIspr + 32)
        {
            return bits(offset - kIspr, [](const Exception& x) { return x.pending; });
        }
        if (offset >= kIcpr && offset < kIcpr + 32)
        {
            return bits(offset - kIcpr, [](const Exception& x) { return x.pending; });
        }
        if (offset >= kIabr && offset < kIabr + 32)
        {
            return bits(offset - kIabr, [](const Exception& x) { return x.active; });
        }
        if (offset >= kIpr && offset < kIprEnd)
        {
            // Each byte belongs to one exception, so the byte offset is added directly: kIpr + 8
            // holds exceptions 24 to 27.
            return priorityWord(16 + static_cast<int>(offset - kIpr));
        }
        if (offset >= kShpr1 && offset <= kShpr3)
        {
            return priorityWord(4 + static_cast<int>(offset - kShpr1));
        }
        // No state of its own: the mirror word, as last written or as preset by reset(), is the
        // register.
        return stored;
    }

    void write(uint32_t offset, uint32_t value, uint32_t& stored) override
    {
        State& s = state();
        switch (offset)
        {
        case kSysTickCtrl:
            sysTick_.writeCtrl(value);
            return;
        case kSysTickLoad:
            // The counter has 24 bits, so the top byte is dropped.
            sysTick_.load = value & 0xFFFFFFu;
            return;
        case kSysTickVal:
            sysTick_.writeVal();
            return;
        case kSysTickCalib:
        case kCpuidReg:
            return; // read only
        case kIcsr:
            // Zero bits change nothing. If a set bit and its clear bit are both written, set wins.
            if ((value & kIcsrNmiPendSet) != 0)
            {
                pend(kExcNmi);
            }
            if ((value & kIcsrPendSvSet) != 0)
            {
                pend(kExcPendSV);
            }
            else if ((value & kIcsrPendSvClr) != 0)
            {
                unpend(kExcPendSV);
            }
            if ((value & kIcsrPendStSet) != 0)
            {
                pend(kExcSysTick);
            }
            else if ((value & kIcsrPendStClr) != 0)
            {
                unpend(kExcSysTick);
            }
            return;
        case kAircr:
            // Without the key the whole write is dropped, the priority grouping included.
            if ((value >> 16) != 0x05FAu)
            {
                diag("SCB", "AIRCR write 0x%08" PRIX32 " without the key is ignored", value);
                return;
            }
            // The grouping is applied at once to every later priority comparison, those of
            // handlers already active included.
            s.prigroup = (value >> 8) & 7u;
            if ((value & 4u) != 0)
            {
                firmwareFault("system reset requested through AIRCR.SYSRESETREQ");
            }
            return;
        case kStir:
            // The low nine bits name the interrupt; a number past the last line is ignored.
            if ((value & 0x1FFu) < chip::kDeviceIrqCount)
            {
                pend(16 + static_cast<int>(value & 0x1FFu));
            }
            return;
        default:
            break;
        }
        if (offset >= kIser && offset < kIser + 32)
        {
            // Enable flags have no derived copy, so they are written directly.
            setBits(offset - kIser, value, [](Exception& x) { x.enabled = true; });
            return;
        }
        if (offset >= kIcer && offset < kIcer + 32)
        {
            setBits(offset - kIcer, value, [](Exception& x) { x.enabled = false; });
            return;
        }
        if (offset >= kIspr && offset < kIspr + 32)
        {
            // Goes through pend, not through the flag itself, so that pendingCount and pendingBits
            // follow; otherwise selectTakeable would miss the exception.
            setBitsExc(offset - kIspr, value, [](int e) { pend(e); });
            return;
        }
        if (offset >= kIcpr && offset < kIcpr + 32)
        {
            setBitsExc(offset - kIcpr, value, [](int e) { unpend(e); });
            return;
        }
        if (offset >= kIabr && offset < kIabr + 32)
        {
            return; // read only
        }
        if (offset >= kIpr && offset < kIprEnd)
        {
            setPriorityWord(16 + static_cast<int>(offset - kIpr), value);
            return;
        }
        if (offset >= kShpr1 && offset <= kShpr3)
        {
            setPriorityWord(4 + static_cast<int>(offset - kShpr1), value);
            return;
        }
        stored = value;
    }

    void reset(uint32_t* mirror)
    {
        // read() has no case for these two registers and falls back on the stored word, so their
        // power-on values must be placed in the mirror.
        mirror[kCcr / 4] = 0x200u;        // STKALIGN
        mirror[kFpccr / 4] = 0xC0000000u; // automatic and lazy FPU state preservation
    }

private:
    SysTickModel sysTick_;

    template <typename F>
    static uint32_t bits(uint32_t byteOffset, F get)
    {
        // Word n of a bank starts at exception 16 + 32n: byte offset 4 starts at 48, so its bit 3
        // is exception 51.
        const int first = 16 + static_cast<int>(byteOffset / 4u) * 32;
        uint32_t v = 0;
        for (int i = 0; i < 32; ++i)
        {
            const int e = first + i;
            // The bank is wider than the exception table; bits past the end read 0.
            if (e < kExceptionCount && get(state().exc[e]))
            {
                v |= 1u << i;
            }
        }
        return v;
    }

    template <typename F>
    static void setBits(uint32_t byteOffset, uint32_t value, F apply)
    {
        const int first = 16 + static_cast<int>(byteOffset / 4u) * 32;
        for (int i = 0; i < 32; ++i)
        {
            const int e = first + i;
            // Bits of absent lines are ignored, so such lines cannot be enabled through the
            // register.
            if ((value & (1u << i)) != 0 && e < kExceptionCount && implemented(e))
            {
                apply(state().exc[e]);
            }
        }
    }

    // As setBits, but passes the number instead of the record, which pend and unpend need for
    // their bookkeeping.
    template <typename F>
    static void setBitsExc(uint32_t byteOffset, uint32_t value, F apply)
    {
        const int first = 16 + static_cast<int>(byteOffset / 4u) * 32;
        for (int i = 0; i < 32; ++i)
        {
            const int e = first + i;
            if ((value & (1u << i)) != 0 && e < kExceptionCount && implemented(e))
            {
                apply(e);
            }
        }
    }

    // Four priority bytes starting at exception `first`; unimplemented ones read 0.
    static uint32_t priorityWord(int first)
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
        {
            const int e = first + i;
            if (e < kExceptionCount && isConfigurable(e) && implemented(e))
            {
                v |= static_cast<uint32_t>(state().exc[e].priority) << (8 * i);
            }
        }
        return v;
    }

    static void setPriorityWord(int first, uint32_t value)
    {
        // All four bytes are taken from value, with fixed or absent exceptions skipped. A byte of
        // 0xFF is stored as 0xF0.
        for (int i = 0; i < 4; ++i)
        {
            const int e = first + i;
            if (e < kExceptionCount && isConfigurable(e) && implemented(e))
            {
                // Only the top __NVIC_PRIO_BITS (4) bits of each byte exist.
                state().exc[e].priority = static_cast<uint8_t>((value >> (8 * i)) & 0xF0u);
            }
        }
    }
};

// An ordering for two different exceptions. It decides which of several waiting ones goes first;
// whether one may interrupt at all is decided in selectTakeable by group priority alone.
bool before(int a, int b)
{
    // Is pending exception a taken before b?
    const int ga = groupPriority(a);
    const int gb = groupPriority(b);
    if (ga != gb)
    {
        return ga < gb;
    }
    // Reached only when the group priorities are equal. PendSV loses here before sub-priorities
    // are compared, so a better sub-priority does not bring it forward.
    if (a == kExcPendSV || b == kExcPendSV)
    {
        return b == kExcPendSV;
    }
    // NMI and HardFault take their fixed value, as their priority byte plays no part. For the
    // others the full byte now separates the sub-priorities: 0xA0 goes before 0xB0 within one
    // group.
    const int pa = a <= kExcHardFault ? ga : state().exc[a].priority;
    const int pb = b <= kExcHardFault ? gb : state().exc[b].priority;
    if (pa != pb)
    {
        return pa < pb;
    }
    return a < b;
}

} // namespace

int selectTakeable()
{
    State& s = state();
    // The quick way out for the usual case, as this runs at every delivery point.
    if (s.pendingCount == 0)
    {
        return -1;
    }
    const int current = executionPriority();
    int best = -1;
    // The pending ones only, in ascending order.
    for (unsigned w = 0; w < sizeof s.pendingBits / sizeof s.pendingBits[0]; ++w)
    {
        // Each turn clears the lowest set bit, so the cost follows the number pending. Bit 6 of
        // word 1 gives exception 70.
        for (uint64_t bits = s.pendingBits[w]; bits != 0; bits &= bits - 1)
        {
            const int e = static_cast<int>(w * 64 + static_cast<unsigned>(__builtin_ctzll(bits)));
            const Exception& x = s.exc[e];
            // The comparison with the current priority is strict, so a handler is not interrupted
            // by another of its own group, nor by itself when pended again.
            if (e >= 2 && x.enabled && groupPriority(e) < current && (best < 0 || before(e, best)))
            {
                best = e;
            }
        }
    }
    return best;
}

void markEntered(int e)
{
    State& s = state();
    Exception& x = s.exc[e];
    // The pending flag goes before the handler runs, so a request raised during the handler stays
    // pending and is taken afterwards.
    unpend(e);
    x.active = true;
    ++x.taken;
    // From here on the exception counts in executionPriority and is what currentException returns.
    s.active.push_back(e);
    noteExceptionEntered(e);
    if (traceOn(Trace::IRQ))
    {
        trace(Trace::IRQ, "enter exception %d (IRQn %d)", e, e - 16);
    }
}

void markReturned(int e)
{
    State& s = state();
    auto it = std::find(s.active.rbegin(), s.active.rend(), e);
    if (it != s.active.rend())
    {
        // Searched from the innermost entry outwards. A reverse iterator's base() lies one element
        // after it, hence the step by one to erase the entry that was found.
        s.active.erase(std::next(it).base());
    }
    s.exc[e].active = false;
    noteExceptionLeft(e);
    if (traceOn(Trace::IRQ))
    {
        trace(Trace::IRQ, "leave exception %d (IRQn %d)", e, e - 16);
    }
}

std::unique_ptr<CoreModel> makeSystemControlSpace()
{
    return std::make_unique<Scs>();
}

void initExceptions(State& s, uint32_t* scsMirror)
{
    for (int e = 2; e < 16; ++e)
    {
        // The record is reached through s, not state(), because this State is still being built
        // and is not the current one.
        s.exc[e].enabled = implemented(e); // system exceptions cannot be disabled here
    }
    // The cast holds because makeSystemControlSpace creates an Scs and nothing else; s.scs must be
    // set before this call.
    auto* scs = static_cast<Scs*>(s.scs.get());
    scs->reset(scsMirror);
    // A saved queue may name SysTick before it has scheduled anything in this machine.
    addEventTarget(s, scs->sysTickTarget());
}

int groupPriority(int e)
{
    if (e == kExcNmi)
    {
        return -2;
    }
    if (e == kExcHardFault)
    {
        return -1;
    }
    const uint32_t subMask = (2u << state().prigroup) - 1u; // PRIGROUP n: bits n..0 are sub-priority
    // With prigroup 4 the sub-priority mask is 0x1F, so priority 0xB0 has group priority 0xA0.
    // Smaller numbers are more urgent.
    return static_cast<int>(state().exc[e].priority & ~subMask & 0xFFu);
}

int executionPriority()
{
    State& s = state();
    // One above the largest priority byte, so that any enabled exception is more urgent.
    int p = 256; // thread mode, nothing masked
    for (int e : s.active)
    {
        // The minimum over the whole nesting, not just the innermost handler, since the grouping
        // or a priority may be changed while handlers run.
        p = std::min(p, groupPriority(e));
    }
    // A BASEPRI of 0 means no masking, not the most urgent level, so it must not enter the
    // minimum.
    if ((s.basepri & 0xF0u) != 0)
    {
        const uint32_t subMask = (2u << s.prigroup) - 1u;
        p = std::min(p, static_cast<int>(s.basepri & 0xF0u & ~subMask));
    }
    if (s.primask != 0)
    {
        // Level 0 holds back every exception with a configurable priority, while NMI at -2 and
        // HardFault at -1 still get through.
        p = std::min(p, 0);
    }
    return p;
}

int currentException()
{
    State& s = state();
    return s.active.empty() ? 0 : s.active.back();
}

void pend(int e)
{
    State& s = state();
    // Pending is a flag, not a counter: raising an exception twice before it is taken gives one
    // run. The test also keeps pendingCount equal to the number of set bits.
    if (!s.exc[e].pending)
    {
        s.exc[e].pending = true;
        ++s.pendingCount;
        s.pendingBits[e / 64] |= uint64_t{1} << (e % 64);
    }
}

void unpend(int e)
{
    State& s = state();
    // Clearing one that is not pending must leave the count alone, or it would fall below the
    // number of set bits.
    if (s.exc[e].pending)
    {
        s.exc[e].pending = false;
        --s.pendingCount;
        s.pendingBits[e / 64] &= ~(uint64_t{1} << (e % 64));
    }
}

} // namespace vboard::detail

namespace vboard
{
void raiseIrq(int irqn)
{
    if (irqn < 0 || irqn >= chip::kDeviceIrqCount)
    {
        diag("NVIC", "raiseIrq(%d): no such interrupt line", irqn);
        return;
    }
    detail::pend(16 + irqn);
}

void clearIrq(int irqn)
{
    if (irqn < 0 || irqn >= chip::kDeviceIrqCount)
    {
        diag("NVIC", "clearIrq(%d): no such interrupt line", irqn);
        return;
    }
    // Withdraws a request not yet taken; a handler already running is not affected.
    detail::unpend(16 + irqn);
}

uint64_t exceptionsTaken(int exceptionNumber)
{
    if (exceptionNumber < 0 || exceptionNumber >= detail::kExceptionCount)
    {
        return 0;
    }
    // Counts entries, not requests, and starts again from 0 when the machine is reset.
    return detail::state().exc[exceptionNumber].taken;
}
} // namespace vboard
