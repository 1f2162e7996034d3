#ifndef TW_LCD_PIXELOPS24WIDE_HPP
#define TW_LCD_PIXELOPS24WIDE_HPP

/*
 * Vector bodies of the 24-bpp loops, chosen by the instruction set the file is compiled for. Each
 * handles the largest prefix of a run that fits its block size and returns how much it did; the
 * word-wide loop of PixelOps24.cpp finishes the run, and without vector instructions the functions
 * do nothing. The arithmetic is the plain loop's, exactly:
 *
 * - 8-bit weights: c * a + d * (256 - a) fits a 16-bit lane, so one multiply-add per lane.
 * - 16-bit weights m: d + ((s - d) * m >> 16) with s - d signed. A signed high multiply sees m as
 *   m - 65536 when m >= 32768, which lowers the result by exactly (s - d); adding (s - d) back in
 *   those lanes gives the floor of the exact product.
 * - A 16-bit weight of 65025 (source alpha 255 at global alpha 255) copies the source.
 */

#include "tw/hal/Types.hpp"

#if defined(__SSSE3__)
#include <immintrin.h>
#define TW_PIXEL24_WIDE 1
#endif

namespace tw
{
namespace pixel24
{
namespace wide
{

#if defined(TW_PIXEL24_WIDE)

/** 48 bytes (16 pixels) repeat the 3-byte pattern starting at colour byte phase. */
struct Pattern48
{
    __m128i v[3];

    Pattern48(const uint8 col[3], uint32 phase)
    {
        alignas(16) uint8 bytes[48];
        for (uint32 i = 0; i < 48; i++)
        {
            bytes[i] = col[(phase + i) % 3];
        }
        for (int i = 0; i < 3; i++)
        {
            v[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes) + i);
        }
    }
};

inline __m128i load16(const uint8* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void store16(uint8* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

/** Byte k of 48 belongs to pixel k / 3: the pixel index of each byte of the 16-byte group g. */
inline __m128i pixelOfByte(int g)
{
    alignas(16) static const uint8 table[3][16] = {
        {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5},
        {5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10},
        {10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15}};
    return _mm_load_si128(reinterpret_cast<const __m128i*>(table[g]));
}

/** The pixel index of each byte of slot vector k (pixels 4k to 4k + 3, four bytes each). */
inline __m128i pixelOfSlot(int k)
{
    const char p = static_cast<char>(4 * k);
    return _mm_setr_epi8(p, p, p, p, p + 1, p + 1, p + 1, p + 1, p + 2, p + 2, p + 2, p + 2, p + 3, p + 3,
                         p + 3, p + 3);
}

/** True when all 16 bytes of v equal b. */
inline bool allBytes(__m128i v, char b)
{
    return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(b))) == 0xFFFF;
}

/** Opaque fill of n pixels from a pixel boundary; returns the pixels written (a multiple of 16). */
inline uint32 fillOpaque(uint8* p, uint32 n, const uint8 col[3])
{
#if defined(__AVX2__)
    // Pixels one by one up to a 32-byte boundary (3 x 11 = 1 modulo 32 gives how many), then 32
    // pixels in three aligned 32-byte stores, two 16-pixel patterns side by side.
    const uint32 lead = ((32u - (reinterpret_cast<uintptr_t>(p) & 31u)) * 11u) & 31u;
    if (n < lead + 32)
    {
        return 0;
    }
    for (uint32 i = 0; i < lead; i++, p += 3)
    {
        p[0] = col[0];
        p[1] = col[1];
        p[2] = col[2];
    }
    const uint32 blocks = (n - lead) / 16;
    const Pattern48 pat(col, 0);
    const __m256i y0 = _mm256_set_m128i(pat.v[1], pat.v[0]);
    const __m256i y1 = _mm256_set_m128i(pat.v[0], pat.v[2]);
    const __m256i y2 = _mm256_set_m128i(pat.v[2], pat.v[1]);
    uint32 i = 0;
    for (; i + 2 <= blocks; i += 2, p += 96)
    {
        _mm256_store_si256(reinterpret_cast<__m256i*>(p), y0);
        _mm256_store_si256(reinterpret_cast<__m256i*>(p + 32), y1);
        _mm256_store_si256(reinterpret_cast<__m256i*>(p + 64), y2);
    }
    if (i < blocks)
    {
        store16(p, pat.v[0]);
        store16(p + 16, pat.v[1]);
        store16(p + 32, pat.v[2]);
    }
    return lead + blocks * 16;
#else
    const uint32 blocks = n / 16;
    const Pattern48 pat(col, 0);
    for (uint32 i = 0; i < blocks; i++, p += 48)
    {
        store16(p, pat.v[0]);
        store16(p + 16, pat.v[1]);
        store16(p + 32, pat.v[2]);
    }
    return blocks * 16;
#endif
}

/** (c * a + d * ia) >> 8 on 16 bytes, c * a given per 16-bit lane. */
inline __m128i blend8(__m128i d, __m128i caLo, __m128i caHi, __m128i ia)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), ia), caLo);
    const __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), ia), caHi);
    return _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8));
}

