// Shared by the DMA2D and LTDC fuzz targets: bus addresses worth trying for a bus master. Host code;
// the targets are linked without PIE, so the static tables here have 32-bit addresses.
#pragma once

#include <cstdint>

#include "FuzzInput.hpp"

namespace twfuzz
{
constexpr uint32_t kSdramBase = 0xD0000000U;
constexpr uint32_t kSdramSize = 16U * 1024U * 1024U;

// A read-only table (the firmware's flash images and glyphs are such tables on the host).
extern const uint8_t kReadOnlyTable[4096];

inline uint32_t hostAddress(const void* p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// An address for reading (source, CLUT, frame buffer) or, with write, for writing. Writes are
// never aimed at arbitrary host memory: there they would corrupt the process itself, which the
// bus cannot tell from memory it may use.
inline uint32_t busAddress(FuzzInput& in, bool write)
{
    switch (in.below(write ? 6 : 8))
    {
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
