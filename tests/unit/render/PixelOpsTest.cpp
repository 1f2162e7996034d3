// The fast CPU loops against the plain ones: many seeded random operations, byte for byte,
// including the bytes around the destination (nothing outside it may change).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tw/lcd/PixelOps24.hpp"

using namespace tw;

namespace
{

// The random parameters of one drawing call: strides and offsets in bytes, width and height in
// pixels, color as 0xRRGGBB. A fill has no source, so there the source fields only reach the
// failure message.
struct Case
{
    uint16 width;
    uint16 height;
    uint32 dstStride;
    uint32 srcStride;
    uint32 dstOffset;
    uint32 srcOffset;
    uint32 color;
    uint8 alpha;
};

class PixelOpsDifferential : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so the generator starts from this seed every
    // time and doesn't depend on the tests that ran before. With the iteration number from a
    // failure message, a run of that single test repeats the case.
    static constexpr uint32 SEED = 0x5EED24;
    std::mt19937 rng{SEED};

    uint32 pick(uint32 lo, uint32 hi) { return std::uniform_int_distribution<uint32>(lo, hi)(rng); }

    uint8 pickAlpha()
    {
        static const uint8 special[] = {0, 1, 127, 128, 254, 255, 255};
        // Half of the draws come from the boundary list, where 255 stands twice: it comes up in
        // about 1/2 * 2/7 + 1/2 * 1/256, or 14 %, of the cases. The index bound 6 must follow the
        // length of the list.
        return pick(0, 1) ? special[pick(0, 6)] : static_cast<uint8>(pick(0, 255));
    }

    Case pickCase(uint32 srcBytesPerPixel)
    {
        Case c;
        c.width = static_cast<uint16>(pick(1, 37));
        c.height = static_cast<uint16>(pick(1, 5));
        // Exact strides exercise the loops that treat the whole rectangle as one row.
        c.dstStride = c.width * 3 + (pick(0, 2) ? pick(1, 13) : 0);
        // One draw in three leaves the stride exact. A width of 10 with 4 source bytes gives 40,
        // or 41 to 49 with padding; odd paddings shift the alignment from row to row.
        c.srcStride = c.width * srcBytesPerPixel + (pick(0, 2) ? pick(1, 9) : 0);
        c.dstOffset = pick(0, 7);
        c.srcOffset = pick(0, 7);
        c.color = pick(0, 0xFFFFFF);
        c.alpha = pickAlpha();
        return c;
    }

    std::vector<uint8> randomBytes(size_t n)
    {
        std::vector<uint8> v(n);
        for (uint8& b : v)
        {
            b = static_cast<uint8>(pick(0, 255));
        }
        return v;
    }

    /** Source with plenty of the special per-pixel alphas 0 and 255. */
    std::vector<uint8> randomArgb(size_t n)
    {
        std::vector<uint8> v = randomBytes(n);
        for (size_t i = 3; i < n; i += 4)
        {
            const uint32 r = pick(0, 3);
            v[i] = r == 0 ? 0 : r == 1 ? 255 : v[i];
        }
        return v;
    }
};

#define DIFF_CONTEXT(i, c)                                                                                   \
    "seed " << SEED << " iteration " << i << ": " << c.width << "x" << c.height << " dstStride "             \
            << c.dstStride << " srcStride " << c.srcStride << " offsets " << c.dstOffset << "/"              \
            << c.srcOffset << " alpha " << int(c.alpha)

TEST_F(PixelOpsDifferential, FillsMatchThePlainLoop)
{
    for (int i = 0; i < 2060; i++)
    {
        Case c = pickCase(3);
        // The last 60 iterations keep the drawn color and offsets but replace the size. Number
        // 2000 is exactly 800 x 480 with a stride of 2400; of the others, those with i % 5 == 4,
        // such as 2004, get padding between rows.
        if (i >= 2000)
        {
            // Whole frames and long blocks treated as one row, whose bulk may be copied from a filled
            // block: every remainder of such blocks, at every alignment.
            c.width = static_cast<uint16>(i == 2000 ? 800 : pick(200, 800));
            c.height = static_cast<uint16>(i == 2000 ? 480 : pick(20, 60));
            c.dstStride = c.width * 3u + (i % 5 == 4 ? pick(1, 13) : 0);
            // An alpha below 255 mixes in what lies underneath, so only an opaque fill gives
            // pixels that can be copied from one another.
            c.alpha = 255;
        }
        else if (i % 4 == 0)
        {
            c.color = (c.color & 0xFF) * 0x010101u; // grey: three equal bytes
        }
        const size_t n = c.dstOffset + c.dstStride * c.height + 16;
        std::vector<uint8> expected = randomBytes(n);
        // Both buffers must start out equal, since blending reads the destination and the
        // comparison covers the guard and padding bytes too.
        std::vector<uint8> actual = expected;
        pixel24::fillPlain(expected.data() + c.dstOffset, c.dstStride, c.width, c.height, c.color, c.alpha);
        pixel24::fill(actual.data() + c.dstOffset, c.dstStride, c.width, c.height, c.color, c.alpha);
        ASSERT_EQ(expected, actual) << DIFF_CONTEXT(i, c);
    }
}

