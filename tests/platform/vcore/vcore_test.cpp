// The virtual core on its own (no kernel): exception model, SysTick timing, events, bus and run
// control. Each case runs in a child process from reset.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "core_cm4.h"
#include "scenario.hpp"
#include "vboard/core.hpp"

using twtest::note;
using twtest::onIrq;
using twtest::runInChild;

namespace
{
// Four test lines with their own handlers.
constexpr IRQn_Type kA = EXTI0_IRQn;
constexpr IRQn_Type kB = EXTI1_IRQn;
constexpr IRQn_Type kC = EXTI2_IRQn;
constexpr IRQn_Type kUrgent = TIM4_IRQn;

// The priority goes in before the line is enabled, so an interrupt that is already pending cannot
// be taken at the old one. It is the plain value 0 to 15, which NVIC_SetPriority shifts into the
// top four bits: 5 becomes 0x50.
void enable(IRQn_Type irq, uint32_t priority)
{
    NVIC_SetPriority(irq, priority);
    NVIC_EnableIRQ(irq);
}

// In both priority fields a lower number is more urgent.
struct PreemptCase
{
    const char* name;
    uint32_t grouping; // AIRCR.PRIGROUP
    uint32_t running;  // priority value of the running handler
    uint32_t arriving; // priority value of the one that becomes pending inside it
    bool preempts;
};

class Preemption : public ::testing::TestWithParam<PreemptCase>
{
};

// Pending A starts it at once, and its handler then makes B pending while A is still active. The
// place of B in the log, between A's two lines or after them, tells whether it preempted.
TEST_P(Preemption, OnlyAStrictlyMoreUrgentGroupPreempts)
{
    const PreemptCase c = GetParam();
    const auto out = runInChild(
        [c]
        {
            NVIC_SetPriorityGrouping(c.grouping);
            enable(kA, c.running);
            enable(kB, c.arriving);
            onIrq(kA,
                  []
                  {
                      note("A begins");
                      NVIC_SetPendingIRQ(kB); // a register access: a delivery point inside A
                      note("A ends");
                  });
            onIrq(kB, [] { note("B"); });
            NVIC_SetPendingIRQ(kA);
        });
    // Checked before the status, because a child killed by a signal has no exit status and reports
    // -1.
    ASSERT_TRUE(out.exited) << out.err;
    ASSERT_EQ(out.status, 0) << out.err;
    const std::vector<std::string> nested{"A begins", "B", "A ends"};
    const std::vector<std::string> after{"A begins", "A ends", "B"};
    EXPECT_EQ(out.log, c.preempts ? nested : after);
}

// Grouping 3 leaves all four priority bits to the group, so 0x40 preempts 0x50. Grouping 4
// compares only the top three bits: 0x50 and 0x40 both give 0x40 and B waits, while 0x90 gives
// 0x80 and is preempted by 0x40.
INSTANTIATE_TEST_SUITE_P(
    Nvic, Preemption,
    ::testing::Values(PreemptCase{"priority0_preempts_priority9", 3, 9, 0, true},
                      PreemptCase{"equal_priority_waits", 3, 9, 9, false},
                      PreemptCase{"less_urgent_waits", 3, 5, 9, false},
                      PreemptCase{"one_step_more_urgent_preempts", 3, 5, 4, true},
                      // PRIGROUP 4: bit 4 of the priority byte is sub-priority, so 4 and 5 share a group.
                      PreemptCase{"sub_priority_never_preempts", 4, 5, 4, false},
                      PreemptCase{"other_group_preempts", 4, 9, 4, true}),
    [](const ::testing::TestParamInfo<PreemptCase>& i) { return std::string(i.param.name); });

TEST(Nvic, PendingExceptionsRunMostUrgentFirstAndPendSVLast)
{
    const auto out = runInChild(
        []
        {
            NVIC_SetPriorityGrouping(3);
            enable(kA, 9);
            enable(kB, 9);
            enable(kC, 15);
            enable(kUrgent, 5);
            // PendSV, SysTick and C now share priority 15. PendSV has the lowest exception number
            // of the three, 14, so number order alone would run it before the other two.
            NVIC_SetPriority(PendSV_IRQn, 15);
            NVIC_SetPriority(SysTick_IRQn, 15);
            onIrq(kA, [] { note("A"); });
            onIrq(kB, [] { note("B"); });
            onIrq(kC, [] { note("C"); });
            onIrq(kUrgent, [] { note("urgent"); });
            onIrq(PendSV_IRQn, [] { note("PendSV"); });
            onIrq(SysTick_IRQn, [] { note("SysTick"); });
            // PRIMASK holds everything back until all six exceptions are pending. Without it each
            // one would run as soon as it was made pending, and the log would show only the order
            // of the calls.
            __disable_irq();
            SCB->ICSR = SCB_ICSR_PENDSVSET_Msk | SCB_ICSR_PENDSTSET_Msk;
            // C, B, A is the reverse of the order expected in the log, so a core that served them
            // first come, first served would fail.
            NVIC_SetPendingIRQ(kC);
            NVIC_SetPendingIRQ(kB);
            NVIC_SetPendingIRQ(kA);
            NVIC_SetPendingIRQ(kUrgent);
            note("masked");
            // All six are taken here, one after another, before the body returns and ends the run.
            __enable_irq();
        });
    ASSERT_EQ(out.status, 0) << out.err;
    // Equal priorities go by exception number (SysTick is 15, EXTI2 is 24); PendSV goes after
    // everything of its priority.
    EXPECT_EQ(out.log, (std::vector<std::string>{"masked", "urgent", "A", "B", "SysTick", "C", "PendSV"}));
}

TEST(Nvic, LineDisabledWhilePendingRunsWhenEnabledAgain)
{
    const auto out = runInChild(
        []
        {
            enable(kA, 9);
            onIrq(kA, [] { note("A"); });
            // Disabling keeps the priority and does not stop the line from becoming pending; it
            // only stops it from being taken.
            NVIC_DisableIRQ(kA);
            NVIC_SetPendingIRQ(kA);
            note("pending=%u", static_cast<unsigned>(NVIC_GetPendingIRQ(kA)));
            // The pending interrupt is delivered by this write, before the next note. Entering the
            // handler clears the pending bit, hence the 0 that follows.
            NVIC_EnableIRQ(kA);
            note("pending=%u", static_cast<unsigned>(NVIC_GetPendingIRQ(kA)));
        });
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(out.log, (std::vector<std::string>{"pending=1", "A", "pending=0"}));
}

// The two masks are raw register values while priority is the plain number, so a basepri of 0x50
// stands for priority 5. A basepri of 0 masks nothing.
struct MaskCase
{
    const char* name;
    uint32_t primask;
    uint32_t basepri;
    uint32_t priority;
    bool runsWhileMasked;
};

class Masks : public ::testing::TestWithParam<MaskCase>
{
};

// A is made pending with the masks already set. If they let it in, it logs before the note;
// otherwise it has to wait for one of the two writes that follow the note.
TEST_P(Masks, MaskedInterruptsStayPendingUntilTheMaskDrops)
{
    const MaskCase c = GetParam();
    const auto out = runInChild(
        [c]
        {
            NVIC_SetPriorityGrouping(3);
            enable(kA, c.priority);
            onIrq(kA, [] { note("A"); });
            __set_PRIMASK(c.primask);
            __set_BASEPRI(c.basepri);
            NVIC_SetPendingIRQ(kA);
            note("unmasking");
            __set_BASEPRI(0);
            __set_PRIMASK(0);
        });
    ASSERT_EQ(out.status, 0) << out.err;
    const std::vector<std::string> inside{"A", "unmasking"};
    const std::vector<std::string> deferred{"unmasking", "A"};
    EXPECT_EQ(out.log, c.runsWhileMasked ? inside : deferred);
}

// BASEPRI blocks its own level and everything less urgent: 0x50 holds back 5 and 15 but lets 4 and
// 0 in. PRIMASK holds back even priority 0.
INSTANTIATE_TEST_SUITE_P(Nvic, Masks,
                         ::testing::Values(MaskCase{"basepri5_defers_5", 0, 0x50, 5, false},
                                           MaskCase{"basepri5_defers_15", 0, 0x50, 15, false},
                                           MaskCase{"basepri5_lets_4_in", 0, 0x50, 4, true},
                                           MaskCase{"basepri5_lets_0_in", 0, 0x50, 0, true},
                                           MaskCase{"primask_defers_0", 1, 0, 0, false},
                                           MaskCase{"no_mask", 0, 0, 15, true}),
                         [](const ::testing::TestParamInfo<MaskCase>& i)
                         { return std::string(i.param.name); });

TEST(Nvic, PrioritiesKeepOnlyTheTopFourBits)
{
    const auto out = runInChild(
        []
        {
            // Device lines and system exceptions are mixed on purpose of coverage: CMSIS keeps the
            // priorities of negative IRQ numbers in the system handler registers and the others in
            // the NVIC's IPR.
            const IRQn_Type lines[] = {EXTI0_IRQn,   EXTI1_IRQn,  TIM4_IRQn,   DMA2D_IRQn,
                                       SysTick_IRQn, PendSV_IRQn, SVCall_IRQn, MemoryManagement_IRQn};
            // Steps of 7 modulo 16 give 0, 7, 14, 5, 12, 3, 10, 1. All eight differ, so a priority
            // that landed in another line's field shows up as a mismatch.
            uint32_t p = 0;
            for (IRQn_Type irq : lines)
            {
                NVIC_SetPriority(irq, p % 16);
                p += 7;
            }
            p = 0;
            // Reading starts only after every write is done, so a write that disturbed a field set
            // earlier is noticed too.
            for (IRQn_Type irq : lines)
            {
                note("%d:%u", static_cast<int>(irq), static_cast<unsigned>(NVIC_GetPriority(irq)));
                if (NVIC_GetPriority(irq) != p % 16)
                {
                    note("mismatch");
                }
                p += 7;
            }
            // IPR[1] holds the priorities of IRQs 4 to 7, one byte each, and EXTI1 is IRQ 7 in the
            // top byte. Its 0xFF is kept as 0xF0, which reads back as priority 15.
            NVIC->IPR[1] = 0xFFFFFFFFu;
            note("IPR1=%08X", static_cast<unsigned>(NVIC->IPR[1]));
            note("EXTI1=%u", static_cast<unsigned>(NVIC_GetPriority(EXTI1_IRQn)));
            NVIC_SetPriorityGrouping(3);
            note("group=%u", static_cast<unsigned>(NVIC_GetPriorityGrouping()));
            SCB->AIRCR = 5u << 8; // no key: ignored
            note("group=%u", static_cast<unsigned>(NVIC_GetPriorityGrouping()));
            // This counts the diagnostics of the whole run, so the expected 1 also means that the
            // priority writes above caused none beyond it.
            note("diags=%zu", vboard::diagCount());
        });
    ASSERT_EQ(out.status, 0) << out.err;
    for (const auto& l : out.log)
    {
        EXPECT_NE(l, "mismatch");
    }
    // The entries before these five are the irq:priority pairs, which are checked only by the
    // absence of a mismatch line.
    EXPECT_EQ(std::vector<std::string>(out.log.end() - 5, out.log.end()),
              (std::vector<std::string>{"IPR1=F0F0F0F0", "EXTI1=15", "group=3", "group=3", "diags=1"}));
}

TEST(SysTickModel, Reload179999At180MHzFiresEveryMillisecond)
{
    const auto out = runInChild(
        []
        {
            // Static, because the handler's lambda captures nothing and still has to reach both
            // variables. Each scenario has its own process, so they start from zero.
            static uint64_t start = 0;
            static int ticks = 0;
            onIrq(SysTick_IRQn,
                  []
                  {
                      note("tick %d at +%llu cycles, %llu ms", ++ticks,
                           static_cast<unsigned long long>(vboard::now() - start),
                           static_cast<unsigned long long>(vboard::nowMs()));
                      if (ticks == 3)
                      {
                          // The run has to end from inside the handler, since the loop in the body
                          // never leaves.
                          twtest::finish(0);
                      }
                  });
            // The counter runs from LOAD down to 0, so a period is LOAD + 1 = 180000 cycles, which
            // is 1 ms at 180 MHz.
            SysTick->LOAD = 179999;
            // Any write to VAL clears the counter, so the first period starts from LOAD and is a
            // full one.
            SysTick->VAL = 0;
            SysTick->CTRL = SysTick_CTRL_CLKSOURCE_Msk | SysTick_CTRL_TICKINT_Msk | SysTick_CTRL_ENABLE_Msk;
            // Taken right after the write that enables the timer, so that tick n is expected at
            // exactly n times 180000.
            start = vboard::now();
            const uint32_t val = SysTick->VAL; // one access later: counting down from 179999
            // The margin of nine cycles leaves room for the time the register read itself takes.
            note("val %s", val <= 179999 && val >= 179990 ? "counts down" : "wrong");
            for (;;)
            {
                __WFI();
            }
        });
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(out.log,
              (std::vector<std::string>{"val counts down", "tick 1 at +180000 cycles, 1 ms",
                                        "tick 2 at +360000 cycles, 2 ms", "tick 3 at +540000 cycles, 3 ms"}));
}

// Two waits split the run: the first ends after the event at t - 10, the second after everything
// due at t. Both wake times are given relative to the start, t - 1000.
TEST(Events, SameCycleEventsRunInScheduleOrderAndCancelledOnesNever)
{
    const auto out = runInChild(
        []
        {
            const uint64_t t = vboard::now() + 1000;
            vboard::schedule(t, [] { note("first"); });
            const auto second = vboard::schedule(t, [] { note("cancelled"); });
            vboard::schedule(t,
                             [t]
                             {
                                 note("third");
                                 // Scheduled for the cycle that is being served. It still runs in
                                 // that cycle, after the events already queued, and before the
                                 // second wait returns.
                                 vboard::schedule(t, [] { note("scheduled by third, same cycle"); });
                             });
            // Scheduled last but due first: the due cycle decides, and the order of scheduling
            // only settles ties.
            vboard::schedule(t - 10, [] { note("earlier"); });
            vboard::cancel(second);
            // Returns at +990 although the event raised no interrupt, so a wait ends once the next
            // due cycle has been served.
            __WFI();
            note("woke at +%llu", static_cast<unsigned long long>(vboard::now() - (t - 1000)));
            __WFI();
            note("woke at +%llu", static_cast<unsigned long long>(vboard::now() - (t - 1000)));
        });
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(out.log, (std::vector<std::string>{"earlier", "woke at +990", "first", "third",
                                                 "scheduled by third, same cycle", "woke at +1000"}));
}

// Changes what passes through it, so a test can tell the model's answer from the stored word:
// writes keep only the low byte, and reads of offset 4 return a running count instead of what is
// stored.
class CountingModel : public vboard::Peripheral
{
public:
    uint32_t read(uint32_t offset, uint32_t stored) override
    {
        // Only a read of offset 4 advances the count; reads of other offsets leave it alone.
        return offset == 4 ? 0xABCD0000u | reads++ : stored;
    }
    void write(uint32_t offset, uint32_t value, uint32_t& stored) override
    {
        note("write +%u = %08X", static_cast<unsigned>(offset), static_cast<unsigned>(value));
        stored = value & 0xFF;
    }
    uint32_t reads = 0;
};

// A lies at offset 0 and B at offset 4, the offset that CountingModel treats specially.
struct TwoRegs
{
    tw_reg32_t A;
    tw_reg32_t B;
};

TEST(Bus, RegisterCellsReachTheModelBehindTheirAddress)
{
    const auto out = runInChild(
        []
        {
            // Static, so that the model whose address goes to attach() outlives this body.
            static CountingModel model;
            vboard::attach(0x40001000u, 0x400, &model);
            TwoRegs* regs = TW_PERIPH(TwoRegs, 0x40001000u);
            regs->A = 0x12345678u;
            // Looks at the stored word without going through read(). The model was handed 12345678
            // and kept 78.
            note("stored %08X", static_cast<unsigned>(*vboard::mirrorWord(0x40001000u)));
            note("A reads %08X", static_cast<unsigned>(regs->A));
            // Two separate statements fix the order of the reads. As arguments of one call they
            // could be evaluated in either order, and each read changes the count.
            const uint32_t first = regs->B;
            const uint32_t second = regs->B;
            note("B reads %08X then %08X", static_cast<unsigned>(first), static_cast<unsigned>(second));
            const size_t before = vboard::diagCount();
            TwoRegs* nowhere = TW_PERIPH(TwoRegs, 0x50070000u);
            // No model is attached at this address. The value is still kept and reads back as 7,
            // and the write and the read together add just one diagnostic.
            nowhere->B = 7;
            note("scratch %u, diag %zu", static_cast<unsigned>(nowhere->B), vboard::diagCount() - before);
        });
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(out.log, (std::vector<std::string>{"write +0 = 12345678", "stored 00000078", "A reads 00000078",
                                                 "B reads ABCD0000 then ABCD0001", "scratch 7, diag 1"}));
}

const uint8_t kStaticTable[16] = {1, 2, 3, 4};

TEST(Bus, MemoryKeepsItsRealAddresses)
{
    const auto out = runInChild(
        []
        {
            uint8_t* sdram = vboard::busMemory(0xD0119400u, 2400, "test");
            note("sdram %s",
                 sdram == reinterpret_cast<uint8_t*>(uintptr_t{0xD0119400u}) ? "at its address" : "wrong");
            sdram[0] = 0x5A;
            // Reads through the bare address instead of the returned pointer to show that the
            // memory really lies there; volatile forces an actual load.
            note("readback %02X", *reinterpret_cast<volatile uint8_t*>(uintptr_t{0xD0119400u}));
            // The cast keeps only the low 32 bits, so on a 64-bit host this works only while
            // static data is linked below 4 GiB.
            const auto tableAddress = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(kStaticTable));
            note("static table %u", vboard::busMemory(tableAddress, sizeof kStaticTable, "test")[2]);
            const size_t before = vboard::diagCount();
            // The start is valid but the range is not: 0xD0FFFFF0 + 32 reaches 0xD1000010, 16
            // bytes past the end of the SDRAM. The whole request is refused, not shortened.
            note("end of SDRAM %s",
                 vboard::busMemory(0xD0FFFFF0u, 32, "test") == nullptr ? "refused" : "served");
            note("null %s", vboard::busMemory(0, 4, "test") == nullptr ? "refused" : "served");
            note("diags %zu", vboard::diagCount() - before);
        });
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(out.log, (std::vector<std::string>{"sdram at its address", "readback 5A", "static table 3",
                                                 "end of SDRAM refused", "null refused", "diags 2"}));
}

