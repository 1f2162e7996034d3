/*
 * Pins down the arithmetic of Rect: point and pair intersection, inclusion, union, emptiness and
 * area. The first three tests walk tables of rectangles whose right and bottom edges are
 * exclusive, and a failing row prints its own values. The edge cases are zero extents, shared
 * edges and values near the 16-bit limit.
 */
#include <gtest/gtest.h>

#include "SceneTestSupport.hpp"
#include "tw/Rect.hpp"

using tw::Rect;

namespace
{

struct PointCase
{
    Rect r;
    tw::int16 px, py;
    bool inside;
};

TEST(Rect, PointIntersectionIsHalfOpen)
{
    // Rect(10,20,5,5) holds x from 10 to 14 and y from 20 to 24. In the last row the right edge is
    // 33000, above the int16 limit of 32767; wrapped to 16 bits it would turn negative and the
    // point at 32700 would count as outside.
    const PointCase cases[] = {
        {Rect(10, 20, 5, 5), 10, 20, true},         // top-left corner belongs to it
        {Rect(10, 20, 5, 5), 14, 24, true},         // last pixel
        {Rect(10, 20, 5, 5), 15, 22, false},        // right() is outside
        {Rect(10, 20, 5, 5), 12, 25, false},        // bottom() is outside
        {Rect(10, 20, 5, 5), 9, 22, false},         // left of it
        {Rect(10, 20, 0, 5), 10, 22, false},        // zero width holds no point
        {Rect(32000, 0, 1000, 10), 32700, 5, true}, // x + width beyond int16 compared in 32 bits
    };
    for (const PointCase& c : cases)
    {
        EXPECT_EQ(c.inside, c.r.intersect(c.px, c.py))
            << ::testing::PrintToString(c.r) << " " << c.px << "," << c.py;
    }
}

struct PairCase
{
    Rect a, b;
    bool intersects;
    // Works one way, unlike intersects: a small rectangle inside a large one does not include the
    // large one.
    bool aIncludesB;
    Rect intersection;
};

TEST(Rect, PairOperations)
{
    // In the last row the right edge of b is 9 + 2 = 11, one past that of a, so the two intersect,
    // b is not included, and the result is cut to width 1.
    const PairCase cases[] = {
        // Shared edge only: no intersection, and exactly Rect(0,0,0,0), never a displaced empty one.
        {Rect(0, 0, 10, 10), Rect(10, 0, 10, 10), false, false, Rect()},
        {Rect(0, 0, 10, 10), Rect(0, 10, 10, 10), false, false, Rect()},
        {Rect(0, 0, 10, 10), Rect(5, 5, 10, 10), true, false, Rect(5, 5, 5, 5)},
        {Rect(0, 0, 10, 10), Rect(2, 3, 4, 5), true, true, Rect(2, 3, 4, 5)},
        {Rect(0, 0, 10, 10), Rect(0, 0, 10, 10), true, true, Rect(0, 0, 10, 10)},
        {Rect(2, 3, 4, 5), Rect(0, 0, 10, 10), true, false, Rect(2, 3, 4, 5)},
        {Rect(100, 100, 5, 5), Rect(0, 0, 10, 10), false, false, Rect()},
        {Rect(-5, -5, 20, 20), Rect(0, 0, 10, 10), true, true, Rect(0, 0, 10, 10)},
        {Rect(0, 0, 10, 10), Rect(9, 9, 1, 1), true, true, Rect(9, 9, 1, 1)},
        {Rect(0, 0, 10, 10), Rect(9, 9, 2, 1), true, false, Rect(9, 9, 1, 1)},
    };
    for (const PairCase& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.a) + " vs " + ::testing::PrintToString(c.b));
        EXPECT_EQ(c.intersects, c.a.intersect(c.b));
        EXPECT_EQ(c.intersects, c.b.intersect(c.a));
        EXPECT_EQ(c.aIncludesB, c.a.includes(c.b));
        EXPECT_EQ(c.intersection, c.a & c.b);
        // The operator &= changes its left side, so it gets a copy, and it must agree with the
        // plain & above.
        Rect r = c.a;
        r &= c.b;
        EXPECT_EQ(c.intersection, r);
    }
}

TEST(Rect, ExpandToFitIgnoresEmptySides)
{
    struct Case
    {
        Rect r, other, expected;
    };
    // An empty receiver gives up its position too: stretching from (70,80) would yield
    // Rect(5,6,65,74) in the second row. In the last row the right edge stays at 15 and the bottom
    // moves to 22, so the size is 15 x 12.
    const Case cases[] = {
        {Rect(1, 2, 3, 4), Rect(50, 50, 0, 10), Rect(1, 2, 3, 4)}, // empty argument: unchanged
        {Rect(70, 80, 0, 0), Rect(5, 6, 7, 8), Rect(5, 6, 7, 8)},  // empty receiver: copies
        {Rect(0, 0, 10, 10), Rect(100, 100, 10, 10), Rect(0, 0, 110, 110)},
        {Rect(10, 10, 5, 5), Rect(0, 20, 2, 2), Rect(0, 10, 15, 12)},
    };
    for (const Case& c : cases)
    {
        Rect r = c.r;
        r.expandToFit(c.other);
        EXPECT_EQ(c.expected, r) << ::testing::PrintToString(c.r) << " + "
                                 << ::testing::PrintToString(c.other);
    }
}

TEST(Rect, EmptinessAndArea)
{
    EXPECT_TRUE(Rect().isEmpty());
    EXPECT_TRUE(Rect(5, 5, 0, 3).isEmpty());
    EXPECT_TRUE(Rect(5, 5, 3, 0).isEmpty());
    EXPECT_FALSE(Rect(5, 5, -3, 2).isEmpty()); // negative extents are not "empty"
    EXPECT_EQ(800 * 480, Rect(0, 0, 800, 480).area());
    // The product, 1073676289, still fits a signed 32-bit integer.
    EXPECT_EQ(32767 * 32767, Rect(0, 0, 32767, 32767).area()); // no 16-bit overflow
    EXPECT_EQ(15, Rect(10, 0, 5, 7).right());
    EXPECT_EQ(7, Rect(10, 0, 5, 7).bottom());
    EXPECT_NE(Rect(0, 0, 1, 1), Rect(0, 0, 1, 2));
}

} // namespace