/** Alpha fill of n bytes whose first byte has colour index phase; returns bytes done (of 48). */
inline uint32 fillConstAlpha(uint8* p, uint32 n, const uint8 col[3], uint32 phase, uint32 a)
{
    const Pattern48 pat(col, phase);
    const __m128i zero = _mm_setzero_si128();
    const __m128i av = _mm_set1_epi16(static_cast<short>(a));
    const __m128i ia = _mm_set1_epi16(static_cast<short>(256 - a));
    __m128i ca[6];
    for (int i = 0; i < 3; i++)
    {
        ca[2 * i] = _mm_mullo_epi16(_mm_unpacklo_epi8(pat.v[i], zero), av);
        ca[2 * i + 1] = _mm_mullo_epi16(_mm_unpackhi_epi8(pat.v[i], zero), av);
    }
    const uint32 blocks = n / 48;
    for (uint32 i = 0; i < blocks; i++, p += 48)
    {
        store16(p, blend8(load16(p), ca[0], ca[1], ia));
        store16(p + 16, blend8(load16(p + 16), ca[2], ca[3], ia));
        store16(p + 32, blend8(load16(p + 32), ca[4], ca[5], ia));
    }
    return blocks * 48;
}

/** Constant-alpha blend of n source bytes over n destination bytes; returns bytes done (of 16). */
inline uint32 blendBytes(uint8* d, const uint8* s, uint32 n, uint32 a)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i av = _mm_set1_epi16(static_cast<short>(a));
    const __m128i ia = _mm_set1_epi16(static_cast<short>(256 - a));
    const uint32 blocks = n / 16;
    for (uint32 i = 0; i < blocks; i++, d += 16, s += 16)
    {
        const __m128i sv = load16(s);
        const __m128i caLo = _mm_mullo_epi16(_mm_unpacklo_epi8(sv, zero), av);
        const __m128i caHi = _mm_mullo_epi16(_mm_unpackhi_epi8(sv, zero), av);
        store16(d, blend8(load16(d), caLo, caHi, ia));
    }
    return blocks * 16;
}

/** d + ((s - d) * m >> 16) per 16-bit lane, m unsigned; lanes with m 65025 take s. */
inline __m128i blend16(__m128i s, __m128i d, __m128i m)
{
    const __m128i x = _mm_sub_epi16(s, d);
    const __m128i h = _mm_add_epi16(_mm_mulhi_epi16(x, m), _mm_and_si128(x, _mm_srai_epi16(m, 15)));
    const __m128i r = _mm_add_epi16(d, h);
    const __m128i copy = _mm_cmpeq_epi16(m, _mm_set1_epi16(static_cast<short>(65025)));
#if defined(__SSE4_1__)
    return _mm_blendv_epi8(r, s, copy);
#else
    return _mm_or_si128(_mm_andnot_si128(copy, r), _mm_and_si128(copy, s));
#endif
}

