// Painters: the bitmap painter's four blending loops against the generic per-pixel path, the run
// cut at the bitmap's edge, and the formats and bitmaps that draw nothing.
#include <gtest/gtest.h>

#include <random>

#include "CanvasTestSupport.hpp"
#include "tw/widgets/canvas/AbstractPainterRGB888.hpp"
#include "tw/widgets/canvas/PainterRGB888Bitmap.hpp"

using namespace canvastest;

namespace
{
// One blend of a single source pixel over a single destination pixel. Cover and both alphas scale
// the source's weight together, so 255 in all three with an opaque source means a plain copy.
struct PixelCase
{
    const char* name;
    TestBitmapId bitmap;
    uint32_t source; // ARGB8888 word, or 0x00RRGGBB for RGB888
    uint32_t dest;   // 0x00RRGGBB
    uint8_t cover;
    uint8_t painterAlpha;
    uint8_t widgetAlpha;
    uint32_t expected; // 0x00RRGGBB
};

class BitmapPainterPixelTest : public ::testing::TestWithParam<PixelCase>
{
protected:
    void SetUp() override { ensureTestBitmaps(); }
};

// Writes one pixel into the store behind the given bitmap. RGB888 bytes go in as blue, green, red,
// so 0x1E140A is stored as 0A 14 1E and the top byte of the value is dropped. An id other than
// BMP_ARGB_104x4 lands in the RGB store.
void setSource(TestBitmapId id, int index, uint32_t value)
{
    if (id == BMP_ARGB_104x4)
    {
        argbPixels()[index] = value;
    }
    else
    {
        rgbPixels()[index * 3 + 0] = static_cast<uint8_t>(value);
        rgbPixels()[index * 3 + 1] = static_cast<uint8_t>(value >> 8);
        rgbPixels()[index * 3 + 2] = static_cast<uint8_t>(value >> 16);
    }
}

// Inverse of writePixel: the first byte in memory is blue and ends up in the low byte, which lets
// expected values be written as 0x00RRGGBB.
uint32_t readPixel(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16);
}

void writePixel(uint8_t* p, uint32_t rgb)
{
    p[0] = static_cast<uint8_t>(rgb);
    p[1] = static_cast<uint8_t>(rgb >> 8);
    p[2] = static_cast<uint8_t>(rgb >> 16);
}

TEST_P(BitmapPainterPixelTest, BlendsOnePixel)
{
    const PixelCase& c = GetParam();
    // The stores outlive a single test, so each case writes the source pixel it is about to read.
    // Offset (0, 0) with x and y 0 then selects exactly that pixel.
    setSource(c.bitmap, 0, c.source);
    tw::PainterRGB888Bitmap painter(tw::Bitmap(c.bitmap), c.painterAlpha);
    painter.setOffset(0, 0);
    painter.setWidgetAlpha(c.widgetAlpha);
    uint8_t row[3];
    writePixel(row, c.dest);
    painter.render(row, 0, 0, 0, 1, &c.cover);
    EXPECT_EQ(readPixel(row), c.expected) << std::hex << readPixel(row);
}