TEST_F(PixelOpsDifferential, Rgb888CopiesMatchThePlainLoop)
{
    for (int i = 0; i < 2000; i++)
    {
        const Case c = pickCase(3);
        const std::vector<uint8> src = randomBytes(c.srcOffset + c.srcStride * c.height + 8);
        std::vector<uint8> expected = randomBytes(c.dstOffset + c.dstStride * c.height + 16);
        std::vector<uint8> actual = expected;
        pixel24::copyRgb888Plain(expected.data() + c.dstOffset, c.dstStride, src.data() + c.srcOffset,
                                 c.srcStride, c.width, c.height, c.alpha);
        pixel24::copyRgb888(actual.data() + c.dstOffset, c.dstStride, src.data() + c.srcOffset, c.srcStride,
                            c.width, c.height, c.alpha);
        ASSERT_EQ(expected, actual) << DIFF_CONTEXT(i, c);
    }
}

TEST_F(PixelOpsDifferential, Argb8888BlendsMatchThePlainLoop)
{
    for (int i = 0; i < 2000; i++)
    {
        const Case c = pickCase(4);
        const std::vector<uint8> src = randomArgb(c.srcOffset + c.srcStride * c.height + 8);
        std::vector<uint8> expected = randomBytes(c.dstOffset + c.dstStride * c.height + 16);
        std::vector<uint8> actual = expected;
        pixel24::blendArgb8888Plain(expected.data() + c.dstOffset, c.dstStride, src.data() + c.srcOffset,
                                    c.srcStride, c.width, c.height, c.alpha);
        pixel24::blitArgb8888(actual.data() + c.dstOffset, c.dstStride, src.data() + c.srcOffset, c.srcStride,
                              c.width, c.height, c.alpha);
        ASSERT_EQ(expected, actual) << DIFF_CONTEXT(i, c);
    }
}

TEST_F(PixelOpsDifferential, BitmapSpansMatchThePlainLoop)
{
    using Span = void (*)(uint8*, const uint8*, const uint8*, uint32, uint8);
    struct Format
    {
        const char* name;
        uint32 bytesPerPixel;
        Span plain;
        Span fast;
    };
    const Format formats[] = {{"RGB888", 3, pixel24::blendSpanRgb888Plain, pixel24::blendSpanRgb888},
                              {"ARGB8888", 4, pixel24::blendSpanArgb8888Plain, pixel24::blendSpanArgb8888}};
    for (const Format& f : formats)
    {
        // The generator runs on from one format to the next, so repeating an ARGB8888 case needs
        // the RGB888 iterations before it.
        for (int i = 0; i < 3000; i++)
        {
            // Up to five blocks of the vector loops and every remainder, at every misalignment.
            const uint32 n = pick(1, 90);
            const uint32 dstOffset = pick(0, 7);
            const uint32 srcOffset = pick(0, 7);
            const uint32 coverOffset = pick(0, 15);
            const uint8 alpha = pickAlpha();
            // Covers in runs of empty, full and partial coverage, so that whole blocks are empty or
            // full (the inside of a shape) as well as mixed.
            std::vector<uint8> covers = randomBytes(coverOffset + n);
            // No increment here: the inner loop moves k. A run has at least one byte, so the loop
            // ends, and the size check cuts the last run at the end of the covers.
            for (uint32 k = coverOffset; k < covers.size();)
            {
                const uint32 kind = pick(0, 3);
                for (uint32 run = pick(1, 40); run != 0 && k < covers.size(); run--, k++)
                {
                    covers[k] = kind == 0 ? 0 : kind == 1 ? 255 : covers[k];
                }
            }
            // Room for n pixels and 8 bytes behind them: 10 ARGB8888 pixels at offset 3 take 3 +
            // 40 + 8 = 51. The covers have no such slack; their vector ends with the last pixel.
            const size_t srcBytes = srcOffset + n * f.bytesPerPixel + 8;
            const std::vector<uint8> src =
                f.bytesPerPixel == 4 ? randomArgb(srcBytes) : randomBytes(srcBytes);
            std::vector<uint8> expected = randomBytes(dstOffset + n * 3 + 16);
            std::vector<uint8> actual = expected;
            f.plain(expected.data() + dstOffset, src.data() + srcOffset, covers.data() + coverOffset, n,
                    alpha);
            f.fast(actual.data() + dstOffset, src.data() + srcOffset, covers.data() + coverOffset, n, alpha);
            ASSERT_EQ(expected, actual)
                << f.name << " seed " << SEED << " iteration " << i << ": " << n << " pixels, offsets "
                << dstOffset << "/" << srcOffset << "/" << coverOffset << " alpha " << int(alpha);
        }
    }
}

