/*
 * Does the register and stack work of Cortex-M exception entry and return on a core reached
 * through ExceptionCore. Entry pushes a frame, switches to handler mode and loads the PC from the
 * vector table; return checks the EXC_RETURN value found in the PC, picks the stack it names and
 * pops the frame. Both go through Frame, which holds a bus fault until a group of accesses is
 * done. The two functions must agree on the frame layout, on EXC_RETURN bit 4 and on the alignment
 * bit in the stacked xPSR.
 */
#include "vboard/arm/exceptions.hpp"

#include <cinttypes>
#include <cstdio>

namespace vboard::arm
{
namespace
{
// Bits 26:25 and 15:10, the IT state: a handler that inherited them would run its first
// instructions conditionally.
constexpr uint32_t kXpsrIt = 0x0600FC00u;

// Memory accesses of one entry or return: they all happen, and the first bus fault is the one
// reported.
class Frame
{
public:
    explicit Frame(ExceptionCore& core) : core_(core) {}

    // A failed read gives 0 and shows only in fault(), so callers must look there before relying
    // on the value.
    uint32_t word(uint32_t address)
    {
        uint32_t v = 0;
        if (!core_.readWord(address, v))
        {
            note("bus fault reading", address);
        }
        return v;
    }
    void putWord(uint32_t address, uint32_t v)
    {
        if (!core_.writeWord(address, v))
        {
            note("bus fault writing", address);
        }
    }
    std::optional<ExceptionFault>& fault() { return fault_; }

private:
    void note(const char* what, uint32_t address)
    {
        if (!fault_)
        {
            fault_ = ExceptionFault{what, true, address};
        }
    }

