// The run loop: slices of execution between delivery points, exceptions taken on the way, WFI and
// idle sleep letting virtual time jump, Unicorn's interrupts (SVC, exception return, BKPT,
// undefined instructions) and the end of the run on a fault.
#include "machine_impl.hpp"

#include <cinttypes>
#include <cstdio>

#include "vboard/graphics.hpp"

namespace vboard::arm
{
namespace
{
// Longest stretch executed before the run loop looks outside (a debugger's halt request).
constexpr uint64_t kMaxSliceCycles = 1000000;

// Unicorn's interrupt numbers (QEMU's exception indices).
constexpr uint32_t kIntUndef = 1;
constexpr uint32_t kIntSvc = 2;
constexpr uint32_t kIntBkpt = 7;
constexpr uint32_t kIntExcReturn = 8;
} // namespace

// Flushes console output first, so what the firmware printed comes ahead of the fault report, and
// runs onFault before handing the message to firmwareFault. turn() has no return after its calls
// to this method, so it counts on control not coming back.
void Machine::Impl::endWithFault()
{
    char msg[512];
    if (faultHasAddress)
    {
        std::snprintf(msg, sizeof msg, "%s 0x%08" PRIX32 " (pc 0x%08" PRIX32 ")", fault.c_str(), faultAddress,
                      rd(UC_ARM_REG_PC));
    }
    else
    {
        std::snprintf(msg, sizeof msg, "%s (pc 0x%08" PRIX32 ")", fault.c_str(), rd(UC_ARM_REG_PC));
    }
    std::fflush(stdout);
    if (m.options_.onFault)
    {
        m.options_.onFault();
    }
    firmwareFault(msg);
}

// Busy time is elapsed cycles less the idle cycles counted by sleepUntilEvent: at cycle 1000000
// with 400000 idle, busy is 600000. A frame's figures are pushed when the next one is seen, so the
// first change only sets the starting marks. If the counter moves by several frames between two
// calls, they share one entry.
void Machine::Impl::noteFrames()
{
    const uint64_t frames = ltdcStats().frames;
    if (frames != framesSeen)
    {
        const uint64_t busy = now() - idleCycles;
        if (framesSeen != 0)
        {
            busyPerFrame.push_back(busy - busyAtFrameStart);
            frameStarts.push_back(frameStartCycle);
            frameStartMs.push_back(frameStartMillisecond);
        }
        busyAtFrameStart = busy;
        frameStartCycle = now();
        frameStartMillisecond = nowMs();
        framesSeen = frames;
    }
}

void Machine::Impl::deliver()
{
    cpu::runDueEvents();
    syncMasks();
    // takeable() is asked again after each entry, because entering a handler changes what may
    // preempt, and the events run in between may pend something more urgent. A fault recorded on
    // the way ends the loop.
    for (int e = cpu::takeable(); e >= 0 && fault.empty(); e = cpu::takeable())
    {
        enter(e);
        cpu::runDueEvents();
    }
}

void Machine::Impl::sleepUntilEvent()
{
    const uint64_t next = cpu::nextEventCycle();
    // The maximum value means that no event is scheduled, so nothing could ever end the sleep.
    if (next == std::numeric_limits<uint64_t>::max())
    {
        faultPlain("the core waits for an interrupt, but no event is scheduled and none is pending: "
                   "the firmware would hang here");
        return;
    }
    if (next > now())
    {
        // The skipped cycles are counted as idle before the clock jumps, which keeps them out of
        // the busy time in noteFrames. With now at 500 and the next event at 800, both grow by
        // 300.
        idleCycles += next - now();
        cpu::advance(next - now());
    }
}

// One slice: deliver what is due, run Unicorn until something stops it, then act on the reason.
// The flags cleared before the start are what tells the reasons apart afterwards.
void Machine::Impl::turn()
{
    cycles = &cpu::cycles(); // the core may have been reset or restored since the last slice
    deliver();
    if (timer.returnPending)
    {
        cpu::advance(timing::kReturnCycles + timer.returnExtra);
        timer.returnPending = false;
    }
    if (!fault.empty())
    {
        endWithFault();
    }
    // A state restored with flash wait states or the data cache on needs the hooks from the start.
    if (!memoryHooks && (wantMemoryHooks || timer.flash.latency != 0 || timer.flash.dcache))
    {
        installMemoryHooks();
    }
    stopRequested = false;
    heldStop = false;
    idleReached = false;
    lastInterrupt = -1;
    // Read after deliver() and the return cost, since both can move the clock or change the
    // schedule.
    eventDue = cpu::nextEventCycle();
    sliceEnd = now() + kMaxSliceCycles;
    const uint32_t pc = rd(UC_ARM_REG_PC);
    // Bit 0 selects Thumb state, the only one a Cortex-M has. The zero time and count set no
    // limit, so the slice ends through a stop request, an interrupt, a halt or an error.
    const uc_err err = uc_emu_start(m.uc_, pc | 1u, 0, 0, 0);
    // Checked before Unicorn's error code, so a fault recorded during the slice is reported with
    // its own message.
    if (!fault.empty())
    {
        endWithFault();
    }
    if (err != UC_ERR_OK)
    {
        char msg[160];
        std::snprintf(msg, sizeof msg, "%s",
                      err == UC_ERR_INSN_INVALID ? "usage fault: undefined instruction" : uc_strerror(err));
        faultPlain(msg);
        endWithFault();
    }
    noteFrames();
    if (lastInterrupt >= 0)
    {
        handleInterrupt();
    }
    else if (idleReached)
    {
        syncMasks();
        cpu::runDueEvents();
        // With an exception already takeable there is no sleep; the next turn's deliver() enters
        // it.
        if (cpu::takeable() < 0)
        {
            sleepUntilEvent();
        }
    }
    else if (!stopRequested)
    {
        // Unicorn halts on WFI and WFE with the PC after the instruction.
        const uint32_t after = rd(UC_ARM_REG_PC);
        uint16_t hw = 0;
        // The halted instruction is two bytes long, so it lies just before the PC: with the PC at
        // 0x08000102 it is read from 0x08000100. 0xBF30 is WFI and 0xBF20 is WFE.
        m.readMemory(after - 2, &hw, 2);
        syncMasks();
        cpu::runDueEvents();
        if ((hw == 0xBF30u || hw == 0xBF20u) && cpu::takeable() < 0)
        {
            sleepUntilEvent();
        }
    }
    if (!fault.empty())
    {
        endWithFault();
    }
    // After a sleep the clock stands at the event's cycle, so the event that ended it runs here.
    cpu::runDueEvents();
}

void Machine::Impl::handleInterrupt()
{
    switch (static_cast<uint32_t>(lastInterrupt))
    {
    case kIntSvc:
        // SVCall is taken at once; one that cannot preempt what runs escalates to HardFault.
        syncMasks();
        // 11 is SVCall's exception number. The masks are synchronised first because the answer
        // depends on them.
        if (!cpu::canPreempt(11))
        {
            faultPlain("SVC executed where SVCall cannot preempt (HardFault on the chip)");
            return;
        }
        // Only pended here; deliver() enters the handler at the start of the next turn.
        cpu::pend(11);
        return;
    case kIntExcReturn:
        exceptionReturn();
        return;
    case kIntBkpt:
    {
        const uint32_t pc = rd(UC_ARM_REG_PC);
        uint16_t hw = 0;
        m.readMemory(pc, &hw, 2);
        if (hw == 0xBEABu)
        {
            // The PC still points at the BKPT, so it is moved past the two-byte instruction, or
            // the next slice would execute it again.
            wr(UC_ARM_REG_PC, (pc + 2) | 1u);
            semihosting();
            return;
        }
        faultPlain("breakpoint instruction executed with no debugger attached");
        return;
    }
    case kIntUndef:
        faultPlain("usage fault: undefined instruction");
        return;
    default:
        faultPlain("CPU exception " + std::to_string(lastInterrupt) + " (not modelled)");
        return;
    }
}

void Machine::run()
{
    vboard::Machine::Use use(core_);
    for (;;)
    {
        impl_->turn();
    }
}

StopReason Machine::runUntil(uint64_t maxInstructions, const std::function<bool()>& shouldHalt)
{
    vboard::Machine::Use use(core_);
    Impl& d = *impl_;
    const uint64_t start = instructions_;
    // An absolute count: at 5000 instructions, a request for 1 gives a limit of 5001. Zero means
    // no limit, which leaves shouldHalt to end the loop.
    d.instructionLimit =
        maxInstructions == 0 ? std::numeric_limits<uint64_t>::max() : instructions_ + maxInstructions;
    StopReason why = StopReason::None;
    while (why == StopReason::None)
    {
        d.turn();
        if (maxInstructions != 0 && instructions_ - start >= maxInstructions)
        {
            why = StopReason::Step;
        }
        else if (shouldHalt && shouldHalt())
        {
            why = StopReason::Interrupt;
        }
    }
    // Lifted again so that a later run() is not held to this call's limit.
    d.instructionLimit = std::numeric_limits<uint64_t>::max();
    return why;
}

void Machine::stopAtNextBlock()
{
    impl_->stopAtNextBlock = true;
}

void Machine::holdStopsForCodeHook(bool hold)
{
    impl_->holdStops = hold;
    // Drops a stop held under the previous setting, so takeHeldStop cannot report a stale one.
    impl_->heldStop = false;
}

void Machine::startEmpty()
{
    Impl& d = *impl_;
    d.ignoreBlocks = true;
    uc_emu_start(uc_, d.rd(UC_ARM_REG_PC) | 1u, 0, 0, 0);
    d.ignoreBlocks = false;
    uc_ctl_flush_tlb(uc_);
}

bool Machine::takeHeldStop()
{
    const bool held = impl_->heldStop;
    impl_->heldStop = false;
    return held;
}

} // namespace vboard::arm
