// The Cortex-M4 SIMD intrinsics of the CMSIS core (the subset the firmware uses), on their own so
// that pixel loops can have them without the register blocks. core_cm4.h includes this header.
// With the DSP extension each is one instruction; elsewhere a plain C function of the same result.
#pragma once

#include <stdint.h>

#if defined(__ARM_FEATURE_DSP)

/** Bytes 0 and 2 zero-extended into the two halfwords. */
static inline __attribute__((always_inline)) uint32_t __UXTB16(uint32_t x)
{
    uint32_t r;
    __asm("uxtb16 %0, %1" : "=r"(r) : "r"(x));
    return r;
}

/** The same after rotating x right by 8, 16 or 24 bits: with 8, bytes 1 and 3. */
#define __UXTB16_RORn(x, n)                                                                                  \
    __extension__({                                                                                          \
        uint32_t r_;                                                                                         \
        __asm("uxtb16 %0, %1, ror %2" : "=r"(r_) : "r"((uint32_t)(x)), "i"(n));                              \
        r_;                                                                                                  \
    })

/** acc plus the two products of the signed halfwords of x and y. */
static inline __attribute__((always_inline)) uint32_t __SMLAD(uint32_t x, uint32_t y, uint32_t acc)
{
    uint32_t r;
    __asm("smlad %0, %1, %2, %3" : "=r"(r) : "r"(x), "r"(y), "r"(acc));
    return r;
}

/** Four unsigned byte additions, each saturating at 255. */
static inline __attribute__((always_inline)) uint32_t __UQADD8(uint32_t x, uint32_t y)
{
    uint32_t r;
    __asm("uqadd8 %0, %1, %2" : "=r"(r) : "r"(x), "r"(y));
    return r;
}

#else

static inline uint32_t __UXTB16(uint32_t x)
{
    return x & 0x00FF00FFU;
}

#define __UXTB16_RORn(x, n) __UXTB16(((uint32_t)(x) >> (n)) | ((uint32_t)(x) << (32U - (n))))

static inline uint32_t __SMLAD(uint32_t x, uint32_t y, uint32_t acc)
{
    const int32_t lo = (int32_t)(int16_t)x * (int16_t)y;
    const int32_t hi = (int32_t)(int16_t)(x >> 16) * (int16_t)(y >> 16);
    return acc + (uint32_t)lo + (uint32_t)hi;
}

static inline uint32_t __UQADD8(uint32_t x, uint32_t y)
{
    uint32_t r = 0;
    for (unsigned i = 0; i < 32U; i += 8U)
    {
        const uint32_t s = ((x >> i) & 0xFFU) + ((y >> i) & 0xFFU);
        r |= (s > 0xFFU ? 0xFFU : s) << i;
    }
    return r;
}

#endif
