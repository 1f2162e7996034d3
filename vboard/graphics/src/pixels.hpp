// Pixel arithmetic shared by the LTDC and DMA2D models: unpacking of the chip's colour formats to
// 8-bit ARGB, packing of the output formats, and the division by 255 both controllers approximate.
//
// Rounding, chosen once for both models: every "x / 255" of the reference manual's formulas is
// rounded to nearest (div255); expansions replicate the top bits (5 bits: v << 3 | v >> 2, 6 bits:
// v << 2 | v >> 4, 4 bits: v x 17); packing to fewer bits truncates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vboard
{
namespace pixels
{
// Swaps the first and third byte of count 3-byte pixels: the frame buffer's blue, green, red to red,
// green, blue and back. src and out may be the same.
void swapRedBlue(const uint8_t* src, uint8_t* out, size_t count);

// One unpacked pixel.
struct Argb
{
    uint8_t a, r, g, b;
};

// round(x / 255) for 0 <= x <= 65535, without a division.
inline uint32_t div255(uint32_t x)
{
    x += 128U;
    return (x + (x >> 8U)) >> 8U;
}

inline uint8_t expand5(uint32_t v)
{
    return static_cast<uint8_t>((v << 3U) | (v >> 2U));
}
inline uint8_t expand6(uint32_t v)
{
    return static_cast<uint8_t>((v << 2U) | (v >> 4U));
}
inline uint8_t expand4(uint32_t v)
{
    return static_cast<uint8_t>(v * 17U);
}

inline uint32_t readLE(const uint8_t* p, unsigned bytes)
{
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i)
    {
        v |= static_cast<uint32_t>(p[i]) << (8U * i);
    }
    return v;
}

inline void writeLE(uint8_t* p, uint32_t v, unsigned bytes)
{
    for (unsigned i = 0; i < bytes; ++i)
    {
        p[i] = static_cast<uint8_t>(v >> (8U * i));
    }
}

// Colour formats with the codes the two controllers share for them (LTDC PFCR, DMA2D CM fields for
// the direct-colour formats).
enum Format : uint32_t
{
    ARGB8888 = 0,
    RGB888 = 1,
    RGB565 = 2,
    ARGB1555 = 3,
    ARGB4444 = 4,
};

// Bytes per pixel of a direct-colour format (0 for anything else).
inline unsigned bytesPerPixel(uint32_t format)
{
    switch (format)
    {
    case ARGB8888:
        return 4;
    case RGB888:
        return 3;
    case RGB565:
    case ARGB1555:
    case ARGB4444:
        return 2;
    default:
        return 0;
    }
}

// Unpacks count pixels of a direct-colour format (bytesPerPixel(format) != 0).
inline void unpackRow(uint32_t format, const uint8_t* src, unsigned count, Argb* out)
{
    switch (format)
    {
    case ARGB8888:
        for (unsigned i = 0; i < count; ++i, src += 4)
        {
            out[i] = Argb{src[3], src[2], src[1], src[0]};
        }
        break;
    case RGB888:
        for (unsigned i = 0; i < count; ++i, src += 3)
        {
            out[i] = Argb{255, src[2], src[1], src[0]};
        }
        break;
    case RGB565:
        for (unsigned i = 0; i < count; ++i, src += 2)
        {
            const uint32_t v = readLE(src, 2);
            out[i] = Argb{255, expand5(v >> 11U), expand6((v >> 5U) & 0x3FU), expand5(v & 0x1FU)};
        }
        break;
    case ARGB1555:
        for (unsigned i = 0; i < count; ++i, src += 2)
        {
            const uint32_t v = readLE(src, 2);
            out[i] = Argb{static_cast<uint8_t>((v & 0x8000U) != 0 ? 255 : 0), expand5((v >> 10U) & 0x1FU),
                          expand5((v >> 5U) & 0x1FU), expand5(v & 0x1FU)};
        }
        break;
    case ARGB4444:
        for (unsigned i = 0; i < count; ++i, src += 2)
        {
            const uint32_t v = readLE(src, 2);
            out[i] = Argb{expand4(v >> 12U), expand4((v >> 8U) & 0xFU), expand4((v >> 4U) & 0xFU),
                          expand4(v & 0xFU)};
        }
        break;
    default:
        std::memset(static_cast<void*>(out), 0, sizeof(Argb) * count);
        break;
    }
}

// Packs one pixel to a direct-colour format (truncating).
inline uint32_t pack(uint32_t format, Argb p)
{
    switch (format)
    {
    case ARGB8888:
        return (uint32_t{p.a} << 24U) | (uint32_t{p.r} << 16U) | (uint32_t{p.g} << 8U) | p.b;
    case RGB888:
        return (uint32_t{p.r} << 16U) | (uint32_t{p.g} << 8U) | p.b;
    case RGB565:
        return (uint32_t{p.r} >> 3U << 11U) | (uint32_t{p.g} >> 2U << 5U) | (uint32_t{p.b} >> 3U);
    case ARGB1555:
        return (uint32_t{p.a} >> 7U << 15U) | (uint32_t{p.r} >> 3U << 10U) | (uint32_t{p.g} >> 3U << 5U) |
               (uint32_t{p.b} >> 3U);
    case ARGB4444:
        return (uint32_t{p.a} >> 4U << 12U) | (uint32_t{p.r} >> 4U << 8U) | (uint32_t{p.g} >> 4U << 4U) |
               (uint32_t{p.b} >> 4U);
    default:
        return 0;
    }
}

// Packs count pixels; the format is chosen once per row.
inline void packRow(uint32_t format, const Argb* in, unsigned count, uint8_t* dst)
{
    switch (format)
    {
    case ARGB8888:
        for (unsigned i = 0; i < count; ++i, dst += 4)
        {
            dst[0] = in[i].b;
            dst[1] = in[i].g;
            dst[2] = in[i].r;
            dst[3] = in[i].a;
        }
        break;
    case RGB888:
        for (unsigned i = 0; i < count; ++i, dst += 3)
        {
            dst[0] = in[i].b;
            dst[1] = in[i].g;
            dst[2] = in[i].r;
        }
        break;
    case RGB565:
    case ARGB1555:
    case ARGB4444:
        for (unsigned i = 0; i < count; ++i, dst += 2)
        {
            writeLE(dst, pack(format, in[i]), 2);
        }
        break;
    default:
        break;
    }
}
} // namespace pixels
} // namespace vboard
