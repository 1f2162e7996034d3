// Exception entry and return of an ARMv7-M core with the FPU (Cortex-M4F): the stacked frames
// (basic, 8 words; extended, 26 words with S0-S15 and FPSCR), the 8-byte realignment that
// CCR.STKALIGN asks for, EXC_RETURN and the checks the architecture makes on it. Written over a
// small register-and-memory interface, so it runs on Unicorn and on a test's fake core alike.
// Lazy FPU state preservation is done eagerly: the frame holds what the lazy one would once touched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vboard::arm
{
// The registers exception entry and return read and write.
enum class CoreReg
{
    R0,
    R1,
    R2,
    R3,
    R12,
    Lr,
    Pc,
    Xpsr,
    Msp,
    Psp,
    Control,
    Fpscr,
    S0 // S0..S15 are S0 + i (see fpReg)
};
constexpr CoreReg fpReg(unsigned i)
{
    return static_cast<CoreReg>(static_cast<int>(CoreReg::S0) + static_cast<int>(i));
}

// What entry and return need of a core: its registers, its memory as the core's data bus sees it,
// and the exception model's bookkeeping of active exceptions.
class ExceptionCore
{
public:
    virtual ~ExceptionCore() = default;
    virtual uint32_t reg(CoreReg r) = 0;
    virtual void setReg(CoreReg r, uint32_t value) = 0;
    // False where the access is a bus fault.
    virtual bool readWord(uint32_t address, uint32_t& value) = 0;
    virtual bool writeWord(uint32_t address, uint32_t value) = 0;
    // Innermost active exception (0 in thread mode), how many are active, and the return from one.
    virtual int activeException() = 0;
    virtual unsigned activeCount() = 0;
    virtual void returned(int exception) = 0;
};

// A fault found on the way (the run ends with it).
struct ExceptionFault
{
    std::string what;
    bool hasAddress = false;
    uint32_t address = 0;
};
// completed: the new context's PC is in place (its cycles are spent), which a fault in the FPU part
// of a returned frame does not prevent.
struct ExceptionOutcome
{
    bool completed = false;
    std::optional<ExceptionFault> fault;
};

constexpr uint32_t kXpsrThumb = 1u << 24;
constexpr uint32_t kXpsrAlign = 1u << 9;
constexpr uint32_t kXpsrIpsr = 0x1FFu;
constexpr uint32_t kControlSpsel = 1u << 1;
constexpr uint32_t kControlFpca = 1u << 2;
constexpr uint32_t kBasicFrameBytes = 0x20u;
constexpr uint32_t kExtendedFrameBytes = 0x68u;

// Stacks the frame of what runs now and starts the handler of exception e from the vector table at
// vtor. handlerMode: an exception is active already; stackAlign: CCR.STKALIGN. The caller does the
// exception model's bookkeeping of the entry when it completed.
ExceptionOutcome enterException(ExceptionCore& core, int e, bool handlerMode, bool stackAlign, uint32_t vtor);
// The return that writing EXC_RETURN (now in the PC) asks for: the active exception returns and
// the frame is unstacked.
ExceptionOutcome returnFromException(ExceptionCore& core);
} // namespace vboard::arm
