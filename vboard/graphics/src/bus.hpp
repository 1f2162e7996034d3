// Memory as the graphics bus masters (LTDC scan-out, DMA2D) see it.
#pragma once

#include "clocks.hpp"
#include "vboard/core.hpp"

#include <cstdint>

namespace vboard
{
namespace gfxbus
{
constexpr uint32_t SDRAM_BASE = 0xD0000000U;
constexpr uint32_t SDRAM_SIZE = 16U * 1024U * 1024U;

inline bool inSdram(uint32_t address)
{
    return address >= SDRAM_BASE && address - SDRAM_BASE < SDRAM_SIZE;
}

// SDRAM used while the memory controller has not brought it up is reported, and served.
inline void checkSdramUp(uint32_t address, const char* who)
{
    if (inSdram(address) && !gfxclock::sdramUsable())
    {
        diag(who, "SDRAM used before its initialisation sequence (address 0x%08X)", address);
    }
}

// Host pointer for [address, address + length), or nullptr (busMemory has reported it).
inline uint8_t* range(uint32_t address, uint32_t length, const char* who)
{
    checkSdramUp(address, who);
    return busMemory(address, length, who);
}

// A range a bus master writes: as range(), and nullptr (reported) for flash and read-only memory.
inline uint8_t* writableRange(uint32_t address, uint32_t length, const char* who)
{
    checkSdramUp(address, who);
    return busMemoryForWrite(address, length, who);
}
} // namespace gfxbus
} // namespace vboard