    ExceptionCore& core_;
    std::optional<ExceptionFault> fault_;
};

ExceptionOutcome plain(std::string what)
{
    return ExceptionOutcome{false, ExceptionFault{std::move(what), false, 0}};
}

ExceptionOutcome failed(const ExceptionFault& f)
{
    return ExceptionOutcome{false, f};
}

// Takes the fault by value to prefix its text while the bus flag and address survive: "stacking
// failed (bus fault writing)".
ExceptionOutcome wrapped(const char* stage, ExceptionFault f)
{
    f.what = std::string(stage) + " (" + f.what + ")";
    return failed(f);
}
} // namespace

ExceptionOutcome enterException(ExceptionCore& core, int e, bool handlerMode, bool stackAlign, uint32_t vtor)
{
    Frame mem(core);
    const uint32_t control = core.reg(CoreReg::Control);
    const uint32_t xpsr = core.reg(CoreReg::Xpsr);
    const uint32_t returnAddress = core.reg(CoreReg::Pc) & ~1u;
    const bool onPsp = !handlerMode && (control & kControlSpsel) != 0;
    const bool fpFrame = (control & kControlFpca) != 0;
    const uint32_t sp = core.reg(onPsp ? CoreReg::Psp : CoreReg::Msp);
    const uint32_t frameSize = fpFrame ? kExtendedFrameBytes : kBasicFrameBytes;
    const bool realign = stackAlign && (sp & 4u) != 0;
    // With stackAlign, a 32-byte frame and sp 0x20001004, sp - 0x20 is 0x20000FE4 and rounds down
    // to 0x20000FE0. The 4 skipped bytes are remembered through realign in the stacked xPSR.
    const uint32_t frame = (sp - frameSize) & (stackAlign ? ~7u : ~3u);

    // The return path reads these words back by position: 0 to 5 are registers, 6 is the return
    // address, 7 the xPSR.
    const uint32_t basic[8] = {core.reg(CoreReg::R0),  core.reg(CoreReg::R1),
                               core.reg(CoreReg::R2),  core.reg(CoreReg::R3),
                               core.reg(CoreReg::R12), core.reg(CoreReg::Lr),
                               returnAddress,          (xpsr & ~kXpsrAlign) | (realign ? kXpsrAlign : 0u)};
    for (unsigned i = 0; i < 8; ++i)
    {
        mem.putWord(frame + 4 * i, basic[i]);
    }
    if (fpFrame)
    {
        for (unsigned i = 0; i < 16; ++i)
        {
            mem.putWord(frame + 0x20 + 4 * i, core.reg(fpReg(i)));
        }
        mem.putWord(frame + 0x60, core.reg(CoreReg::Fpscr));
        mem.putWord(frame + 0x64, 0);
    }
    // No core register has changed yet, so a stacking fault leaves SP, LR and PC as they were.
    if (mem.fault())
    {
        return wrapped("stacking failed", *mem.fault());
    }
    core.setReg(onPsp ? CoreReg::Psp : CoreReg::Msp, frame);

    uint32_t excReturn = handlerMode ? 0xFFFFFFF1u : (onPsp ? 0xFFFFFFFDu : 0xFFFFFFF9u);
    if (fpFrame)
    {
        // Bit 4 clear marks the extended frame: 0xFFFFFFFD becomes 0xFFFFFFED.
        excReturn &= ~0x10u;
    }
    // Handler mode runs on the main stack with no FPU context of its own yet.
    core.setReg(CoreReg::Control, control & ~(kControlSpsel | kControlFpca));
    core.setReg(CoreReg::Lr, excReturn);
    core.setReg(CoreReg::Xpsr,
                (xpsr & ~(kXpsrIpsr | kXpsrIt | kXpsrAlign)) | kXpsrThumb | static_cast<uint32_t>(e));
    // Exception 15 with vtor 0x08000000 reads 0x0800003C. A fault here comes after SP, LR and xPSR
    // have already changed.
    const uint32_t vector = mem.word((vtor & 0xFFFFFF80u) + 4u * static_cast<uint32_t>(e));
    if (mem.fault())
    {
        return failed(*mem.fault());
    }
    if ((vector & 1u) == 0)
    {
        return plain("vector " + std::to_string(e) + " is not a Thumb address");
    }
    core.setReg(CoreReg::Pc, vector); // bit 0 keeps Unicorn's Thumb state
    return ExceptionOutcome{true, std::nullopt};
}

ExceptionOutcome returnFromException(ExceptionCore& core)
{
    Frame mem(core);
    // The valid kinds are odd, so bit 0 is put back in case the PC was read without it.
    const uint32_t excReturn = core.reg(CoreReg::Pc) | 1u;
    const uint32_t kind = excReturn & 0xFu;
    // The mask leaves bit 4 free, so both 0xFFFFFFFD and 0xFFFFFFED pass.
    const bool valid = (excReturn & 0xFFFFFFE0u) == 0xFFFFFFE0u && (kind == 1u || kind == 9u || kind == 0xDu);
    const int e = core.activeException();
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08" PRIX32, excReturn);
    if (!valid)
    {
        return plain(std::string("usage fault: bad EXC_RETURN ") + hex);
    }
    if (e == 0)
    {
        return plain(std::string("usage fault: exception return ") + hex + " in thread mode");
    }
    // Must come before activeCount() and activeException() are read below: they have to describe
    // what remains once e is gone.
    core.returned(e);
    const bool toThread = kind != 1u;
    // With one exception still active only kind 1 fits; with none, only 9 or 0xD.
    if (toThread != (core.activeCount() == 0))
    {
        return plain(std::string("usage fault: EXC_RETURN ") + hex +
                     (toThread ? " returns to thread mode with exceptions active"
                               : " returns to handler mode with no exception active"));
    }
    const bool onPsp = kind == 0xDu;
    const bool fpFrame = (excReturn & 0x10u) == 0;
    const uint32_t xpsrNow = core.reg(CoreReg::Xpsr);
    const int resumed = core.activeException();
    // Mode first, then the stack that mode selects.
    core.setReg(CoreReg::Xpsr, (xpsrNow & ~kXpsrIpsr) | static_cast<uint32_t>(resumed));
    uint32_t control = core.reg(CoreReg::Control);
    control = onPsp ? (control | kControlSpsel) : (control & ~kControlSpsel);
    control = fpFrame ? (control | kControlFpca) : (control & ~kControlFpca);
    core.setReg(CoreReg::Control, control);
    const uint32_t frame = core.reg(onPsp ? CoreReg::Psp : CoreReg::Msp);
    uint32_t f[8];
    for (unsigned i = 0; i < 8; ++i)
    {
        f[i] = mem.word(frame + 4 * i);
    }
    // R0 to R3, R12, LR and the stack pointer are still untouched here, but the mode and CONTROL
    // have already switched.
    if (mem.fault())
    {
        return wrapped("unstacking failed", *mem.fault());
    }
    const CoreReg regs[6] = {CoreReg::R0, CoreReg::R1, CoreReg::R2, CoreReg::R3, CoreReg::R12, CoreReg::Lr};
    for (unsigned i = 0; i < 6; ++i)
    {
        core.setReg(regs[i], f[i]);
    }
    uint32_t sp = frame + (fpFrame ? kExtendedFrameBytes : kBasicFrameBytes);
    if (fpFrame)
    {
        for (unsigned i = 0; i < 16; ++i)
        {
            core.setReg(fpReg(i), mem.word(frame + 0x20 + 4 * i));
        }
        core.setReg(CoreReg::Fpscr, mem.word(frame + 0x60));
    }
    // Undoes the rounding at entry: frame 0x20000FE0 plus 0x20 is 0x20001000, and the 4 gives back
    // 0x20001004.
    if ((f[7] & kXpsrAlign) != 0)
    {
        sp |= 4u;
    }
    core.setReg(onPsp ? CoreReg::Psp : CoreReg::Msp, sp);
    // A bus fault from the FPU words is reported in preference to this usage fault.
    if ((f[7] & kXpsrThumb) == 0)
    {
        return mem.fault() ? failed(*mem.fault())
                           : plain("usage fault: the stacked xPSR returns to ARM state (T bit clear)");
    }
    // The exception number comes from the core's active exception, not from the frame. The stacked
    // IT bits are kept, so an interrupted IT block carries on.
    core.setReg(CoreReg::Xpsr, (f[7] & ~(kXpsrIpsr | kXpsrAlign)) | static_cast<uint32_t>(resumed));
    core.setReg(CoreReg::Pc, f[6] | 1u);        // bit 0 keeps Unicorn's Thumb state
    return ExceptionOutcome{true, mem.fault()}; // a fault here: the FPU part of the frame
}
} // namespace vboard::arm
