// Memory as the graphics bus masters (LTDC scan-out, DMA2D) see it.
#pragma once

#include "clocks.hpp"
#include "vboard/chip.hpp"
#include "vboard/core.hpp"

#include <cstdint>

namespace vboard
{
namespace gfxbus
{
inline bool inSdram(uint32_t address)
{
    return chip::kSdram.contains(address);
}

// Host pointer for [address, address + length), or nullptr (busMemory has reported it; a range to
// be written is also refused in flash and read-only memory). A range in SDRAM while the memory
// controller has not brought the SDRAM up is reported as well, and served.
inline uint8_t* range(uint32_t address, uint32_t length, const char* who, bool write = false)
{
    if (inSdram(address) && !gfxclock::sdramUsable())
    {
        diag(who, "SDRAM used before its initialisation sequence (address 0x%08X)", address);
    }
    return busMemory(address, length, who, write);
}
} // namespace gfxbus
} // namespace vboard
