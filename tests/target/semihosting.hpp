// ARM semihosting for the test images: a BKPT 0xAB with the operation in r0 and its argument in
// r1, answered by the emulator (or a debugger). Output goes to the host's standard output; exit
// ends the run with a status.
#pragma once

#include <stdint.h>

namespace semihosting
{
enum Operation : uint32_t
{
    kWriteC = 0x03,       // r1: address of one character
    kWrite0 = 0x04,       // r1: address of a NUL-terminated text
    kExit = 0x18,         // r1: the reason code itself (32-bit form)
    kExitExtended = 0x20, // r1: address of {reason, status}
};
constexpr uint32_t kApplicationExit = 0x20026; // ADP_Stopped_ApplicationExit

inline uint32_t call(uint32_t operation, const void* argument)
{
    register uint32_t r0 __asm__("r0") = operation;
    register const void* r1 __asm__("r1") = argument;
    __asm__ volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}

inline void writeC(char c)
{
    call(kWriteC, &c);
}

inline void write0(const char* text)
{
    call(kWrite0, text);
}

[[noreturn]] inline void exit(int status)
{
    if (status == 0)
    {
        call(kExit, reinterpret_cast<const void*>(static_cast<uintptr_t>(kApplicationExit)));
    }
    else
    {
        const uint32_t block[2] = {kApplicationExit, static_cast<uint32_t>(status)};
        call(kExitExtended, block);
    }
    for (;;)
    {
    }
}
} // namespace semihosting