// The body is a plain function pointer, so its lambdas cannot capture anything. The message is a
// part of the expected stderr text, not all of it.
struct FaultCase
{
    const char* name;
    void (*body)();
    const char* message;
};

class RunEnds : public ::testing::TestWithParam<FaultCase>
{
};

TEST_P(RunEnds, WithStatus3AndAMessage)
{
    const FaultCase c = GetParam();
    const auto out = runInChild(c.body);
    ASSERT_TRUE(out.exited);
    // A body that returned normally would give 0 here, so 3 shows that the core itself ended the
    // run.
    EXPECT_EQ(out.status, 3);
    EXPECT_NE(out.err.find(c.message), std::string::npos) << out.err;
    EXPECT_NE(out.err.find(" at "), std::string::npos) << "names the virtual time: " << out.err;
}

INSTANTIATE_TEST_SUITE_P(
    Core, RunEnds,
    ::testing::Values(FaultCase{"unexpected_interrupt",
                                []
                                {
                                    // The line is enabled and made pending with no handler stored
                                    // for it, so taking it has to end the run.
                                    NVIC_EnableIRQ(WWDG_IRQn);
                                    NVIC_SetPendingIRQ(WWDG_IRQn);
                                },
                                "unexpected interrupt: WWDG_IRQHandler"},
                      FaultCase{"wait_that_never_ends", [] { __WFI(); }, "the firmware would hang here"},
                      FaultCase{"crash_in_firmware_code", [] { raise(SIGSEGV); }, "firmware crashed"},
                      FaultCase{"system_reset", [] { NVIC_SystemReset(); }, "SYSRESETREQ"}),
    [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });
} // namespace