/** Four pixels of 3 bytes to four 4-byte slots (slot byte 3 zero), and back. */
inline __m128i toSlots(__m128i v)
{
    return _mm_shuffle_epi8(v, _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
}

inline __m128i fromSlots(__m128i v)
{
    return _mm_shuffle_epi8(v, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
}

/** 48 destination bytes as four vectors of four pixels in slots. */
inline void loadSlots(const uint8* p, __m128i out[4])
{
    const __m128i d0 = load16(p);
    const __m128i d1 = load16(p + 16);
    const __m128i d2 = load16(p + 32);
    out[0] = toSlots(d0);
    out[1] = toSlots(_mm_alignr_epi8(d1, d0, 12));
    out[2] = toSlots(_mm_alignr_epi8(d2, d1, 8));
    out[3] = toSlots(_mm_srli_si128(d2, 4));
}

inline void storeSlots(uint8* p, const __m128i in[4])
{
    const __m128i p0 = fromSlots(in[0]);
    const __m128i p1 = fromSlots(in[1]);
    const __m128i p2 = fromSlots(in[2]);
    const __m128i p3 = fromSlots(in[3]);
    store16(p, _mm_or_si128(p0, _mm_slli_si128(p1, 12)));
    store16(p + 16, _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8)));
    store16(p + 32, _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4)));
}

/** 16 bytes of s over d with 16-bit weights: mLo for bytes 0 to 7, mHi for 8 to 15 (in slots: pixels 0 and 1,
 * 2 and 3). */
inline __m128i blendSlots(__m128i s, __m128i d, __m128i mLo, __m128i mHi)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = blend16(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero), mLo);
    const __m128i hi = blend16(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero), mHi);
    return _mm_packus_epi16(lo, hi);
}

#if defined(__AVX2__)
/** d + ((s - d) * m >> 16) per 16-bit lane of 256 bits; lanes with m 65025 take s. */
inline __m256i blend16(__m256i s, __m256i d, __m256i m)
{
    const __m256i x = _mm256_sub_epi16(s, d);
    const __m256i h =
        _mm256_add_epi16(_mm256_mulhi_epi16(x, m), _mm256_and_si256(x, _mm256_srai_epi16(m, 15)));
    const __m256i copy = _mm256_cmpeq_epi16(m, _mm256_set1_epi16(static_cast<short>(65025)));
    return _mm256_blendv_epi8(_mm256_add_epi16(d, h), s, copy);
}
#endif

#if defined(__AVX2__)
/**
 * Eight ARGB8888 pixels (s) over eight slot pixels (d), weights source alpha x a factor of each
 * pixel, f holding the factor in the pixel's 32-bit lane. The unpacking stays inside the 128-bit
 * halves, so every pixel keeps its place without a crossing shuffle.
 */
inline __m256i blendArgbSlots8(__m256i s, __m256i d, __m256i f)
{
    const __m256i zero = _mm256_setzero_si256();
    // Source alpha times factor is below 65536: exact in the low 16-bit half of each 32-bit lane;
    // copied into the high half, each 32-bit lane holds the weight of two channels.
    const __m256i m = _mm256_mullo_epi16(_mm256_srli_epi32(s, 24), f);
    const __m256i mm = _mm256_or_si256(m, _mm256_slli_epi32(m, 16));
    const __m256i lo =
        blend16(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi32(mm, mm));
    const __m256i hi =
        blend16(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi32(mm, mm));
    return _mm256_packus_epi16(lo, hi);
}
#else
/**
 * Four ARGB8888 pixels over four slot pixels, weights source alpha x a factor of each pixel: g holds
 * the factor in each of the four bytes of the pixel's slot.
 */
