// Semihosting (BKPT 0xAB): console output, the clock and the exit of a test image.
#include "machine_impl.hpp"

#include <cstdio>

namespace vboard::arm
{
namespace
{
// Semihosting operations.
constexpr uint32_t kSysWritec = 0x03, kSysWrite0 = 0x04, kSysWrite = 0x05, kSysClock = 0x10, kSysTime = 0x11,
                   kSysErrno = 0x13, kSysExit = 0x18, kSysExitExtended = 0x20;
constexpr uint32_t kAdpApplicationExit = 0x20026;
} // namespace

// The operation number comes in R0 and its argument in R1, and the result goes back in R0,
// overwriting the operation number.
void Machine::Impl::semihosting()
{
    const uint32_t op = rd(UC_ARM_REG_R0);
    const uint32_t arg = rd(UC_ARM_REG_R1);
    uint32_t result = 0;
    switch (op)
    {
    case kSysWritec:
    {
        uint8_t c = 0;
        m.readMemory(arg, &c, 1);
        std::fputc(c, stdout);
        break;
    }
    case kSysWrite0:
        for (uint32_t a = arg;; ++a)
        {
            uint8_t c = 0;
            // Ends at the terminating zero or at the first unreadable byte, so a string running
            // off mapped memory cannot loop on.
            if (!m.readMemory(a, &c, 1) || c == 0)
            {
                break;
            }
            std::fputc(c, stdout);
        }
        break;
    case kSysWrite:
    {
        // R1 points to three words: handle, buffer address and length. Handle 2 goes to stderr and
        // any other to stdout.
        const uint32_t handle = word(arg);
        const uint32_t buffer = word(arg + 4);
        const uint32_t length = word(arg + 8);
        std::FILE* out = handle == 2 ? stderr : stdout;
        uint32_t written = 0;
        for (; written < length; ++written)
        {
            uint8_t c = 0;
            if (!m.readMemory(buffer + written, &c, 1))
            {
                break;
            }
            std::fputc(c, out);
        }
        // If the seventh of 10 bytes cannot be read, 6 are written and the result is 4.
        result = length - written; // bytes not written
        break;
    }
    case kSysClock:
        // Hundredths of a second of virtual time: 1234 ms gives 123.
        result = static_cast<uint32_t>(nowMs() / 10u);
        break;
    case kSysTime:
        result = static_cast<uint32_t>(nowMs() / 1000u);
        break;
    case kSysErrno:
        result = 0;
        break;
    case kSysExit:
    case kSysExitExtended:
    {
        uint32_t reason = arg;
        uint32_t code = 0;
        // The extended call points to a block with reason and code; the plain one carries the
        // reason itself in R1, so its code stays 0.
        if (op == kSysExitExtended)
        {
            reason = word(arg);
            code = word(arg + 4);
        }
        std::fflush(stdout);
        // A normal application exit passes on the low 8 bits of the code, so 259 becomes 3; any
        // other reason ends with 1.
        endRun(reason == kAdpApplicationExit ? static_cast<int>(code & 0xFFu) : 1);
    }
    default:
        result = 0xFFFFFFFFu;
        break;
    }
    wr(UC_ARM_REG_R0, result);
}
} // namespace vboard::arm
