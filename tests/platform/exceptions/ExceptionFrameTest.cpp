// Exception entry and return of the emulated core on a fake core (registers, a window of memory,
// a stack of active exceptions): frames, stack selection, realignment, EXC_RETURN checks.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "vboard/arm/exceptions.hpp"

namespace
{
using vboard::arm::CoreReg;
using vboard::arm::ExceptionOutcome;
using vboard::arm::fpReg;

// RAM is the half-open window from 0x20000000 up to 0x20001000. Both initial stack pointers lie
// far enough inside it that the largest frame, 0x68 bytes, fits below them on entry and above them
// on return.
constexpr uint32_t kRamLo = 0x20000000u;
constexpr uint32_t kRamHi = 0x20001000u;
constexpr uint32_t kVtor = 0x08000000u;
constexpr int kSysTick = 15;
// An exception number is the interrupt number plus 16, so TIM4's interrupt 30 is exception 46.
constexpr int kTim4 = 46;

class FakeCore : public vboard::arm::ExceptionCore
{
public:
    // reg() looks registers up with at(), which throws for one that was never set, so a new
    // register needs an initial value in the constructor.
    std::map<CoreReg, uint32_t> regs;
    std::map<uint32_t, uint32_t> memory; // words; reads of never written RAM are 0
    // Innermost exception last; empty means thread mode. Entry does not push here, so a test that
    // goes on to return must do it itself.
    std::vector<int> active;

    FakeCore()
    {
        // Distinct values make a swapped register show up in the frame checks. The loop must come
        // first, because the special registers it also covers get their real values below.
        for (int i = 0; i <= static_cast<int>(fpReg(15)); ++i)
        {
            regs[static_cast<CoreReg>(i)] = 0x1000u + static_cast<uint32_t>(i); // every register distinct
        }
        // Only the Thumb bit is set, and the exception number in the low 9 bits is 0: thread mode.
        regs[CoreReg::Xpsr] = 0x01000000u;
        regs[CoreReg::Control] = 0;
        regs[CoreReg::Msp] = 0x20000800u;
        regs[CoreReg::Psp] = 0x20000C00u;
        regs[CoreReg::Pc] = 0x08001234u;
        // A vector lies at the table base plus 4 times the exception number, so 46 is at
        // 0x080000B8. Bit 0 of the entry marks a Thumb handler.
        memory[kVtor + 4u * kSysTick] = 0x08000401u;
        memory[kVtor + 4u * kTim4] = 0x08000501u;
    }