inline __m128i blendArgbSlots(__m128i s, __m128i d, __m128i g)
{
    const __m128i zero = _mm_setzero_si128();
    // The source alpha of pixels 0 and 1 (2 and 3) spread over the four 16-bit lanes of each.
    const __m128i alphaLo = _mm_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1);
    const __m128i alphaHi = _mm_setr_epi8(11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1);
    const __m128i mLo = _mm_mullo_epi16(_mm_shuffle_epi8(s, alphaLo), _mm_unpacklo_epi8(g, zero));
    const __m128i mHi = _mm_mullo_epi16(_mm_shuffle_epi8(s, alphaHi), _mm_unpackhi_epi8(g, zero));
    return blendSlots(s, d, mLo, mHi);
}
#endif

/**
 * ARGB8888 over the 16 pixels at d from the 64 bytes at s, weights source alpha x a factor of each
 * pixel, the 16 factors in the bytes of f (a global alpha, the covers).
 */
inline void blendArgb16(uint8* d, const uint8* s, __m128i f)
{
    __m128i px[4];
    loadSlots(d, px);
#if defined(__AVX2__)
    for (int h = 0; h < 2; h++)
    {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32 * h));
        const __m256i f32 = _mm256_cvtepu8_epi32(h == 0 ? f : _mm_srli_si128(f, 8));
        const __m256i r = blendArgbSlots8(sv, _mm256_set_m128i(px[2 * h + 1], px[2 * h]), f32);
        px[2 * h] = _mm256_castsi256_si128(r);
        px[2 * h + 1] = _mm256_extracti128_si256(r, 1);
    }
#else
    for (int k = 0; k < 4; k++)
    {
        px[k] = blendArgbSlots(load16(s + 16 * k), px[k], _mm_shuffle_epi8(f, pixelOfSlot(k)));
    }
#endif
    storeSlots(d, px);
}

/** ARGB8888 over n pixels with weights alpha x source alpha; returns pixels done (of 16). */
inline uint32 blendArgb8888(uint8* d, const uint8* s, uint32 n, uint32 alpha)
{
    const __m128i f = _mm_set1_epi8(static_cast<char>(alpha));
    const uint32 blocks = n / 16;
    for (uint32 i = 0; i < blocks; i++, d += 48, s += 64)
    {
        blendArgb16(d, s, f);
    }
    return blocks * 16;
}

/**
 * 16 bytes of s over d, the weight of each byte from its cover byte c: min(c x a, 65025) in blend16
 * (a is 256 at full opacity, where c x 256 >> 16 is c >> 8 and a full cover copies; otherwise the
 * global alpha, whose products stay below 65025).
 */
inline __m128i blendCovered(__m128i s, __m128i d, __m128i c, uint32 a)
{
#if defined(__AVX2__)
    const __m256i m = _mm256_min_epu16(
        _mm256_mullo_epi16(_mm256_cvtepu8_epi16(c), _mm256_set1_epi16(static_cast<short>(a))),
        _mm256_set1_epi16(static_cast<short>(65025)));
    const __m256i r = blend16(_mm256_cvtepu8_epi16(s), _mm256_cvtepu8_epi16(d), m);
    return _mm_packus_epi16(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1));
#else
    const __m128i zero = _mm_setzero_si128();
    const __m128i av = _mm_set1_epi16(static_cast<short>(a));
    const __m128i cap = _mm_set1_epi16(static_cast<short>(65025));
    const __m128i mLo = _mm_mullo_epi16(_mm_unpacklo_epi8(c, zero), av);
    const __m128i mHi = _mm_mullo_epi16(_mm_unpackhi_epi8(c, zero), av);
    // min(m, 65025) without SSE4.1.
    return blendSlots(s, d, _mm_sub_epi16(mLo, _mm_subs_epu16(mLo, cap)),
                      _mm_sub_epi16(mHi, _mm_subs_epu16(mHi, cap)));
#endif
}

