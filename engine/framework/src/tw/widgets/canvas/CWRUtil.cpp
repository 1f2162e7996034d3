#include "tw/widgets/canvas/CWRUtil.hpp"

namespace tw
{

const uint16 CWRUtil::sineTable[91] = {
    0,     572,   1144,  1715,  2286,  2856,  3425,  3993,  4560,  5126,  5690,  6252,  6813,
    7371,  7927,  8481,  9032,  9580,  10126, 10668, 11207, 11743, 12275, 12803, 13328, 13848,
    14365, 14876, 15384, 15886, 16384, 16877, 17364, 17847, 18324, 18795, 19261, 19720, 20174,
    20622, 21063, 21498, 21926, 22348, 22763, 23170, 23571, 23965, 24351, 24730, 25102, 25466,
    25822, 26170, 26510, 26842, 27166, 27482, 27789, 28088, 28378, 28660, 28932, 29197, 29452,
    29698, 29935, 30163, 30382, 30592, 30792, 30983, 31164, 31336, 31499, 31651, 31795, 31928,
    32052, 32166, 32270, 32365, 32449, 32524, 32588, 32643, 32688, 32723, 32748, 32763, 32768};

CWRUtil::Q15 CWRUtil::sine(int degrees)
{
    const int a = ((degrees % 360) + 360) % 360;
    if (a <= 90)
    {
        return Q15(sineTable[a]);
    }
    if (a <= 180)
    {
        return Q15(sineTable[180 - a]);
    }
    if (a <= 270)
    {
        return Q15(-static_cast<int32>(sineTable[a - 180]));
    }
    return Q15(-static_cast<int32>(sineTable[360 - a]));
}

CWRUtil::Q15 CWRUtil::sine(Q5 angle)
{
    const int32 v = ((angle.v % 11520) + 11520) % 11520;
    const int32 d = v / 32;
    const int32 f = v % 32;
    const Q15 s0 = sine(static_cast<int>(d));
    if (f == 0)
    {
        return s0;
    }
    const Q15 s1 = sine(static_cast<int>(d + 1));
    return Q15(s0.v + muldiv(s1.v - s0.v, f, 32));
}

CWRUtil::Q15 CWRUtil::cosine(int degrees)
{
    return sine(90 - degrees);
}

CWRUtil::Q15 CWRUtil::cosine(Q5 angle)
{
    return sine(Q5(2880 - angle.v));
}

int CWRUtil::clz(int x)
{
    if (x == 0)
    {
        return 31;
    }
    const uint32 magnitude = x < 0 ? 0U - static_cast<uint32>(x) : static_cast<uint32>(x);
    const int zeros = __builtin_clz(magnitude);
    return zeros > 0 ? zeros - 1 : 0;
}

namespace
{
// Exact (a x b) / d for unsigned 32-bit operands, by 16-bit limbs and a restoring division.
// Only reached when the fast decomposition below would overflow; results that do not fit in 32
// bits are truncated to their low 32 bits.
uint32 mulDivLong(uint32 a, uint32 b, uint32 d, uint32& rem)
{
    const uint32 aLo = a & 0xFFFFU;
    const uint32 aHi = a >> 16;
    const uint32 bLo = b & 0xFFFFU;
    const uint32 bHi = b >> 16;
    const uint32 ll = aLo * bLo;
    const uint32 lh = aLo * bHi;
    const uint32 hl = aHi * bLo;
    const uint32 hh = aHi * bHi;
    uint32 lo = ll + (lh << 16);
    uint32 hi = hh + (lh >> 16) + (lo < ll ? 1U : 0U);
    const uint32 lo2 = lo + (hl << 16);
    hi += (hl >> 16) + (lo2 < lo ? 1U : 0U);
    lo = lo2;

    uint32 q = 0;
    uint32 r = 0;
    for (int bit = 63; bit >= 0; --bit)
    {
        const uint32 nextBit = bit >= 32 ? (hi >> (bit - 32)) & 1U : (lo >> bit) & 1U;
        const bool carry = (r & 0x80000000U) != 0;
        r = (r << 1) | nextBit;
        q <<= 1;
        if (carry || r >= d)
        {
            r -= d;
            q |= 1U;
        }
    }
    rem = r;
    return q;
}
} // namespace

int CWRUtil::muldiv(int factor1, int factor2, int divisor, int& remainder)
{
    const bool negative = ((factor1 < 0) != (factor2 < 0)) != (divisor < 0);
    const uint32 f1 = factor1 < 0 ? 0U - static_cast<uint32>(factor1) : static_cast<uint32>(factor1);
    const uint32 f2 = factor2 < 0 ? 0U - static_cast<uint32>(factor2) : static_cast<uint32>(factor2);
    const uint32 d = divisor < 0 ? 0U - static_cast<uint32>(divisor) : static_cast<uint32>(divisor);

    // Split factor2 so that factor1 can be shifted up to just below 2^31:
    // f1 x f2 = hi x (f1 << s) + lo x f1, with (f1 << s) = q1 x d + r1.
    const int s = clz(factor1);
    const uint32 hi = f2 >> s;
    const uint32 lo = f2 & ((1U << s) - 1U);
    const uint32 f1Shifted = f1 << s;
    const uint32 q1 = f1Shifted / d;
    const uint32 r1 = f1Shifted % d;

    uint32 quotient;
    uint32 rem;
    const uint32 loPart = lo * f1; // below 2^31: lo < 2^s and f1 < 2^(31 - s)
    // The fast path needs hi x r1 and the sum of the partial remainders to stay within 32 bits.
    if (hi == 0 || r1 <= (0xFFFFFFFFU - loPart) / hi)
    {
        const uint32 partial = hi * r1 + loPart;
        quotient = hi * q1 + partial / d;
        rem = partial % d;
    }
    else
    {
        quotient = mulDivLong(f1, f2, d, rem);
    }
    remainder = static_cast<int>(rem);
    return negative ? static_cast<int>(0U - quotient) : static_cast<int>(quotient);
}

int CWRUtil::muldiv(int factor1, int factor2, int divisor)
{
    int remainder;
    return muldiv(factor1, factor2, divisor, remainder);
}

} // namespace tw