// Expected values follow D + floor((S - D) x w / 2^k). For argbHalfCover, w = 128 x 255 = 32640
// and 255 x 32640 / 2^16 gives 127, or 0x7F. For argbPainterAlpha128, w = 255 x 128 x 255 and k =
// 24, which gives 126, or 0x7E. For rgbDarkenOne, -100 x 1 / 256 floors to -1, so 200 becomes 199,
// or 0xC7.
INSTANTIATE_TEST_SUITE_P(
    Examples, BitmapPainterPixelTest,
    ::testing::Values(
        PixelCase{"argbCopy", BMP_ARGB_104x4, 0xFF0000FF, 0x000000, 255, 255, 255, 0x0000FF},
        PixelCase{"argbHalfCover", BMP_ARGB_104x4, 0xFF0000FF, 0x000000, 128, 255, 255, 0x00007F},
        PixelCase{"argbPainterAlpha128", BMP_ARGB_104x4, 0xFF0000FF, 0x000000, 255, 128, 255, 0x00007E},
        PixelCase{"argbWidgetAlpha128", BMP_ARGB_104x4, 0xFF0000FF, 0x000000, 255, 255, 128, 0x00007E},
        PixelCase{"argbTransparentFull", BMP_ARGB_104x4, 0x00FFFFFF, 0x123456, 255, 255, 255, 0x123456},
        PixelCase{"argbTransparentPartial", BMP_ARGB_104x4, 0x00FFFFFF, 0x123456, 255, 200, 255, 0x123456},
        PixelCase{"argbDarkenRoundsDown", BMP_ARGB_104x4, 0xFF646464, 0xC8C8C8, 1, 255, 255, 0xC7C7C7},
        // a = 254, w = 255 x 254 x 255: 255 + floor(-255 x w / 2^24) = 3
        PixelCase{"argbDarkenPartialAlpha", BMP_ARGB_104x4, 0xFF000000, 0xFFFFFF, 255, 254, 255, 0x030303},
        PixelCase{"rgbCopy", BMP_RGB_104x4, 0x1E140A, 0xC8C8C8, 255, 255, 255, 0x1E140A},
        PixelCase{"rgbZeroCover", BMP_RGB_104x4, 0x1E140A, 0xC8C8C8, 0, 255, 255, 0xC8C8C8},
        PixelCase{"rgbDarkenHalf", BMP_RGB_104x4, 0x646464, 0xC8C8C8, 128, 255, 255, 0x969696},
        PixelCase{"rgbDarkenOne", BMP_RGB_104x4, 0x646464, 0xC8C8C8, 1, 255, 255, 0xC7C7C7},
        PixelCase{"rgbPartialAlpha", BMP_RGB_104x4, 0xFFFFFF, 0x000000, 255, 128, 255, 0x7F7F7F}),
    [](const ::testing::TestParamInfo<PixelCase>& info) { return std::string(info.param.name); });

// Gives pixel i of both bitmaps the value i + 1, so a result tells which source pixel was read.
// The largest value is 416, so the 0xEEEEEE filling the row cannot be mistaken for a source pixel.
class BitmapPainterRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureTestBitmaps();
        for (int i = 0; i < 104 * 4; ++i)
        {
            setSource(BMP_ARGB_104x4, i, 0xFF000000u | static_cast<uint32_t>(i + 1));
            setSource(BMP_RGB_104x4, i, static_cast<uint32_t>(i + 1));
        }
        std::fill(row, row + sizeof(row), 0xEE);
        std::fill(covers, covers + sizeof(covers), 255);
    }

    uint8_t row[200 * 3];
    uint8_t covers[200];
};

TEST_F(BitmapPainterRunTest, RunIsCutAtTheBitmapsRightEdge)
{
    for (TestBitmapId id : {BMP_ARGB_104x4, BMP_RGB_104x4})
    {
        // Restores the 0xEE fill, which the previous bitmap's run has overwritten. The second call
        // below does the same before checking that nothing is drawn.
        SetUp();
        tw::PainterRGB888Bitmap painter(tw::Bitmap(id), 255);
        // The area starts at widget column 96, the run at area column 4: widget columns 100..109.
        painter.setOffset(96, 1);
        painter.render(row, 4, 0, 0, 10, covers);
        for (int i = 0; i < 4; ++i)
        {
            // Widget column 100 + i of bitmap row 1 is source pixel 104 + 100 + i.
            EXPECT_EQ(readPixel(row + (4 + i) * 3), static_cast<uint32_t>(104 + 100 + i + 1)) << id;
        }
        EXPECT_EQ(readPixel(row + 8 * 3), 0xEEEEEEu) << "beyond the bitmap";

        SetUp();
        painter.render(row, 8, 0, 0, 10, covers); // widget column 104: nothing
        EXPECT_EQ(readPixel(row + 8 * 3), 0xEEEEEEu);
        painter.setOffset(0, 4); // bitmap row 4 does not exist
        painter.render(row, 0, 0, 0, 10, covers);
        EXPECT_EQ(readPixel(row), 0xEEEEEEu);
    }
}

// The three ids cover a format this painter does not draw although it has pixels, a drawable
// format with null data, and no bitmap at all. Full cover is passed, so an untouched pixel cannot
// be the result of a zero weight.
TEST_F(BitmapPainterRunTest, BitmapsThatCannotBeDrawnLeaveTheFrameBufferAlone)
{
    for (tw::BitmapId id : {tw::BitmapId(BMP_RGB565_8x8), tw::BitmapId(BMP_ARGB_NO_DATA), tw::BITMAP_INVALID})
    {
        tw::PainterRGB888Bitmap painter(tw::Bitmap(id), 255);
        painter.render(row, 0, 0, 0, 8, covers);
        EXPECT_EQ(readPixel(row), 0xEEEEEEu) << id;
    }
}