/** An RGB888 span of n pixels under covers (see blendSpanRgb888Plain); returns pixels done (of 16). */
inline uint32 blendSpanRgb888(uint8* d, const uint8* s, const uint8* covers, uint32 n, uint32 alpha)
{
    const uint32 a = alpha == 255 ? 256 : alpha;
    const uint32 blocks = n / 16;
    for (uint32 b = 0; b < blocks; b++, d += 48, s += 48, covers += 16)
    {
        const __m128i cv = load16(covers);
        if (allBytes(cv, 0))
        {
            continue;
        }
        if (alpha == 255 && allBytes(cv, static_cast<char>(255)))
        {
            // The inside of a shape: a copy.
            store16(d, load16(s));
            store16(d + 16, load16(s + 16));
            store16(d + 32, load16(s + 32));
            continue;
        }
        for (int g = 0; g < 3; g++)
        {
            const __m128i c = _mm_shuffle_epi8(cv, pixelOfByte(g));
            store16(d + 16 * g, blendCovered(load16(s + 16 * g), load16(d + 16 * g), c, a));
        }
    }
    return blocks * 16;
}

#if defined(__AVX2__)
/**
 * Four ARGB8888 pixels over four slot pixels with 24-bit weights source alpha x cover x alpha, the
 * cover of each pixel in the four bytes of its slot (cs): ((d << 24) + (s - d) x w) >> 24 in
 * wrapping 32-bit lanes, as the scalar loop; two pixels per 256-bit half.
 */
inline __m128i blendArgbSlots24(__m128i s, __m128i d, __m128i cs, uint32 alpha)
{
    const __m256i alphaLanes = _mm256_set1_epi32(static_cast<int>(alpha));
    __m256i r[2];
    for (int h = 0; h < 2; h++)
    {
        const __m256i s32 = _mm256_cvtepu8_epi32(h == 0 ? s : _mm_srli_si128(s, 8));
        const __m256i d32 = _mm256_cvtepu8_epi32(h == 0 ? d : _mm_srli_si128(d, 8));
        // cover x alpha is at most 64770: exact in the low 16-bit half of each 32-bit lane.
        const __m256i ca =
            _mm256_mullo_epi16(_mm256_cvtepu8_epi32(h == 0 ? cs : _mm_srli_si128(cs, 8)), alphaLanes);
        const __m256i w = _mm256_mullo_epi32(_mm256_shuffle_epi32(s32, 0xFF), ca);
        const __m256i x = _mm256_mullo_epi32(_mm256_sub_epi32(s32, d32), w);
        r[h] = _mm256_srli_epi32(_mm256_add_epi32(_mm256_slli_epi32(d32, 24), x), 24);
    }
    // Packing works in 128-bit halves: pixels 0, 2 | 1, 3 in 64-bit pieces, put back in order.
    const __m256i t = _mm256_permute4x64_epi64(_mm256_packus_epi32(r[0], r[1]), 0xD8);
    return _mm_packus_epi16(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1));
}
#endif

/** An ARGB8888 span of n pixels under covers (see blendSpanArgb8888Plain); returns pixels done (of 16). */
inline uint32 blendSpanArgb8888(uint8* d, const uint8* s, const uint8* covers, uint32 n, uint32 alpha)
{
#if !defined(__AVX2__)
    if (alpha != 255)
    {
        return 0; // 24-bit weights want 32-bit lane multiplies: the scalar loop does these
    }
#endif
    const uint32 blocks = n / 16;
    for (uint32 b = 0; b < blocks; b++, d += 48, s += 64, covers += 16)
    {
        const __m128i cv = load16(covers);
        if (allBytes(cv, 0))
        {
            continue;
        }
        if (alpha == 255)
        {
            blendArgb16(d, s, cv);
            continue;
        }
#if defined(__AVX2__)
        __m128i px[4];
        loadSlots(d, px);
        for (int k = 0; k < 4; k++)
        {
            px[k] = blendArgbSlots24(load16(s + 16 * k), px[k], _mm_shuffle_epi8(cv, pixelOfSlot(k)), alpha);
        }
        storeSlots(d, px);
#endif
    }
    return blocks * 16;
}