    uint32_t reg(CoreReg r) override { return regs.at(r); }
    void setReg(CoreReg r, uint32_t value) override { regs[r] = value; }
    // Returning false stands for a bus fault and leaves value as it was.
    bool readWord(uint32_t address, uint32_t& value) override
    {
        if (!mapped(address))
        {
            return false;
        }
        auto it = memory.find(address);
        // The lookup inserts nothing, so memory holds just the words really written. The
        // basic-frame check in the entry test relies on that.
        value = it == memory.end() ? 0 : it->second;
        return true;
    }
    bool writeWord(uint32_t address, uint32_t value) override
    {
        // The vector table's window is readable but lies below RAM, so writes to it fail as they
        // would on flash.
        if (!mapped(address) || address < kRamLo)
        {
            return false;
        }
        memory[address] = value;
        return true;
    }
    int activeException() override { return active.empty() ? 0 : active.back(); }
    unsigned activeCount() override { return static_cast<unsigned>(active.size()); }
    // The return code calls this to end an exception. It must name the innermost one, and after
    // the pop activeException() gives the level returned to.
    void returned(int exception) override
    {
        EXPECT_EQ(activeException(), exception);
        active.pop_back();
    }

private:
    static bool mapped(uint32_t a)
    {
        return (a >= kRamLo && a < kRamHi) || (a >= kVtor && a < kVtor + 0x400u);
    }
};

// ---- Entry ------------------------------------------------------------------------------------------

struct EntryCase
{
    const char* name;
    uint32_t control;  // CONTROL before the entry (SPSEL, FPCA)
    bool handlerMode;  // an exception is active already
    uint32_t spOffset; // the used stack pointer is 0x20000800 (MSP) / 0x20000C00 (PSP) minus this
    bool stackAlign;
    uint32_t excReturn;
    // 0x20 is 8 core words. 0x68 is 26 words: those 8, S0 to S15, FPSCR and one reserved word.
    uint32_t frameBytes;
    // Equals frameBytes, plus 4 when a padding word realigns the stack.
    uint32_t frameAt; // where the frame begins, below the stack pointer's value
    bool realigned;   // bit 9 of the stacked xPSR
};

class Entry : public ::testing::TestWithParam<EntryCase>
{
};

TEST_P(Entry, StacksTheFrameAndStartsTheHandler)
{
    const EntryCase c = GetParam();
    FakeCore core;
    core.regs[CoreReg::Control] = c.control;
    // SPSEL counts in thread mode only; a handler always stacks on the MSP.
    const bool onPsp = !c.handlerMode && (c.control & vboard::arm::kControlSpsel) != 0;
    const CoreReg spReg = onPsp ? CoreReg::Psp : CoreReg::Msp;
    core.regs[spReg] -= c.spOffset;
    const uint32_t sp = core.regs[spReg];
    // Copied after the stack pointer is adjusted, so that the unused pointer can be compared with
    // its value at entry.
    const FakeCore before = core;

    const ExceptionOutcome o = vboard::arm::enterException(core, kTim4, c.handlerMode, c.stackAlign, kVtor);
    ASSERT_TRUE(o.completed);
    ASSERT_FALSE(o.fault);
    // For realigned_to_8, 0x200007FC - 0x24 = 0x200007D8, a multiple of 8; without the padding
    // word the frame would begin at 0x200007DC.
    const uint32_t frame = sp - c.frameAt;
    EXPECT_EQ(core.regs[spReg], frame);
    EXPECT_EQ(core.regs[onPsp ? CoreReg::Msp : CoreReg::Psp],
              before.regs.at(onPsp ? CoreReg::Msp : CoreReg::Psp));
    // In EXC_RETURN, a clear bit 4 means an extended frame, bit 3 a return to thread mode and bit
    // 2 a frame on the PSP. 0xFFFFFFED is therefore thread mode, PSP, with FPU state.
    EXPECT_EQ(core.regs[CoreReg::Lr], c.excReturn);
    EXPECT_EQ(core.regs[CoreReg::Pc], 0x08000501u);
    EXPECT_EQ(core.regs[CoreReg::Xpsr] & 0x1FFu, static_cast<uint32_t>(kTim4));
    // The handler starts on the MSP and without floating-point state of its own, whatever the
    // interrupted code used.
    EXPECT_EQ(core.regs[CoreReg::Control] & (vboard::arm::kControlSpsel | vboard::arm::kControlFpca), 0u);
    // The frame's order from its lowest address; the return address and xPSR follow at offsets 24
    // and 28.
    const CoreReg stacked[] = {CoreReg::R0, CoreReg::R1, CoreReg::R2, CoreReg::R3, CoreReg::R12, CoreReg::Lr};
    for (unsigned i = 0; i < 6; ++i)
    {
        EXPECT_EQ(core.memory[frame + 4 * i], before.regs.at(stacked[i])) << "word " << i;
    }
    EXPECT_EQ(core.memory[frame + 24], 0x08001234u);
    // Bit 9 records the padding word, the only way the return can know that it must skip 4 bytes
    // more.
    EXPECT_EQ(core.memory[frame + 28], 0x01000000u | (c.realigned ? vboard::arm::kXpsrAlign : 0u));
    if (c.frameBytes == vboard::arm::kExtendedFrameBytes)
    {
        for (unsigned i = 0; i < 16; ++i)
        {
            EXPECT_EQ(core.memory[frame + 0x20 + 4 * i], before.regs.at(fpReg(i))) << "S" << i;
        }
        EXPECT_EQ(core.memory[frame + 0x60], before.regs.at(CoreReg::Fpscr));
    }
    else
    {
        // Tests for presence, not value, since a word never written would read as 0 as well.
        EXPECT_EQ(core.memory.count(frame + 0x20), 0u) << "a basic frame is 8 words";
    }
}

constexpr uint32_t kSpsel = vboard::arm::kControlSpsel;
constexpr uint32_t kFpca = vboard::arm::kControlFpca;
INSTANTIATE_TEST_SUITE_P(
    Exceptions, Entry,
    ::testing::Values(
        EntryCase{"thread_msp", 0, false, 0, true, 0xFFFFFFF9u, 0x20, 0x20, false},
        EntryCase{"thread_psp", kSpsel, false, 0, true, 0xFFFFFFFDu, 0x20, 0x20, false},
        EntryCase{"handler_uses_msp", 0, true, 0, true, 0xFFFFFFF1u, 0x20, 0x20, false},
        EntryCase{"thread_psp_fpu", kSpsel | kFpca, false, 0, true, 0xFFFFFFEDu, 0x68, 0x68, false},
        EntryCase{"handler_fpu", kFpca, true, 0, true, 0xFFFFFFE1u, 0x68, 0x68, false},
        EntryCase{"realigned_to_8", 0, false, 4, true, 0xFFFFFFF9u, 0x20, 0x24, true},
        EntryCase{"fpu_realigned_to_8", kFpca, false, 4, true, 0xFFFFFFE9u, 0x68, 0x6C, true},
        EntryCase{"four_byte_alignment_kept", 0, false, 4, false, 0xFFFFFFF9u, 0x20, 0x20, false}),
    [](const ::testing::TestParamInfo<EntryCase>& i) { return std::string(i.param.name); });

TEST(Exceptions, EntryFaults)
{
    {
        FakeCore core; // the stack runs out of RAM: the first word that cannot be written is named
        // A frame of 0x20 bytes from 0x20000010 begins at 0x1FFFFFF0, below RAM, so its lowest
        // word already fails.
        core.regs[CoreReg::Msp] = kRamLo + 0x10u;
        const ExceptionOutcome o = vboard::arm::enterException(core, kTim4, false, true, kVtor);
        ASSERT_TRUE(o.fault);
        EXPECT_FALSE(o.completed);
        EXPECT_EQ(o.fault->what, "stacking failed (bus fault writing)");
        EXPECT_EQ(o.fault->address, kRamLo - 0x10u);
        EXPECT_EQ(core.regs[CoreReg::Msp], kRamLo + 0x10u) << "no frame, no new stack pointer";
    }
    {
        FakeCore core;
        // The handler's address with bit 0 clear, which would mean ARM state; the core runs Thumb
        // code only.
        core.memory[kVtor + 4u * kTim4] = 0x08000500u;
        const ExceptionOutcome o = vboard::arm::enterException(core, kTim4, false, true, kVtor);
        ASSERT_TRUE(o.fault);
        EXPECT_FALSE(o.completed);
        EXPECT_EQ(o.fault->what, "vector 46 is not a Thumb address");
    }
}

// ---- Return -----------------------------------------------------------------------------------------

struct ReturnCase
{
    const char* name;
    std::vector<int> active; // before the return, innermost last
    uint32_t excReturn;
    // Its Thumb bit must be set for the return to complete; its bit 9 adds 4 to spAfter.
    uint32_t stackedXpsr;
    const char* fault; // nullptr: completes
    uint32_t spAfter;  // offset from the frame of the used stack pointer afterwards
};

class Return : public ::testing::TestWithParam<ReturnCase>
{
};

TEST_P(Return, UnstacksWhatEntryStackedOrRefuses)
{
    const ReturnCase c = GetParam();
    FakeCore core;
    core.active = c.active;
    // The low digit selects the target: 1 is handler mode on the MSP, 9 thread mode on the MSP, D
    // thread mode on the PSP.
    const bool onPsp = (c.excReturn & 0xFu) == 0xDu;
    const bool fpFrame = (c.excReturn & 0x10u) == 0;
    const CoreReg spReg = onPsp ? CoreReg::Psp : CoreReg::Msp;
    const uint32_t frame = core.regs[spReg];
    // Each word carries its own index, so a restored register shows which word it came from. All
    // 26 are filled, even when a basic frame uses just the first 8.
    for (unsigned i = 0; i < 26; ++i)
    {
        core.memory[frame + 4 * i] = 0xA0000000u + i;
    }
    // Words 6 and 7 need real contents: the filler would give a meaningless return address and an
    // xPSR without the Thumb bit.
    core.memory[frame + 24] = 0x08002000u;
    core.memory[frame + 28] = c.stackedXpsr;
    core.regs[CoreReg::Pc] = c.excReturn & ~1u; // as the core leaves it: the branch target
    const ExceptionOutcome o = vboard::arm::returnFromException(core);
    if (c.fault != nullptr)
    {
        ASSERT_TRUE(o.fault);
        // The messages quote EXC_RETURN with bit 0 set although Pc holds it cleared, so the return
        // code has to put that bit back.
        EXPECT_NE(o.fault->what.find(c.fault), std::string::npos) << o.fault->what;
        return;
    }
    ASSERT_FALSE(o.fault) << o.fault->what;
    ASSERT_TRUE(o.completed);
    EXPECT_EQ(core.active.size(), c.active.size() - 1);
    // Pc comes back with bit 0 set, although the stacked address is even.
    EXPECT_EQ(core.regs[CoreReg::Pc], 0x08002001u);
    EXPECT_EQ(core.regs[CoreReg::R0], 0xA0000000u);
    EXPECT_EQ(core.regs[CoreReg::Lr], 0xA0000005u);
    EXPECT_EQ(core.regs[spReg], frame + c.spAfter);
    // The stacked xPSR holds exception number 0 here, so in to_handler the expected 15 has to come
    // from the exception still active.
    EXPECT_EQ(core.regs[CoreReg::Xpsr] & 0x1FFu, static_cast<uint32_t>(core.activeException()));
    EXPECT_EQ((core.regs[CoreReg::Control] & vboard::arm::kControlSpsel) != 0, onPsp);
    EXPECT_EQ((core.regs[CoreReg::Control] & vboard::arm::kControlFpca) != 0, fpFrame);
    if (fpFrame)
    {
        // S0 is word 8 of the frame (offset 0x20), S15 word 23 and FPSCR word 24.
        EXPECT_EQ(core.regs[fpReg(0)], 0xA0000008u);
        EXPECT_EQ(core.regs[fpReg(15)], 0xA0000017u);
        EXPECT_EQ(core.regs[CoreReg::Fpscr], 0xA0000018u);
    }
    else
    {
        EXPECT_EQ(core.regs[fpReg(0)], FakeCore().regs.at(fpReg(0))) << "a basic frame leaves the FPU alone";
    }
}

constexpr uint32_t kT = vboard::arm::kXpsrThumb;
// The refusals cover a malformed EXC_RETURN, one that contradicts the number of active exceptions,
// and a stacked xPSR without the Thumb bit. Their spAfter of 0 is not checked, as the test stops
// at the fault.
INSTANTIATE_TEST_SUITE_P(
    Exceptions, Return,
    ::testing::Values(
        ReturnCase{"to_thread_msp", {kSysTick}, 0xFFFFFFF9u, kT, nullptr, 0x20},
        ReturnCase{"to_thread_psp", {kSysTick}, 0xFFFFFFFDu, kT, nullptr, 0x20},
        ReturnCase{"to_handler", {kSysTick, kTim4}, 0xFFFFFFF1u, kT, nullptr, 0x20},
        ReturnCase{"to_thread_psp_fpu", {kSysTick}, 0xFFFFFFEDu, kT, nullptr, 0x68},
        ReturnCase{"to_handler_fpu", {kSysTick, kTim4}, 0xFFFFFFE1u, kT, nullptr, 0x68},
        ReturnCase{"realigned_frame", {kSysTick}, 0xFFFFFFF9u, kT | vboard::arm::kXpsrAlign, nullptr, 0x24},
        ReturnCase{"reserved_kind", {kSysTick}, 0xFFFFFFF5u, kT, "bad EXC_RETURN 0xFFFFFFF5", 0},
        ReturnCase{"not_an_exc_return", {kSysTick}, 0xEFFFFFF9u, kT, "bad EXC_RETURN 0xEFFFFFF9", 0},
        ReturnCase{"in_thread_mode", {}, 0xFFFFFFF9u, kT, "exception return 0xFFFFFFF9 in thread mode", 0},
        ReturnCase{"to_thread_with_nesting",
                   {kSysTick, kTim4},
                   0xFFFFFFF9u,
                   kT,
                   "returns to thread mode with exceptions active",
                   0},
        ReturnCase{"to_handler_without_nesting",
                   {kSysTick},
                   0xFFFFFFF1u,
                   kT,
                   "returns to handler mode with no exception active",
                   0},
        ReturnCase{"arm_state", {kSysTick}, 0xFFFFFFF9u, 0, "returns to ARM state", 0}),
    [](const ::testing::TestParamInfo<ReturnCase>& i) { return std::string(i.param.name); });

TEST(Exceptions, ReturnFromAFrameOutsideMemoryIsAnUnstackingFault)
{
    FakeCore core;
    core.active = {kSysTick};
    // The frame begins at 0x20000FF0: four words can be read, and the fifth, at 0x20001000, is the
    // first outside RAM.
    core.regs[CoreReg::Msp] = kRamHi - 0x10u;
    core.regs[CoreReg::Pc] = 0xFFFFFFF8u;
    const ExceptionOutcome o = vboard::arm::returnFromException(core);
    ASSERT_TRUE(o.fault);
    EXPECT_EQ(o.fault->what, "unstacking failed (bus fault reading)");
    EXPECT_EQ(o.fault->address, kRamHi);
}

// Entry and then return give back every register the frame holds, for each kind of frame.
TEST(Exceptions, EntryThenReturnRestoresTheInterruptedContext)
{
    for (uint32_t control : {0u, kSpsel, kFpca, kSpsel | kFpca})
    {
        // An offset of 4 forces the padding word: the MSP goes from 0x200007FC to 0x200007D8 on
        // entry, and the return must add 0x24 to get back.
        for (uint32_t misalign : {0u, 4u})
        {
            FakeCore core;
            core.regs[CoreReg::Control] = control;
            core.regs[CoreReg::Msp] -= misalign;
            core.regs[CoreReg::Psp] -= misalign;
            const FakeCore before = core;
            ASSERT_TRUE(vboard::arm::enterException(core, kTim4, false, true, kVtor).completed);
            // Without this the return would be refused as one in thread mode.
            core.active.push_back(kTim4);
            // The handler clobbers what the frame saves, and returns with the EXC_RETURN it got.
            for (CoreReg r : {CoreReg::R0, CoreReg::R1, CoreReg::R2, CoreReg::R3, CoreReg::R12})
            {
                // Lr is left alone because it holds the EXC_RETURN used below.
                core.regs[r] = 0xDEAD0000u;
            }
            // With a basic frame nothing would restore these registers, and the comparison at the
            // end would fail.
            if ((control & kFpca) != 0) // only an extended frame holds the FPU's caller-saved part
            {
                for (CoreReg r : {fpReg(0), fpReg(15), CoreReg::Fpscr})
                {
                    core.regs[r] = 0xDEAD0000u;
                }
            }
            core.regs[CoreReg::Pc] = core.regs[CoreReg::Lr] & ~1u;
            const ExceptionOutcome o = vboard::arm::returnFromException(core);
            ASSERT_TRUE(o.completed);
            ASSERT_FALSE(o.fault) << o.fault->what;
            for (const auto& r : before.regs)
            {
                // Pc alone may differ, by its Thumb bit: 0x08001234 comes back as 0x08001235.
                // Since xPSR must match exactly, the realignment mark in the stacked copy must not
                // survive the return.
                const uint32_t want = r.first == CoreReg::Pc ? r.second | 1u : r.second;
                EXPECT_EQ(core.regs[r.first], want) << "register " << static_cast<int>(r.first) << " control "
                                                    << control << " misalign " << misalign;
            }
        }
    }
}
} // namespace