// The blending table written out plainly: D + floor((S - D) x w / 2^k) in 64-bit arithmetic.
uint8_t tableBlend(int d, int s, int64_t w, int k)
{
    const int64_t num = static_cast<int64_t>(s - d) * w;
    const int64_t den = int64_t(1) << k;
    // Division truncates toward zero while the table needs the floor, so a negative quotient with
    // a remainder goes down by one. With d = 200, s = 100, w = 1 and k = 8, -100 / 256 truncates
    // to 0, is corrected to -1, and the result is 199.
    int64_t q = num / den;
    if (num % den != 0 && num < 0)
    {
        --q;
    }
    // The weights used here stay below 2^k (255 < 256, 65025 < 65536, 255^3 < 2^24), so the result
    // lies between d and s and the cast loses nothing.
    return static_cast<uint8_t>(d + q);
}

// Independent model of a run: picks weight and shift by format and opacity, then blends each
// channel with tableBlend. offX is the bitmap column of the first pixel, and d must already point
// at that pixel. The run ends at column 104, as the painter's must.
void referenceRun(TestBitmapId id, int offX, int offY, uint8_t painterAlpha, uint8_t widgetAlpha, uint8_t* d,
                  unsigned count, const uint8_t* cov)
{
    // Both alphas are folded into one before the pixel loop, rounding down: 254 and 128 give 32512
    // / 255 = 127.
    const int a = widgetAlpha * painterAlpha / 255;
    for (unsigned i = 0; i < count && offX + static_cast<int>(i) < 104; ++i, d += 3)
    {
        const int index = offX + static_cast<int>(i) + offY * 104;
        int sb, sg, sr, sa;
        if (id == BMP_ARGB_104x4)
        {
            const uint32_t px = argbPixels()[index];
            sb = px & 0xFF;
            sg = (px >> 8) & 0xFF;
            sr = (px >> 16) & 0xFF;
            sa = px >> 24;
        }
        else
        {
            sb = rgbPixels()[index * 3];
            sg = rgbPixels()[index * 3 + 1];
            sr = rgbPixels()[index * 3 + 2];
            sa = 255;
        }
        const int c = cov[i];
        int64_t w;
        int k;
        if (id == BMP_RGB_104x4)
        {
            w = a == 255 ? c : c * a;
            k = a == 255 ? 8 : 16;
            // A full-weight pixel has to be copied, because the formula falls just short of the
            // source: with S = 255 and D = 0, 255 x 255 / 256 gives 254.
            if (a == 255 && c == 255)
            {
                d[0] = static_cast<uint8_t>(sb), d[1] = static_cast<uint8_t>(sg),
                d[2] = static_cast<uint8_t>(sr);
                continue;
            }
        }
        else
        {
            w = a == 255 ? c * sa : static_cast<int64_t>(c) * a * sa;
            k = a == 255 ? 16 : 24;
            // 65025 is 255 x 255, reached only when cover and source alpha are both full. Blending
            // instead would give 253 for S = 255 over D = 0.
            if (a == 255 && w == 65025)
            {
                d[0] = static_cast<uint8_t>(sb), d[1] = static_cast<uint8_t>(sg),
                d[2] = static_cast<uint8_t>(sr);
                continue;
            }
            if (a < 255 && w == 0)
            {
                continue;
            }
        }
        d[0] = tableBlend(d[0], sb, w, k);
        d[1] = tableBlend(d[1], sg, w, k);
        d[2] = tableBlend(d[2], sr, w, k);
    }
}

// The generic path of the 24-bit base, driven by the bitmap painter's own renderNext.
class GenericPathPainter : public tw::PainterRGB888Bitmap
{
public:
    using tw::PainterRGB888Bitmap::PainterRGB888Bitmap;

    void render(uint8_t* ptr, int x, int xAdjust, int y, unsigned count, const uint8_t* cov) override
    {
        // The qualified call bypasses the bitmap painter's own render. Without this override, the
        // comparison below would run the same loops on both sides.
        tw::AbstractPainterRGB888::render(ptr, x, xAdjust, y, count, cov);
    }
};

