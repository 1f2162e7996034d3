// Shared by the DMA2D and LTDC fuzz targets: bus addresses worth trying for a bus master. Host code;
// the targets are linked without PIE, so the static tables here have 32-bit addresses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "FuzzInput.hpp"

namespace twfuzz
{
constexpr uint32_t kSdramBase = 0xD0000000U;
constexpr uint32_t kSdramSize = 16U * 1024U * 1024U;

// A read-only table (the firmware's flash images and glyphs are such tables on the host).
extern const uint8_t kReadOnlyTable[4096];

// A block of the host's heap (below 4 GiB in these executables, linked without PIE), filled with a
// pattern: no bus master may ever write it.
constexpr size_t kHeapCanarySize = 16384;
inline uint8_t* heapCanary()
{
    static uint8_t* block = nullptr;
    if (block == nullptr)
    {
        block = new uint8_t[kHeapCanarySize];
        for (size_t i = 0; i < kHeapCanarySize; ++i)
        {
            block[i] = static_cast<uint8_t>(i * 7 + 3);
        }
    }
    return block;
}
inline bool heapCanaryIntact()
{
    const uint8_t* block = heapCanary();
    for (size_t i = 0; i < kHeapCanarySize; ++i)
    {
        if (block[i] != static_cast<uint8_t>(i * 7 + 3))
        {
            return false;
        }
    }
    return true;
}

inline uint32_t hostAddress(const void* p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// An address for reading (source, CLUT, frame buffer) or, with write, for writing. Writes aim at
// SDRAM, unmapped addresses, a read-only table and the heap canary, never at arbitrary host memory
// (the executable's own data, which the firmware's variables share with the models').
inline uint32_t busAddress(FuzzInput& in, bool write)
{
    switch (in.below(write ? 7 : 9))
    {
    case 6:
        return hostAddress(heapCanary()) + (in.u16() % kHeapCanarySize); // the host's heap
    case 0:
        return kSdramBase + (in.u32() % kSdramSize); // anywhere in SDRAM, any alignment
    case 1:
        return kSdramBase + kSdramSize - (in.u16() % 8192); // running off the end of SDRAM
    case 2:
        return kSdramBase - (in.u16() % 4096); // running into SDRAM from below
    case 3:
        return hostAddress(kReadOnlyTable) + (in.u16() % 4096); // read-only host memory
    case 4:
    {
        // Not host memory: null, the chip's flash, SRAM, peripherals, the core's registers, the top.
        static const uint32_t unmapped[] = {0x00000000U, 0x00000010U, 0x08000000U, 0x20000000U,
                                            0x40016800U, 0xE000E000U, 0xFFFFFFF0U, 0x00010000U};
        return unmapped[in.below(8)] + (in.u8() & 0x3C);
    }
    case 5:
        return kSdramBase + (in.u16() % 0x10000) * 4; // aligned, low in SDRAM (the frame buffers)
    default:
        return in.u32(); // reads only: any address at all
    }
}
} // namespace twfuzz