/**
 * A4 coverage over n pixels in a row (pixel step 3), values from nibble index nibble of data;
 * weight[v] is the 16-bit weight of value v (0 for v = 0). Returns pixels done (of 16).
 */
inline uint32 blendA4(uint8* d, const uint8* data, uint32 nibble, uint32 n, const uint8 col[3],
                      const int32 weight[16])
{
    alignas(16) uint8 wl[16];
    alignas(16) uint8 wh[16];
    for (int v = 0; v < 16; v++)
    {
        wl[v] = static_cast<uint8>(weight[v]);
        wh[v] = static_cast<uint8>(weight[v] >> 8);
    }
    const __m128i tabLo = _mm_load_si128(reinterpret_cast<const __m128i*>(wl));
    const __m128i tabHi = _mm_load_si128(reinterpret_cast<const __m128i*>(wh));
    const Pattern48 pat(col, 0);
    const __m128i zero = _mm_setzero_si128();
    const __m128i nib = _mm_set1_epi8(0x0F);
    const __m128i pix[3] = {pixelOfByte(0), pixelOfByte(1), pixelOfByte(2)};
    __m128i colLo[3];
    __m128i colHi[3];
    for (int i = 0; i < 3; i++)
    {
        colLo[i] = _mm_unpacklo_epi8(pat.v[i], zero);
        colHi[i] = _mm_unpackhi_epi8(pat.v[i], zero);
    }
    const uint32 blocks = n / 16;
    for (uint32 b = 0; b < blocks; b++, d += 48, nibble += 16)
    {
        const uint8* q = data + (nibble >> 1);
        uint64 bits = 0;
        __builtin_memcpy(&bits, q, 8);
        if ((nibble & 1u) != 0)
        {
            bits = (bits >> 4) | (static_cast<uint64>(q[8]) << 60);
        }
        const __m128i packed = _mm_cvtsi64_si128(static_cast<long long>(bits));
        const __m128i values =
            _mm_unpacklo_epi8(_mm_and_si128(packed, nib), _mm_and_si128(_mm_srli_epi16(packed, 4), nib));
        const __m128i mLow = _mm_shuffle_epi8(tabLo, values);
        const __m128i mHigh = _mm_shuffle_epi8(tabHi, values);
        for (int i = 0; i < 3; i++)
        {
            const __m128i wl8 = _mm_shuffle_epi8(mLow, pix[i]);
            const __m128i wh8 = _mm_shuffle_epi8(mHigh, pix[i]);
            const __m128i mLo = _mm_unpacklo_epi8(wl8, wh8);
            const __m128i mHi = _mm_unpackhi_epi8(wl8, wh8);
            const __m128i dv = load16(d + 16 * i);
            const __m128i lo = blend16(colLo[i], _mm_unpacklo_epi8(dv, zero), mLo);
            const __m128i hi = blend16(colHi[i], _mm_unpackhi_epi8(dv, zero), mHi);
            store16(d + 16 * i, _mm_packus_epi16(lo, hi));
        }
    }
    return blocks * 16;
}

#else

inline uint32 fillOpaque(uint8*, uint32, const uint8*)
{
    return 0;
}
inline uint32 fillConstAlpha(uint8*, uint32, const uint8*, uint32, uint32)
{
    return 0;
}
inline uint32 blendBytes(uint8*, const uint8*, uint32, uint32)
{
    return 0;
}
inline uint32 blendArgb8888(uint8*, const uint8*, uint32, uint32)
{
    return 0;
}
inline uint32 blendA4(uint8*, const uint8*, uint32, uint32, const uint8*, const int32*)
{
    return 0;
}
inline uint32 blendSpanRgb888(uint8*, const uint8*, const uint8*, uint32, uint32)
{
    return 0;
}
inline uint32 blendSpanArgb8888(uint8*, const uint8*, const uint8*, uint32, uint32)
{
    return 0;
}

#endif

} // namespace wide
} // namespace pixel24
} // namespace tw

#endif // TW_LCD_PIXELOPS24WIDE_HPP
