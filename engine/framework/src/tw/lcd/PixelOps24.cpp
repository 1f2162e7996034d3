/*
 * Fills, copies and blends rows of three-byte pixels stored blue, green, red. Dispatchers such as
 * fill, copyRgb888 and blitArgb8888 choose a loop by alpha, and blendGlyph chooses by bits per
 * pixel. The faster loops let a routine from the wide namespace do a leading part and report how
 * much it did, then finish the rest in words, pixels or bytes. The Plain functions spell out the
 * same arithmetic one byte at a time, so a change to rounding has to be made in both. Weights are
 * scaled to 2^8, 2^16 or 2^24, depending on how many 8-bit factors they multiply.
 */
#include "PixelOps24.hpp"
#include "PixelOps24Wide.hpp"

#include <cstdint>
#include <cstring>

#if defined(__ARM_FEATURE_DSP)
#include "cmsis_simd.h"
#endif

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the word-wide loops assume little-endian memory");

namespace tw
{
namespace pixel24
{
namespace
{

// Keeps bytes 0 and 2 of a word, leaving an empty byte above each so that a product with a weight
// of up to 256 fits its 16-bit lane.
const uint32 LANES = 0x00FF00FFu;

// Goes through memcpy because source rows may start at any address; a plain uint32 access there
// would break the alignment and aliasing rules.
inline uint32 load32(const uint8* p)
{
    uint32 w;
    std::memcpy(&w, p, 4);
    return w;
}

inline void store32(uint8* p, uint32 w)
{
    std::memcpy(p, &w, 4);
}

// Bytes 0 and 2, and bytes 1 and 3, of a word as two 16-bit lanes: one instruction each with the
// Cortex-M4's DSP extension.
#if defined(__ARM_FEATURE_DSP)
inline uint32 lanes02(uint32 w)
{
    return __UXTB16(w);
}
inline uint32 lanes13(uint32 w)
{
    return __UXTB16_RORn(w, 8);
}
#else
inline uint32 lanes02(uint32 w)
{
    return w & LANES;
}
inline uint32 lanes13(uint32 w)
{
    return (w >> 8) & LANES;
}
#endif

inline bool aligned4(const uint8* p)
{
    return (reinterpret_cast<uintptr_t>(p) & 3u) == 0;
}

/** (c * a + d * (256 - a)) >> 8 for the four bytes of two words at once; a below 256. */
inline uint32 blendWords(uint32 s, uint32 d, uint32 a, uint32 ia)
{
    // Since a + ia is 256, a lane sum is at most 255 * 256 = 65280, so nothing carries into the
    // neighbouring lane. With s 200, d 100 and a 64, a lane holds 12800 + 19200 = 32000, and its
    // high byte is the result, 125.
    const uint32 lo = lanes02(s) * a + lanes02(d) * ia;
    const uint32 hi = lanes13(s) * a + lanes13(d) * ia;
    // The results are the high bytes of the lanes. Those of lo are shifted down to bytes 0 and 2;
    // those of hi already sit at bytes 1 and 3 and only need masking.
    return lanes13(lo) | (hi & ~LANES);
}

/** A word of destination bytes blended with a colour whose weighted lanes are lo and hi. */
inline uint32 blendWordConst(uint32 d, uint32 lo, uint32 hi, uint32 ia)
{
    const uint32 l = lanes02(d) * ia + lo;
    const uint32 h = lanes13(d) * ia + hi;
    return lanes13(l) | (h & ~LANES);
}

/**
 * (c * m + d * (2^K - m)) >> K exactly, with one multiply a byte. Up to K = 16 as d + ((c - d) * m
 * >> K) with an arithmetic shift (the signed product fits); for the 24-bit weights as
 * ((d << K) + (c - d) * m) >> K in wrapping 32-bit arithmetic: the true sum lies between 0 and
 * 255 x 2^K, below 2^32, so the wrap-around leaves it exact.
 */
template <uint32 K>
inline __attribute__((always_inline)) uint8 blendShift(uint32 c, uint32 d, uint32 m)
{
    // The arithmetic shift rounds down, as the full sum does. For K 8, c 0, d 1 and m 1, the
    // product -1 shifts to -1 and gives 0, the same as (0 * 1 + 1 * 255) >> 8.
    if constexpr (K <= 16)
    {
        return static_cast<uint8>(static_cast<int32>(d) +
                                  ((static_cast<int32>(c - d) * static_cast<int32>(m)) >> K));
    }
    else
    {
        return static_cast<uint8>(((d << K) + (c - d) * m) >> K);
    }
}

inline uint8 blend16(uint8 c, uint8 d, int32 m)
{
    return blendShift<16>(c, d, static_cast<uint32>(m));
}

/** Weights are below this when no weight copies the source. */
const uint32 NO_COPY = 0xFFFFFFFFu;

/** One pixel of weight m at scale 2^K: 0 leaves it, full copies the source s. Inlined also at -Os:
 *  it is the body of the per-pixel loops. */
template <uint32 K>
inline __attribute__((always_inline)) void blendPixel(uint8* p, const uint8* s, uint32 m, uint32 full)
{
    if (m == 0)
    {
        return;
    }
    // The largest weight falls short of 2^K, so blending would darken a fully covered pixel: 255
    // over 0 with m 255 and K 8 gives 65025 >> 8 = 254. The copy keeps it exact.
    if (m == full)
    {
        p[0] = s[0];
        p[1] = s[1];
        p[2] = s[2];
        return;
    }
    p[0] = blendShift<K>(s[0], p[0], m);
    p[1] = blendShift<K>(s[1], p[1], m);
    p[2] = blendShift<K>(s[2], p[2], m);
}

/** n pixels of a colour with different bytes: vector stores, then words. */
void fillRowPattern(uint8* p, uint32 n, uint8 b, uint8 g, uint8 r)
{
    const uint8 col[3] = {b, g, r};
    // The count returned here is in pixels, so what remains starts on a blue byte again.
    const uint32 done = wide::fillOpaque(p, n, col);
    p += done * 3;
    n -= done;
    // Steps by whole pixels so that the word pattern can start with blue. An address with
    // remainder 1, 2 or 3 modulo 4 is aligned after that many pixels, so at most three are written
    // here.
    while (n != 0 && !aligned4(p))
    {
        p[0] = b;
        p[1] = g;
        p[2] = r;
        p += 3;
        n--;
    }
    // Four pixels are three words: b g r b | g r b g | r b g r.
    const uint32 w0 = b | (g << 8) | (r << 16) | (static_cast<uint32>(b) << 24);
    const uint32 w1 = g | (r << 8) | (b << 16) | (static_cast<uint32>(g) << 24);
    const uint32 w2 = r | (b << 8) | (g << 16) | (static_cast<uint32>(r) << 24);
    // Each round writes twelve bytes, which keeps both the alignment and the position in the
    // colour pattern.
    while (n >= 4)
    {
        store32(p, w0);
        store32(p + 4, w1);
        store32(p + 8, w2);
        p += 12;
        n -= 4;
    }
    while (n != 0)
    {
        p[0] = b;
        p[1] = g;
        p[2] = r;
        p += 3;
        n--;
    }
}

#if defined(TW_PIXEL24_FAST_STRINGS)
// Built where the C library's copies use the processor's fast string moves: those, like its memset,
// write whole cache lines without reading them first, which stores of our own cannot. A long fill is
// then one block filled by stores and copied forward, the copies reading the block from the
// first-level cache. The block is 4096 pixels: whole pixels, whole cache lines, and above the
// size from which the C library copies with string moves.
const uint32 FILL_BLOCK_BYTES = 12288;
#endif

void fillRowOpaque(uint8* p, uint32 n, uint8 b, uint8 g, uint8 r)
{
    // Equal bytes make the pixel pattern irrelevant, so the whole run can go to memset.
    if (b == g && g == r)
    {
        // Grey, black and white fill bytes, whatever the pixel boundaries.
        std::memset(p, b, n * 3u);
        return;
    }
#if defined(TW_PIXEL24_FAST_STRINGS)
    const uint32 bytes = n * 3u;
    // At least two blocks are required so that the first one is worth copying. For 10000 pixels,
    // 30000 bytes, one block is filled, one is copied whole, and the last 5424 bytes come from the
    // final memcpy.
    if (bytes >= 2 * FILL_BLOCK_BYTES)
    {
        fillRowPattern(p, FILL_BLOCK_BYTES / 3, b, g, r);
        uint32 done = FILL_BLOCK_BYTES;
        for (; bytes - done >= FILL_BLOCK_BYTES; done += FILL_BLOCK_BYTES)
        {
            // The block is a whole number of pixels, so each copy begins with a blue byte; the
            // ranges do not overlap because done is at least one block.
            std::memcpy(p + done, p, FILL_BLOCK_BYTES);
        }
        std::memcpy(p + done, p, bytes - done);
        return;
    }
#endif
    fillRowPattern(p, n, b, g, r);
}

// Here n counts bytes, not pixels, so the alignment loop may stop in the middle of a pixel. The
// phase records which colour byte comes next and has to be passed on from loop to loop.
void fillRowConstAlpha(uint8* p, uint32 n, const uint8 col[3], uint32 a)
{
    const uint32 ia = 256 - a;
    uint32 phase = 0; // colour byte index of *p
    while (n != 0 && !aligned4(p))
    {
        *p = static_cast<uint8>((col[phase] * a + *p * ia) >> 8);
        p++;
        n--;
        phase = phase == 2 ? 0 : phase + 1;
    }
    // The returned count is in bytes. The phase is not advanced afterwards, so the rest of the
    // function relies on that count being a multiple of three.
    const uint32 done = wide::fillConstAlpha(p, n, col, phase, a);
    p += done;
    n -= done;
    // The colour's contribution to the two lane pairs of a word starting at each phase.
    uint32 lo[3];
    uint32 hi[3];
    for (uint32 ph = 0; ph < 3; ph++)
    {
        // A word starting at phase ph holds c0, c1, c2, c0. Its even bytes, c0 and c2, go into lo
        // and its odd bytes, c1 and c0, into hi; at phase 1 the word is g r b g, so lo carries g
        // and b, and hi carries r and g.
        const uint32 c0 = col[ph];
        const uint32 c1 = col[(ph + 1) % 3];
        const uint32 c2 = col[(ph + 2) % 3];
        lo[ph] = c0 * a + ((c2 * a) << 16);
        hi[ph] = c1 * a + ((c0 * a) << 16);
    }
    // Three words are twelve bytes, a whole number of colours: the phase of each stays the same.
    {
        const uint32 lo0 = lo[phase], hi0 = hi[phase];
        const uint32 ph1 = phase == 2 ? 0 : phase + 1;
        const uint32 lo1 = lo[ph1], hi1 = hi[ph1];
        const uint32 ph2 = ph1 == 2 ? 0 : ph1 + 1;
        const uint32 lo2 = lo[ph2], hi2 = hi[ph2];
        for (; n >= 12; p += 12, n -= 12)
        {
            store32(p, blendWordConst(load32(p), lo0, hi0, ia));
            store32(p + 4, blendWordConst(load32(p + 4), lo1, hi1, ia));
            store32(p + 8, blendWordConst(load32(p + 8), lo2, hi2, ia));
        }
    }
    // At most two words are left here. Four bytes are one colour and one byte, so the phase moves
    // on by one for each word.
    while (n >= 4)
    {
        store32(p, blendWordConst(load32(p), lo[phase], hi[phase], ia));
        p += 4;
        n -= 4;
        phase = phase == 2 ? 0 : phase + 1;
    }
    while (n != 0)
    {
        *p = static_cast<uint8>((col[phase] * a + *p * ia) >> 8);
        p++;
        n--;
        phase = phase == 2 ? 0 : phase + 1;
    }
}

// Blends n bytes, not pixels. Every destination byte has its own source byte at the same index, so
// no colour phase is needed and the run may be split anywhere.
void blendRowRgb888(uint8* d, const uint8* s, uint32 n, uint32 a)
{
    const uint32 ia = 256 - a;
    // Only the destination is brought to a word boundary. The source may stay unaligned, which
    // load32 allows.
    while (n != 0 && !aligned4(d))
    {
        *d = static_cast<uint8>((*s * a + *d * ia) >> 8);
        d++;
        s++;
        n--;
    }
    const uint32 done = wide::blendBytes(d, s, n, a);
    d += done;
    s += done;
    n -= done;
    while (n >= 4)
    {
        store32(d, blendWords(load32(s), load32(d), a, ia));
        d += 4;
        s += 4;
        n -= 4;
    }
    while (n != 0)
    {
        *d = static_cast<uint8>((*s * a + *d * ia) >> 8);
        d++;
        s++;
        n--;
    }
}

} // namespace

// Blends with weights alpha and 256 - alpha, so the division is a shift. Alpha 255 has a branch of
// its own because 255/256 would not reproduce the colour; at alpha 128, a blue of 255 over 0 gives
// 32640 >> 8 = 127.
void fillPlain(uint8* dst, uint32 dstStride, uint16 width, uint16 height, uint32 color, uint8 alpha)
{
    const uint32 b = color & 0xFF;
    const uint32 g = (color >> 8) & 0xFF;
    const uint32 r = (color >> 16) & 0xFF;
    for (uint32 y = 0; y < height; y++)
    {
        uint8* p = dst + y * dstStride;
        for (uint32 x = 0; x < width; x++, p += 3)
        {
            if (alpha == 255)
            {
                p[0] = static_cast<uint8>(b);
                p[1] = static_cast<uint8>(g);
                p[2] = static_cast<uint8>(r);
            }
            else
            {
                p[0] = static_cast<uint8>((b * alpha + p[0] * (256u - alpha)) >> 8);
                p[1] = static_cast<uint8>((g * alpha + p[1] * (256u - alpha)) >> 8);
                p[2] = static_cast<uint8>((r * alpha + p[2] * (256u - alpha)) >> 8);
            }
        }
    }
}

void fillOpaque(uint8* dst, uint32 dstStride, uint16 width, uint16 height, uint32 color)
{
    const uint8 b = static_cast<uint8>(color);
    const uint8 g = static_cast<uint8>(color >> 8);
    const uint8 r = static_cast<uint8>(color >> 16);
    // With no gap between rows, the rectangle is one run of width * height pixels, which gives the
    // long-run loops more to work on. Otherwise the bytes between the rows must stay untouched.
    if (dstStride == width * 3u)
    {
        fillRowOpaque(dst, static_cast<uint32>(width) * height, b, g, r);
        return;
    }
    for (uint32 y = 0; y < height; y++, dst += dstStride)
    {
        fillRowOpaque(dst, width, b, g, r);
    }
}

void fillConstAlpha(uint8* dst, uint32 dstStride, uint16 width, uint16 height, uint32 color, uint8 alpha)
{
    const uint8 col[3] = {static_cast<uint8>(color), static_cast<uint8>(color >> 8),
                          static_cast<uint8>(color >> 16)};
    // Merging the rows keeps the colour phase right, since each row is a whole number of pixels.
    // The length is passed in bytes, unlike the pixel count that fillRowOpaque takes.
    if (dstStride == width * 3u)
    {
        fillRowConstAlpha(dst, static_cast<uint32>(width) * height * 3u, col, alpha);
        return;
    }
    for (uint32 y = 0; y < height; y++, dst += dstStride)
    {
        fillRowConstAlpha(dst, width * 3u, col, alpha);
    }
}

// Alpha 255 must take the opaque branch for an exact colour. Alpha 0 would run the blend with
// weight 0 and write back the bytes it read.
void fill(uint8* dst, uint32 dstStride, uint16 width, uint16 height, uint32 color, uint8 alpha)
{
    if (alpha == 255)
    {
        fillOpaque(dst, dstStride, width, height, color);
    }
    else
    {
        fillConstAlpha(dst, dstStride, width, height, color, alpha);
    }
}

void copyRgb888Plain(uint8* dst, uint32 dstStride, const uint8* src, uint32 srcStride, uint16 width,
                     uint16 height, uint8 alpha)
{
    for (uint32 y = 0; y < height; y++)
    {
        uint8* d = dst + y * dstStride;
        const uint8* s = src + y * srcStride;
        for (uint32 i = 0; i < width * 3u; i++)
        {
            // Alpha 255 copies the byte exactly; other values use the same 256-based weights as
            // the fills.
            d[i] = alpha == 255 ? s[i] : static_cast<uint8>((s[i] * alpha + d[i] * (256u - alpha)) >> 8);
        }
    }
}

void copyRgb888Opaque(uint8* dst, uint32 dstStride, const uint8* src, uint32 srcStride, uint16 width,
                      uint16 height)
{
    const uint32 rowBytes = width * 3u;
    // Both strides have to match the row size: a gap on either side would shift every later row.
    // The memcpy calls also require that source and destination do not overlap.
    if (dstStride == rowBytes && srcStride == rowBytes)
    {
        std::memcpy(dst, src, rowBytes * height);
        return;
    }
    for (uint32 y = 0; y < height; y++, dst += dstStride, src += srcStride)
    {
        std::memcpy(dst, src, rowBytes);
    }
}

void blendRgb888ConstAlpha(uint8* dst, uint32 dstStride, const uint8* src, uint32 srcStride, uint16 width,
                           uint16 height, uint8 alpha)
{
    const uint32 rowBytes = width * 3u;
    // As in the opaque copy, both images must be gapless to be treated as one run; the byte count
    // then covers all the rows.
    if (dstStride == rowBytes && srcStride == rowBytes)
    {
        blendRowRgb888(dst, src, rowBytes * height, alpha);
        return;
    }
    for (uint32 y = 0; y < height; y++, dst += dstStride, src += srcStride)
    {
        blendRowRgb888(dst, src, rowBytes, alpha);
    }
}

void copyRgb888(uint8* dst, uint32 dstStride, const uint8* src, uint32 srcStride, uint16 width, uint16 height,
                uint8 alpha)
{
    if (alpha == 255)
    {
        copyRgb888Opaque(dst, dstStride, src, srcStride, width, height);
    }
    else
    {
        blendRgb888ConstAlpha(dst, dstStride, src, srcStride, width, height, alpha);
    }
}

void blendArgb8888Plain(uint8* dst, uint32 dstStride, const uint8* src, uint32 srcStride, uint16 width,
                        uint16 height, uint8 alpha)
{
    for (uint32 y = 0; y < height; y++)
    {
        uint8* d = dst + y * dstStride;
        const uint8* s = src + y * srcStride;
        for (uint32 x = 0; x < width; x++, d += 3, s += 4)
        {
            const uint32 A = s[3];
            if (A == 0)
            {
                continue;
            }
            if (A == 255 && alpha == 255)
            {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                continue;
            }
            // The two 8-bit factors give a weight on a scale of 65536. With both at 128, m is
            // 16384, a quarter, so 200 over 100 gives 125. The colour bytes are multiplied by the
            // full weight, so they are taken as not premultiplied.
            const uint32 m = alpha * A;
            for (int i = 0; i < 3; i++)
            {
                d[i] = static_cast<uint8>((s[i] * m + d[i] * (65536u - m)) >> 16);
            }
        }
    }
}

void blendArgb8888(uint8* dst, uint32 dstStride, const uint8* src, uint32 srcStride, uint16 width,
                   uint16 height)
{
    for (uint32 y = 0; y < height; y++, dst += dstStride, src += srcStride)
    {
        const uint32 done = wide::blendArgb8888(dst, src, width, 255);
        // One count of finished pixels advances the two pointers by different amounts, three bytes
        // in the destination and four in the source.
        uint8* d = dst + done * 3;
        const uint8* s = src + done * 4;
        for (uint32 x = width - done; x != 0; x--, d += 3, s += 4)
        {
            const uint32 A = s[3];
            // Opaque pixels are copied because the weight 255 * 255 = 65025 is below 65536 and
            // would lose a little of the colour.
            if (A == 255)
            {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            }
            else if (A != 0)
            {
                const int32 m = static_cast<int32>(A * 255u);
                d[0] = blend16(s[0], d[0], m);
                d[1] = blend16(s[1], d[1], m);
                d[2] = blend16(s[2], d[2], m);
            }
        }
    }
}

void blendArgb8888ConstAlpha(uint8* dst, uint32 dstStride, const uint8* src, uint32 srcStride, uint16 width,
                             uint16 height, uint8 alpha)
{
    for (uint32 y = 0; y < height; y++, dst += dstStride, src += srcStride)
    {
        const uint32 done = wide::blendArgb8888(dst, src, width, alpha);
        uint8* d = dst + done * 3;
        const uint8* s = src + done * 4;
        for (uint32 x = width - done; x != 0; x--, d += 3, s += 4)
        {
            const uint32 A = s[3];
            if (A != 0)
            {
                // There is no copy branch, because blitArgb8888 sends alpha 255 elsewhere: the
                // largest weight arriving from there is 255 * 254 = 64770, which is a true blend.
                const int32 m = static_cast<int32>(A * alpha);
                d[0] = blend16(s[0], d[0], m);
                d[1] = blend16(s[1], d[1], m);
                d[2] = blend16(s[2], d[2], m);
            }
        }
    }
}

void blitArgb8888(uint8* dst, uint32 dstStride, const uint8* src, uint32 srcStride, uint16 width,
                  uint16 height, uint8 alpha)
{
    if (alpha == 255)
    {
        blendArgb8888(dst, dstStride, src, srcStride, width, height);
    }
    else
    {
        blendArgb8888ConstAlpha(dst, dstStride, src, srcStride, width, height, alpha);
    }
}

// Each pixel has one coverage byte. At alpha 255 coverage alone is the weight, on a scale of 256;
// otherwise coverage times alpha is used on a scale of 65536.
void blendSpanRgb888Plain(uint8* dst, const uint8* src, const uint8* covers, uint32 n, uint8 alpha)
{
    for (uint32 i = 0; i < n; i++, dst += 3, src += 3)
    {
        if (alpha == 255)
        {
            const uint32 c = covers[i];
            for (int k = 0; k < 3; k++)
            {
                dst[k] = c == 255 ? src[k] : static_cast<uint8>((dst[k] * (256u - c) + src[k] * c) >> 8);
            }
        }
        else
        {
            const uint32 w = covers[i] * static_cast<uint32>(alpha);
            for (int k = 0; k < 3; k++)
            {
                dst[k] = static_cast<uint8>((dst[k] * (65536u - w) + src[k] * w) >> 16);
            }
        }
    }
}

void blendSpanRgb888(uint8* dst, const uint8* src, const uint8* covers, uint32 n, uint8 alpha)
{
    const uint32 done = wide::blendSpanRgb888(dst, src, covers, n, alpha);
    dst += done * 3;
    src += done * 3;
    covers += done;
    n -= done;
    // The two loops differ in scale as well as weight. At alpha 255 a coverage of 255 copies the
    // source; below it no product stands for full weight, so NO_COPY switches the copy off.
    if (alpha == 255)
    {
        for (; n != 0; n--, dst += 3, src += 3)
        {
            blendPixel<8>(dst, src, *covers++, 255);
        }
        return;
    }
    for (; n != 0; n--, dst += 3, src += 3)
    {
        blendPixel<16>(dst, src, *covers++ * static_cast<uint32>(alpha), NO_COPY);
    }
}

void blendSpanArgb8888Plain(uint8* dst, const uint8* src, const uint8* covers, uint32 n, uint8 alpha)
{
    for (uint32 i = 0; i < n; i++, dst += 3, src += 4)
    {
        if (alpha == 255)
        {
            const uint32 w = covers[i] * static_cast<uint32>(src[3]);
            for (int k = 0; k < 3; k++)
            {
                // 65025 is 255 * 255, reached only when both coverage and source alpha are full,
                // and then the source byte is copied exactly.
                dst[k] = w == 65025 ? src[k] : static_cast<uint8>((dst[k] * (65536u - w) + src[k] * w) >> 16);
            }
        }
        else
        {
            // Three factors need the 2^24 scale. With all of them at 128, w is 2097152, an eighth,
            // so 200 over 40 gives 60. The weighted sum stays at or below 255 * 2^24, which still
            // fits in 32 bits.
            const uint32 w = covers[i] * static_cast<uint32>(alpha) * src[3];
            if (w == 0)
            {
                continue;
            }
            for (int k = 0; k < 3; k++)
            {
                dst[k] = static_cast<uint8>((dst[k] * (16777216u - w) + src[k] * w) >> 24);
            }
        }
    }
}

void blendSpanArgb8888(uint8* dst, const uint8* src, const uint8* covers, uint32 n, uint8 alpha)
{
    const uint32 done = wide::blendSpanArgb8888(dst, src, covers, n, alpha);
    dst += done * 3;
    src += done * 4;
    covers += done;
    n -= done;
    if (alpha == 255)
    {
        for (; n != 0; n--, dst += 3, src += 4)
        {
            // The full value 65025 has to match the product of two 8-bit maxima at this scale, as
            // in the plain version.
            blendPixel<16>(dst, src, *covers++ * static_cast<uint32>(src[3]), 65025);
        }
        return;
    }
    for (; n != 0; n--, dst += 3, src += 4)
    {
        blendPixel<24>(dst, src, *covers++ * static_cast<uint32>(alpha) * src[3], NO_COPY);
    }
}

// Draws glyphs of any depth whose values lie within one byte, that is 1, 2, 4 or 8 bits, with
// bitOffset a multiple of the depth. The steps are in bytes and may be negative, so rotated text
// uses the same loop.
void blendGlyphPlain(uint8* dst, int32 pixelStep, int32 lineStep, const uint8* data, uint32 bitOffset,
                     uint16 rowLength, uint8 bitsPerPixel, int16 rows, int16 columns, uint32 color,
                     uint8 alpha)
{
    const uint8 col[3] = {static_cast<uint8>(color), static_cast<uint8>(color >> 8),
                          static_cast<uint8>(color >> 16)};
    const uint32 mask = (1u << bitsPerPixel) - 1u;
    uint32 bit = bitOffset;
    for (int32 row = 0; row < rows; row++, dst += lineStep)
    {
        uint8* p = dst;
        for (int32 c = 0; c < columns; c++, p += pixelStep)
        {
            // Values are packed from the low bits of each byte upwards: at 2 bits, bit position 10
            // reads byte 1 shifted right by 2.
            const uint32 v = (data[bit >> 3] >> (bit & 7u)) & mask;
            bit += bitsPerPixel;
            if (v == 0)
            {
                continue;
            }
            // Widens the value to 8 bits by filling the lower bits with ones, so the maximum
            // becomes 255: at 2 bits, 1 gives 127 and 3 gives 255. Value 0 would give 63, which is
            // why it is skipped beforehand.
            const uint32 a = ((v << (8 - bitsPerPixel)) | (255u >> bitsPerPixel)) & 0xFF;
            if (a == 255 && alpha == 255)
            {
                p[0] = col[0];
                p[1] = col[1];
                p[2] = col[2];
                continue;
            }
            const uint32 m = a * alpha;
            for (int i = 0; i < 3; i++)
            {
                p[i] = static_cast<uint8>((col[i] * m + p[i] * (65536u - m)) >> 16);
            }
        }
        // Jumps over the clipped and padding values at the end of the row. With row length 8, 5
        // columns and 2 bits, that is 6 bits; columns must not exceed rowLength.
        bit += static_cast<uint32>(rowLength - columns) * bitsPerPixel;
    }
}

void blendGlyphA4(uint8* dst, int32 pixelStep, int32 lineStep, const uint8* data, uint32 bitOffset,
                  uint16 rowLength, int16 rows, int16 columns, uint32 color, uint8 alpha)
{
    const uint8 col[3] = {static_cast<uint8>(color), static_cast<uint8>(color >> 8),
                          static_cast<uint8>(color >> 16)};
    // Value 0 leaves the pixel, so it weighs nothing; only 15 at alpha 255 weighs 255 x 255.
    int32 weight[16];
    for (uint32 v = 0; v < 16; v++)
    {
        // Computed once per glyph so that the pixel loop needs only a lookup. Value 8 at alpha 128
        // weighs 143 * 128 = 18304; value 0 needs its own case because the formula would give 15 *
        // alpha.
        weight[v] = v == 0 ? 0 : static_cast<int32>(((v << 4) | 15u) * alpha);
    }
    // From here on positions count nibbles instead of bits, so bitOffset must be a multiple of 4.
    uint32 nibble = bitOffset >> 2;
    const uint32 rowSkip = static_cast<uint32>(rowLength - columns);
    for (int32 row = 0; row < rows; row++, dst += lineStep, nibble += rowSkip)
    {
        uint8* p = dst;
        uint32 left = static_cast<uint32>(columns);
        // The wide routine is used only when glyph columns are adjacent pixels going right. Other
        // steps, from rotated text, go wholly through the loop below.
        if (pixelStep == 3)
        {
            const uint32 done = wide::blendA4(p, data, nibble, left, col, weight);
            p += done * 3;
            nibble += done;
            left -= done;
        }
        // Even nibbles are the low half of a byte and odd ones the high half: index 5 reads byte 2
        // shifted right by 4. This loop also finishes the pixels that the wide routine left over.
        for (; left != 0; left--, nibble++, p += pixelStep)
        {
            // Value 0 weighs nothing; full coverage at alpha 255 (65025) copies the colour.
            blendPixel<16>(p, col,
                           static_cast<uint32>(weight[(data[nibble >> 1] >> ((nibble & 1u) << 2)) & 0xFu]),
                           65025);
        }
    }
}

void blendGlyph(uint8* dst, int32 pixelStep, int32 lineStep, const uint8* data, uint32 bitOffset,
                uint16 rowLength, uint8 bitsPerPixel, int16 rows, int16 columns, uint32 color, uint8 alpha)
{
    // Both branches give the same result for 4-bit data; the A4 version gains from its weight
    // table and the wide routine. Padded and packed rows are both handled, since only rowLength
    // differs.
    if (bitsPerPixel == 4)
    {
        blendGlyphA4(dst, pixelStep, lineStep, data, bitOffset, rowLength, rows, columns, color, alpha);
    }
    else
    {
        blendGlyphPlain(dst, pixelStep, lineStep, data, bitOffset, rowLength, bitsPerPixel, rows, columns,
                        color, alpha);
    }
}

} // namespace pixel24
} // namespace tw