TEST_F(PixelOpsDifferential, GlyphBlendsMatchThePlainLoopInEveryDirection)
{
    const int32 W = 64; // destination row length in pixels
    for (int i = 0; i < 2000; i++)
    {
        const uint8 bpp = 4;
        const uint16 rowLength = static_cast<uint16>(pick(1, 20));
        const int16 columns = static_cast<int16>(pick(1, rowLength));
        const int16 rows = static_cast<int16>(pick(1, 12));
        const uint32 bitOffset = pick(0, 9) * bpp;
        // The division can drop four bits, and the 2 makes up for it: 3 rows of 5 pixels at offset
        // 0 are 60 bits, and 60 / 8 + 2 = 9 bytes where 8 are needed.
        const std::vector<uint8> data = randomBytes((bitOffset + rowLength * rows * bpp) / 8 + 2);
        // Steps of the four text rotations; the start lies in the middle so every direction fits.
        const int32 steps[4][2] = {{1, W}, {W, -1}, {-1, -W}, {-W, 1}};
        const int r = static_cast<int>(pick(0, 3));
        const uint32 color = pick(0, 0xFFFFFF);
        const uint8 alpha = pickAlpha();
        std::vector<uint8> expected = randomBytes(W * W * 3);
        std::vector<uint8> actual = expected;
        // Byte offset 6240, pixel (32, 32). With at most 20 columns and 12 rows the drawing
        // reaches at most 19 pixels from there, within 13 to 51 of the 64-pixel square.
        const size_t start = (W / 2 + W / 2 * W) * 3;
        // Steps are in bytes here, hence the factor 3: for r = 1 a column step is 192 bytes, one
        // row down, and a row step is -3, one pixel left.
        pixel24::blendGlyphPlain(expected.data() + start, steps[r][0] * 3, steps[r][1] * 3, data.data(),
                                 bitOffset, rowLength, bpp, rows, columns, color, alpha);
        pixel24::blendGlyph(actual.data() + start, steps[r][0] * 3, steps[r][1] * 3, data.data(), bitOffset,
                            rowLength, bpp, rows, columns, color, alpha);
        ASSERT_EQ(expected, actual) << "seed " << SEED << " iteration " << i << " rotation " << r << " alpha "
                                    << int(alpha);
    }
}

// The ends of the scale are cases of their own. By the formula below, value 15 at alpha 255 would
// give (255 * 65025) >> 16 = 253 and value 0 would give 14, but the rows expect 255 and 0. At
// alpha 254 the formula holds for value 15 again: m = 255 * 254 = 64770 gives 252.
TEST(PixelOps, GlyphCoverageExpandsBySixteenPlusFifteen)
{
    struct Row
    {
        uint8 value;
        uint8 alpha;
        uint8 expectedRed; // colour red 255 over black
    };
    // a = 16 v + 15: v = 1 gives a = 31, m = 7905 at alpha 255, (255 * 7905) >> 16 = 30.
    const Row rows[] = {{1, 255, 30}, {15, 255, 255}, {15, 254, 252}, {8, 255, 141}, {0, 255, 0}};
    for (const Row& row : rows)
    {
        uint8 px[3] = {0, 0, 0};
        const uint8 data[1] = {row.value};
        pixel24::blendGlyph(px, 3, 3, data, 0, 1, 4, 1, 1, 0xFF0000, row.alpha);
        // Pixels are stored blue, green, red, so the red result is in byte 2 and byte 0 must stay
        // 0.
        EXPECT_EQ(px[2], row.expectedRed) << "value " << int(row.value) << " alpha " << int(row.alpha);
        EXPECT_EQ(px[0], 0);
    }
}

} // namespace