// Checks random runs against referenceRun, with a fixed seed so that a failure repeats. The low
// three bits of the iteration choose the format, force painter alpha to 255 and force widget alpha
// to 255, so each of the eight combinations comes up 50 times.
TEST_F(BitmapPainterRunTest, FourLoopsFollowTheBlendingTable)
{
    const unsigned seed = 777u;
    std::mt19937 rng(seed);
    for (int i = 0; i < 104 * 4; ++i)
    {
        setSource(BMP_ARGB_104x4, i, static_cast<uint32_t>(rng()));
        setSource(BMP_RGB_104x4, i, static_cast<uint32_t>(rng()));
    }
    for (int iteration = 0; iteration < 400; ++iteration)
    {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " iteration " << iteration);
        const TestBitmapId id = (iteration & 1) ? BMP_ARGB_104x4 : BMP_RGB_104x4;
        const uint8_t painterAlpha = (iteration & 2) ? 255 : static_cast<uint8_t>(rng());
        const uint8_t widgetAlpha = (iteration & 4) ? 255 : static_cast<uint8_t>(1 + rng() % 255);
        uint8_t cov[104];
        for (int i = 0; i < 104; ++i)
        {
            // About half of the covers are forced to 0 or 255, so the copy and no-change cases
            // turn up often among partial covers.
            const unsigned r = rng() % 4;
            cov[i] = r == 0 ? 0 : (r == 1 ? 255 : static_cast<uint8_t>(rng()));
        }
        uint8_t fast[104 * 3];
        for (uint8_t& b : fast)
        {
            b = static_cast<uint8_t>(rng());
        }
        uint8_t expected[104 * 3];
        std::copy(fast, fast + sizeof(fast), expected);

        // Start columns 0..39 with lengths 1..80 reach column 118 at most, so some runs are cut at
        // the bitmap's edge. The run begins at buffer pixel 2 and ends by pixel 81, within the 104
        // available.
        const int offX = static_cast<int>(rng() % 40);
        const int offY = static_cast<int>(rng() % 4);
        const unsigned count = 1 + rng() % 80;
        tw::PainterRGB888Bitmap painter(tw::Bitmap(id), painterAlpha);
        // The run's x of 2 is added back to this offset. For offX 0 or 1 the cast wraps to 65534
        // or 65535, and the sum is offX again modulo 2^16.
        painter.setOffset(static_cast<tw::uint16>(offX - 2), static_cast<tw::uint16>(offY));
        painter.setWidgetAlpha(widgetAlpha);
        painter.render(fast, 2, 0, 0, count, cov);
        referenceRun(id, offX, offY, painterAlpha, widgetAlpha, expected + 2 * 3, count, cov);
        // The whole buffer is compared, so a write before pixel 2 or past the end of the run also
        // fails.
        ASSERT_TRUE(std::equal(fast, fast + sizeof(fast), expected))
            << "format " << id << " painter alpha " << int(painterAlpha) << " widget alpha "
            << int(widgetAlpha);

        // At full opacity an ARGB8888 run blends exactly as the generic per-pixel path does.
        if (id == BMP_ARGB_104x4 && painterAlpha == 255 && widgetAlpha == 255)
        {
            uint8_t slow[104 * 3];
            // Both buffers restart from the same blended result, so any difference afterwards
            // comes from the two render paths.
            std::copy(expected, expected + sizeof(expected), slow);
            std::copy(expected, expected + sizeof(expected), fast);
            GenericPathPainter generic(tw::Bitmap(id), 255);
            generic.setOffset(static_cast<tw::uint16>(offX - 2), static_cast<tw::uint16>(offY));
            generic.render(slow, 2, 0, 0, count, cov);
            painter.render(fast, 2, 0, 0, count, cov);
            ASSERT_TRUE(std::equal(fast, fast + sizeof(fast), slow));
        }
    }
}

// White over black makes each result byte show the combined weight directly. The two alphas of 128
// must both take effect, since one alone would give 127 rather than 63.
TEST_F(BitmapPainterRunTest, GenericPathAppliesBothAlphasPerPixel)
{
    setSource(BMP_RGB_104x4, 0, 0xFFFFFF);
    GenericPathPainter painter(tw::Bitmap(BMP_RGB_104x4), 128);
    painter.setWidgetAlpha(128);
    uint8_t px[3] = {0, 0, 0};
    const uint8_t c = 255;
    painter.render(px, 0, 0, 0, 1, &c);
    // alpha = 255 x 128 / 255 = 128, then 128 x 128 / 255 = 64; w = 255 x 64: 255 x w >> 16 = 63.
    EXPECT_EQ(readPixel(px), 0x3F3F3Fu);
}
} // namespace
