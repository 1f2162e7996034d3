// Memory as the graphics bus masters (LTDC scan-out, DMA2D) see it.
#pragma once

#include "clocks.hpp"
#include "vboard/core.hpp"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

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

// Host pointer for [address, address + length), or nullptr (busMemory has reported it). A range in
// SDRAM while the memory controller has not brought the SDRAM up is reported as well, and served.
inline uint8_t* range(uint32_t address, uint32_t length, const char* who)
{
    if (inSdram(address) && !gfxclock::sdramUsable())
    {
        diag(who, "SDRAM used before its initialisation sequence (address 0x%08X)", address);
    }
    return busMemory(address, length, who);
}

// Whether host memory [p, p + length) may be written: the process map, re-read when a range is not
// known yet (read-only segments hold what is flash on the board: code and constant tables).
inline bool hostWritable(const uint8_t* p, uint32_t length)
{
    static std::vector<std::pair<uint64_t, uint64_t>> writable;
    const uint64_t lo = reinterpret_cast<uintptr_t>(p);
    const uint64_t hi = lo + (length == 0 ? 1 : length);
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        uint64_t at = lo;
        bool progress = true;
        while (at < hi && progress)
        {
            progress = false;
            for (const auto& r : writable)
            {
                if (r.first <= at && at < r.second)
                {
                    at = r.second;
                    progress = true;
                }
            }
        }
        if (at >= hi)
        {
            return true;
        }
        writable.clear();
        std::ifstream maps("/proc/self/maps");
        std::string line;
        while (std::getline(maps, line))
        {
            uint64_t a = 0;
            uint64_t b = 0;
            char perms[5] = {};
            if (std::sscanf(line.c_str(), "%" SCNx64 "-%" SCNx64 " %4s", &a, &b, perms) == 3 &&
                perms[1] == 'w')
            {
                writable.emplace_back(a, b);
            }
        }
    }
    return false;
}

// A range a bus master writes: as range(), and nullptr (reported) when it is flash (the board's
// flash at 0x08000000 and its alias at 0, or what holds the image's code and constants on the host).
// The DMA2D's AHB master gets an error response for such a write, which it reports as a transfer
// error.
inline uint8_t* writableRange(uint32_t address, uint32_t length, const char* who)
{
    const uint64_t end = uint64_t{address} + length;
    const bool flash = (address >= 0x08000000U && address < 0x08200000U) || end <= 0x00200000U;
    if (flash)
    {
        diag(who, "write to flash at 0x%08X + %u", address, length);
        return nullptr;
    }
    uint8_t* p = range(address, length, who);
    if (p != nullptr && !inSdram(address) && !hostWritable(p, length))
    {
        diag(who, "write to read-only memory at 0x%08X + %u", address, length);
        return nullptr;
    }
    return p;
}
} // namespace gfxbus
} // namespace vboard
