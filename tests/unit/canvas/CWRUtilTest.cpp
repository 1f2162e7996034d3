// Fixed-point helpers: table sine with interpolation, the 32-bit muldiv and clz.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <random>

#include "tw/widgets/canvas/CWRUtil.hpp"

using tw::CWRUtil;

namespace
{
// Angles are in 1/32 degree and results in units where 32768 stands for 1.0.
struct SineCase
{
    int32_t q5Angle;
    int32_t expected;
};

class SineTest : public ::testing::TestWithParam<SineCase>
{
};

TEST_P(SineTest, MatchesTableAndInterpolation)
{
    EXPECT_EQ(CWRUtil::sine(CWRUtil::Q5(GetParam().q5Angle)).v, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Angles, SineTest,
                         ::testing::Values(SineCase{0, 0}, SineCase{90 * 32, 32768},
                                           // 23170 + (23571 - 23170) x 16 / 32, rounded down
                                           SineCase{45 * 32 + 16, 23370}, SineCase{-32, -572},
                                           SineCase{181 * 32, -572}, SineCase{180 * 32, 0},
                                           SineCase{270 * 32, -32768}, SineCase{360 * 32, 0},
                                           SineCase{720 * 32 + 90 * 32, 32768},
                                           // between 359 and 360 degrees: interpolates toward 0
                                           SineCase{359 * 32 + 16, -286}));

// A plain int selects the whole-degree overload. -450 is one full turn back and another 90
// degrees, hence -32768.
TEST(CWRUtilTest, WholeDegreeSineReducesAnyAngle)
{
    EXPECT_EQ(CWRUtil::sine(0).v, 0);
    EXPECT_EQ(CWRUtil::sine(90).v, 32768);
    EXPECT_EQ(CWRUtil::sine(-1).v, -572);
    EXPECT_EQ(CWRUtil::sine(181).v, -572);
    EXPECT_EQ(CWRUtil::sine(-450).v, -32768);
    EXPECT_EQ(CWRUtil::cosine(0).v, 32768);
    EXPECT_EQ(CWRUtil::cosine(CWRUtil::Q5(180 * 32)).v, -32768);
}

TEST(CWRUtilTest, SineTableIsRoundedSine)
{
    EXPECT_EQ(CWRUtil::sineTable[0], 0);
    EXPECT_EQ(CWRUtil::sineTable[90], 32768);
    // Includes 90 itself, the upper neighbour needed to interpolate between 89 and 90 degrees.
    for (int i = 0; i <= 90; ++i)
    {
        EXPECT_EQ(CWRUtil::sineTable[i], std::lround(32768.0 * std::sin(i * M_PI / 180.0))) << "degree " << i;
    }
}

TEST(CWRUtilTest, MuldivExamples)
{
    int rem = -1;
    // -15 / 2 is cut toward zero to -7. The remainder is that of the magnitudes, 15 % 2 = 1, so it
    // is not negative here.
    EXPECT_EQ(CWRUtil::muldiv(-3, 5, 2, rem), -7);
    EXPECT_EQ(rem, 1);
    // The product, 10000000000, does not fit in 32 bits although the result does.
    EXPECT_EQ(CWRUtil::muldiv(100000, 100000, 100000, rem), 100000);
    EXPECT_EQ(rem, 0);
    EXPECT_EQ(CWRUtil::muldiv(3, -5, -2), 7);
    EXPECT_EQ(CWRUtil::muldiv(0, 12345, 7), 0);
    // The magnitude of INT_MIN has no positive int, which makes it the edge case for sign
    // handling.
    EXPECT_EQ(CWRUtil::muldiv(INT_MIN, 1, 1), INT_MIN);
}

// Every result that fits in 32 bits is exact, including operands whose partial remainders would
// overflow a naive 32-bit decomposition.
TEST(CWRUtilTest, MuldivMatchesWideArithmeticWhenResultFits)
{
    // The fixed seed repeats the same operands on every run, so a failure can be reproduced.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int32_t> any(INT_MIN, INT_MAX);
    int checked = 0;
    for (int i = 0; i < 200000; ++i)
    {
        // Shifting by 0 to 30 bits mixes large and small magnitudes. With full-size operands only,
        // most quotients would be too large and be skipped.
        const int32_t a = any(rng) >> (rng() % 31);
        const int32_t b = any(rng) >> (rng() % 31);
        int32_t d = any(rng) >> (rng() % 31);
        if (d == 0)
        {
            d = 1;
        }
        // The product of two 32-bit values always fits in 64 bits, so this reference is exact, and
        // it also truncates toward zero.
        const int64_t wide = static_cast<int64_t>(a) * b / d;
        if (wide < INT_MIN || wide > INT_MAX)
        {
            continue;
        }
        int rem;
        ASSERT_EQ(CWRUtil::muldiv(a, b, d, rem), wide) << a << " * " << b << " / " << d;
        const int64_t mag =
            (static_cast<int64_t>(a) * b) < 0 ? -(static_cast<int64_t>(a) * b) : static_cast<int64_t>(a) * b;
        // Widened before the negation, because -INT_MIN would overflow an int.
        const int64_t dm = d < 0 ? -static_cast<int64_t>(d) : d;
        ASSERT_EQ(rem, mag % dm);
        ++checked;
    }
    // Guards against a loop that skips nearly everything and so passes without testing.
    EXPECT_GT(checked, 1000);
    // 2^60 / (2^31 - 1) is slightly above 2^29, which truncation brings to 536870912.
    EXPECT_EQ(CWRUtil::muldiv(0x40000000, 0x40000000, 0x7FFFFFFF), 536870912);
}

TEST(CWRUtilTest, Clz)
{
    // Counts leading zeros in the 31 bits below the sign, taken from the magnitude: 0 gives 31,
    // and 1 and -1 both give 30. INT_MIN, whose magnitude needs a 32nd bit, gives 0.
    EXPECT_EQ(CWRUtil::clz(0), 31);
    EXPECT_EQ(CWRUtil::clz(1), 30);
    EXPECT_EQ(CWRUtil::clz(-1), 30);
    EXPECT_EQ(CWRUtil::clz(0x40000000), 0);
    EXPECT_EQ(CWRUtil::clz(0x3FFFFFFF), 1);
    EXPECT_EQ(CWRUtil::clz(INT_MIN), 0);
}
} // namespace
