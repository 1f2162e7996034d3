// The 24-bpp back end on the test board: with blitter capabilities 0 every operation is drawn by the
// CPU (pixel bytes asserted), with full capabilities each becomes one queued BlitOp (asserted field
// by field) and no pixel is touched.
#include <gtest/gtest.h>

#include <vector>

#include "RenderTestSupport.hpp"
#include "tw/Color.hpp"
#include "tw/lcd/PixelOps24.hpp"

using namespace tw;
using rt::Board;

namespace
{

const uint32 ALL_CAPS = 0x1FF;
// Pixels per display row. It is also the destination stride of each operation, and W * 480 * 3 is
// the size of the frame buffer in bytes.
const uint32 W = 800;

// The fields an operation is compared with, filled by brace lists in this order. The destination
// stride is left out because expectOp always requires W.
struct ExpectedOp
{
    uint32 operation;
    const void* pSrc;
    const void* pDst;
    uint16 nSteps;
    uint16 nLoops;
    // Counted in pixels, as the full width of the source bitmap and not of the copied part; 0 for
    // fills, which have no source.
    uint16 srcLoopStride;
    uint32 color;
    uint8 alpha;
};

void expectOp(const BlitOp& op, const ExpectedOp& e)
{
    EXPECT_EQ(op.operation, e.operation);
    EXPECT_EQ(static_cast<const void*>(op.pSrc), e.pSrc);
    EXPECT_EQ(static_cast<const void*>(op.pDst), e.pDst);
    EXPECT_EQ(op.nSteps, e.nSteps);
    EXPECT_EQ(op.nLoops, e.nLoops);
    EXPECT_EQ(op.srcLoopStride, e.srcLoopStride);
    EXPECT_EQ(op.dstLoopStride, W);
    EXPECT_EQ(op.color.getColor32(), e.color);
    EXPECT_EQ(op.alpha, e.alpha);
}

// Copies the pixel's three bytes in memory order, which is blue, green, red. Expected values are
// therefore written in reverse of a 0xRRGGBB colour.
std::vector<uint8> bgr(Board& b, int x, int y)
{
    return std::vector<uint8>(b.px(x, y), b.px(x, y) + 3);
}

// Scans the whole frame buffer, so a stray write anywhere is found. It relies on a new Board
// starting with a zeroed buffer.
bool allZero(Board& b)
{
    const uint8* p = b.fb();
    for (size_t i = 0; i < W * 480 * 3; i++)
    {
        if (p[i] != 0)
        {
            return false;
        }
    }
    return true;
}

TEST(LCD24bppFill, EmptyOrTransparentFillsDoNothingOnEitherPath)
{
    // Zero width, zero height and a negative width: a size that is not positive must end the call
    // before it is used as a loop count or turned into an unsigned one.
    const Rect empties[] = {Rect(10, 10, 0, 5), Rect(10, 10, 5, 0), Rect(10, 10, -3, 5)};
    for (uint32 caps : {0u, ALL_CAPS})
    {
        Board b(caps);
        for (const Rect& r : empties)
        {
            b.lcd.fillRect(r, 0xFFFFFF, 255);
        }
        b.lcd.fillRect(Rect(10, 10, 5, 5), 0xFFFFFF, 0);
        EXPECT_TRUE(b.dma.queued.empty()) << "caps " << caps;
        EXPECT_TRUE(allZero(b)) << "caps " << caps;
        // The early return comes before the OS is asked for anything, so an empty fill cannot wait
        // on the frame buffer.
        EXPECT_EQ(twtest::FakeOS::state().takes, 0);
    }
}

TEST(LCD24bppFill, CpuBlendsWithWeight256MinusAlphaAndAShift)
{
    struct Row
    {
        uint32 color;
        uint8 alpha;
        uint8 under; // every byte of the frame buffer before the fill
        uint8 b, g, r;
    };
    const Row rows[] = {
        {0xFF0000, 128, 0, 0, 0, 127}, // (255 * 128 + 0 * 128) >> 8
        {0xFF0000, 255, 0, 0, 0, 255}, // opaque: the colour's bytes
        {0x123456, 255, 0x99, 0x56, 0x34, 0x12},
        {0x00FF00, 1, 255, 254, 255, 254}, // (0 * 1 + 255 * 255) >> 8 = 254, not 255
        {0xFFFFFF, 254, 0, 253, 253, 253},
    };
    for (const Row& row : rows)
    {
        Board b(0);
        // A known background makes both the blend and the untouched surroundings checkable.
        std::memset(b.fb(), row.under, W * 480 * 3);
        b.lcd.fillRect(Rect(3, 2, 5, 3), row.color, row.alpha);
        EXPECT_EQ(bgr(b, 3, 2), (std::vector<uint8>{row.b, row.g, row.r})) << std::hex << row.color;
        // The last pixel of the rectangle, at (3 + 5 - 1, 2 + 3 - 1). Together with the first one
        // it pins down both ends of the loops.
        EXPECT_EQ(bgr(b, 7, 4), (std::vector<uint8>{row.b, row.g, row.r}));
        // Just outside the rectangle on every side.
        for (const auto& p : {std::pair<int, int>{2, 2}, {8, 2}, {3, 1}, {3, 5}})
        {
            EXPECT_EQ(bgr(b, p.first, p.second), (std::vector<uint8>(3, row.under)));
        }
        EXPECT_TRUE(b.dma.queued.empty());
        // One take and one give for each CPU fill. The two have to balance, or the next user of
        // the frame buffer would wait for ever.
        EXPECT_EQ(twtest::FakeOS::state().takes, 1);
        EXPECT_EQ(twtest::FakeOS::state().gives, 1);
    }
}

TEST(LCD24bppFill, BlitterGetsTheFillWhenItHasTheCapability)
{
    struct Row
    {
        uint32 caps;
        uint8 alpha;
        uint32 expectedOp; // 0: the CPU draws
    };
    // The capability has to match the kind of fill exactly. An opaque fill is not handed over as a
    // blended one when only that bit is set, nor the other way round.
    const Row rows[] = {
        {ALL_CAPS, 255, BLIT_OP_FILL},
        {ALL_CAPS, 128, BLIT_OP_FILL_WITH_ALPHA},
        {BLIT_OP_FILL, 128, 0},
        {BLIT_OP_FILL_WITH_ALPHA, 255, 0},
    };
    for (const Row& row : rows)
    {
        Board b(row.caps);
        b.lcd.fillRect(Rect(100, 50, 17, 9), 0x0A8AB7, row.alpha);
        if (row.expectedOp == 0)
        {
            EXPECT_TRUE(b.dma.queued.empty());
            EXPECT_NE(bgr(b, 100, 50), (std::vector<uint8>{0, 0, 0}));
            continue;
        }
        ASSERT_EQ(b.dma.queued.size(), 1u);
        // Steps are the width and loops the height, 17 and 9 here. Their difference would reveal
        // swapped arguments.
        expectOp(b.dma.queued[0], {row.expectedOp, nullptr, b.dst(100, 50), 17, 9, 0, 0x0A8AB7, row.alpha});
        // The queued operation is only recorded, so a pixel that changed would mean that the CPU
        // had drawn as well.
        EXPECT_TRUE(allZero(b));
    }
}

TEST(LCD24bppLines, DrawRectOutlinesTheOutermostPixels)
{
    Board b(0);
    b.lcd.drawRect(Rect(10, 10, 5, 3), 0xFFFFFF, 255);
    // Columns 10 and 14 over rows 10..12, rows 10 and 12 over columns 10..14, nothing else.
    for (int y = 8; y < 15; y++)
    {
        for (int x = 8; x < 17; x++)
        {
            // The scanned window reaches two pixels beyond the rectangle on each side, so lines
            // that are too long or one pixel off are caught.
            const bool inside = x >= 10 && x <= 14 && y >= 10 && y <= 12;
            const bool edge = inside && (x == 10 || x == 14 || y == 10 || y == 12);
            EXPECT_EQ(b.px(x, y)[0], edge ? 255 : 0) << x << "," << y;
        }
    }
}

TEST(LCD24bppLines, BordersAreFourFillsLeftRightTopBottomInsideTheRectangle)
{
    Board b(ALL_CAPS);
    b.lcd.drawBorder(Rect(10, 20, 30, 40), 3, 0x112233, 100);
    ASSERT_EQ(b.dma.queued.size(), 4u);
    // The right bar starts at 10 + 30 - 3 = 37 and the bottom one at 20 + 40 - 3 = 57. All four
    // run the full length, so they overlap in the corners.
    const struct
    {
        int x, y, w, h;
    } fills[] = {{10, 20, 3, 40}, {37, 20, 3, 40}, {10, 20, 30, 3}, {10, 57, 30, 3}};
    for (int i = 0; i < 4; i++)
    {
        expectOp(b.dma.queued[i],
                 {BLIT_OP_FILL_WITH_ALPHA, nullptr, b.dst(fills[i].x, fills[i].y),
                  static_cast<uint16>(fills[i].w), static_cast<uint16>(fills[i].h), 0, 0x112233, 100});
    }
    // Empties the queue so that the indices below start at the two line operations.
    b.dma.queued.clear();
    // Both lines get the same numbers, length 7 and thickness 2. The horizontal one becomes 7 x 2
    // and the vertical one 2 x 7.
    b.lcd.drawHorizontalLine(5, 6, 7, 2, 0x1, 255);
    b.lcd.drawVerticalLine(5, 6, 7, 2, 0x1, 255);
    ASSERT_EQ(b.dma.queued.size(), 2u);
    expectOp(b.dma.queued[0], {BLIT_OP_FILL, nullptr, b.dst(5, 6), 7, 2, 0, 1, 255});
    expectOp(b.dma.queued[1], {BLIT_OP_FILL, nullptr, b.dst(5, 6), 2, 7, 0, 1, 255});
}

TEST(LCD24bppLines, CornersOfATranslucentRectAreBlendedTwice)
{
    Board b(0);
    b.lcd.drawRect(Rect(0, 0, 4, 4), 0xFF, 128);
    EXPECT_EQ(b.px(0, 0)[0], 191); // 127, then (255 * 128 + 127 * 128) >> 8
    EXPECT_EQ(b.px(1, 0)[0], 127);
}

class LCD24bppCopy : public ::testing::Test
{
protected:
    void SetUp() override { rt::registerTestBitmaps(); }

    // Member initialisers run before SetUp, so testPixels has to answer before this test's
    // registration has been made.
    const uint8* rgb = rt::testPixels(rt::BMP_RGB_21x10); // 21 x 10, rows of 63 bytes
    const Rect source{100, 50, 21, 10};
    // Relative to source, so the copy lands at (103, 52) and covers columns 103 to 109 and rows 52
    // to 56.
    const Rect part{3, 2, 7, 5}; // odd width
};

TEST_F(LCD24bppCopy, CpuCopiesRowsWithTheSourceStride)
{
    Board b(0);
    b.lcd.blitCopy(reinterpret_cast<const uint16*>(rgb), source, part, 255, false);
    for (int y = 0; y < 5; y++)
    {
        // Row y of the part begins at source pixel (2 + y) * 21 + 3. Advancing by the part's width
        // of 7 instead of 21 would already fail at the second row.
        EXPECT_EQ(0, std::memcmp(b.px(103, 52 + y), rgb + ((2 + y) * 21 + 3) * 3, 7 * 3)) << "row " << y;
        EXPECT_EQ(bgr(b, 110, 52 + y), (std::vector<uint8>{0, 0, 0}));
        EXPECT_EQ(bgr(b, 102, 52 + y), (std::vector<uint8>{0, 0, 0}));
    }
    EXPECT_EQ(bgr(b, 103, 57), (std::vector<uint8>{0, 0, 0}));
}

TEST_F(LCD24bppCopy, CpuBlendsEachByteWithTheGlobalAlpha)
{
    Board b(0);
    std::memset(b.fb(), 200, W * 480 * 3);
    b.lcd.blitCopy(reinterpret_cast<const uint16*>(rgb), source, part, 77, false);
    for (int i = 0; i < 21; i++)
    {
        const uint8 s = rgb[(2 * 21 + 3) * 3 + i];
        // The weights are 77 and 179, which add up to 256. A source byte of 100 gives (7700 +
        // 35800) >> 8 = 169, rounded down.
        EXPECT_EQ(b.px(103, 52)[i], (s * 77 + 200 * (256 - 77)) >> 8);
    }
}

TEST_F(LCD24bppCopy, BlitterChoiceFollowsAlphaTransparencyAndCaps)
{
    struct Row
    {
        uint32 caps;
        uint8 alpha;
        bool transparent;
        uint32 expectedOp; // 0: the CPU copies
    };
    // Alpha 255 asks for a plain copy, a lower alpha for a blended one, and the transparency flag
    // for a capability that BOARD_CAPS lacks. Without the matching bit the CPU does the work, even
    // if a related bit is set.
    const Row rows[] = {
        {ALL_CAPS, 255, false, BLIT_OP_COPY},
        {ALL_CAPS, 254, false, BLIT_OP_COPY_WITH_ALPHA},
        {ALL_CAPS, 255, true, BLIT_OP_COPY}, // the HAL queues alpha 255 as a plain copy
        {twtest::RecordingDMA::BOARD_CAPS, 255, true, 0},
        {BLIT_OP_COPY, 128, false, 0},
        {BLIT_OP_COPY_WITH_ALPHA, 255, false, 0},
    };
    for (const Row& row : rows)
    {
        Board b(row.caps);
        b.lcd.blitCopy(reinterpret_cast<const uint16*>(rgb), source, part, row.alpha, row.transparent);
        if (row.expectedOp == 0)
        {
            // The CPU ignores the transparency flag: a plain (or blended) copy.
            EXPECT_TRUE(b.dma.queued.empty());
            const uint8 s = rgb[(2 * 21 + 3) * 3];
            // The frame buffer is zero here, so the destination term of the blend drops out and
            // only the weighted source byte remains.
            EXPECT_EQ(b.px(103, 52)[0], row.alpha == 255 ? s : (s * row.alpha) >> 8);
            continue;
        }
        ASSERT_EQ(b.dma.queued.size(), 1u) << "caps " << row.caps;
        // The source address is that of the part's first pixel, 3 + 2 * 21 = 45 pixels or 135
        // bytes in, while the stride stays at the full 21.
        expectOp(b.dma.queued[0],
                 {row.expectedOp, rgb + (3 + 2 * 21) * 3, b.dst(103, 52), 7, 5, 21, 0, row.alpha});
    }
}

TEST_F(LCD24bppCopy, AlphaZeroCopiesNothing)
{
    // Each of the four ways to start a copy has to check alpha 0, whichever path would draw and
    // whichever pixel format is used.
    for (uint32 caps : {0u, ALL_CAPS})
    {
        Board b(caps);
        b.lcd.blitCopy(reinterpret_cast<const uint16*>(rgb), source, part, 0, false);
        b.lcd.blitCopy(rgb, Bitmap::RGB888, source, part, 0, false);
        b.lcd.drawPartialBitmap(Bitmap(rt::BMP_RGB_21x10), 0, 0, part, 0);
        b.lcd.drawPartialBitmap(Bitmap(rt::BMP_OPAQUE_100x50), 0, 0, part, 0);
        EXPECT_TRUE(b.dma.queued.empty());
        EXPECT_TRUE(allZero(b));
    }
}

TEST(LCD24bppArgb, CpuBlendsByOwnAndGlobalAlpha)
{
    struct Row
    {
        uint8 ownAlpha;
        uint8 globalAlpha;
        uint8 expected; // every byte: source 255 over frame buffer 0
    };
    // m = alpha x A; (s m + d (65536 - m)) >> 16: only A = 255 with alpha 255 copies exactly.
    const Row rows[] = {
        {0, 255, 0}, {255, 255, 255}, {128, 255, 127}, {255, 254, 252}, {1, 255, 0}, {128, 0, 0},
    };
    // For A = 128 and alpha 255, m is 32640 and 255 * 32640 >> 16 = 127. For A = 1 the product 255
    // * 255 = 65025 stays below 65536, so nothing becomes visible.
    for (const Row& row : rows)
    {
        Board b(0);
        const uint32 pixel = (static_cast<uint32>(row.ownAlpha) << 24) | 0xFFFFFF;
        b.lcd.blitCopyARGB8888(reinterpret_cast<const uint16*>(&pixel), Rect(4, 4, 1, 1), Rect(0, 0, 1, 1),
                               row.globalAlpha);
        EXPECT_EQ(bgr(b, 4, 4), (std::vector<uint8>(3, row.expected)))
            << "A " << int(row.ownAlpha) << " alpha " << int(row.globalAlpha);
    }
    // Own alpha 0 leaves whatever was there.
    Board b(0);
    // Over a zeroed buffer an untouched pixel looks the same as one written black, so a background
    // other than zero is needed to tell them apart.
    std::memset(b.fb(), 0x5A, W * 480 * 3);
    const uint32 clear = 0x00FFFFFF;
    b.lcd.blitCopyARGB8888(reinterpret_cast<const uint16*>(&clear), Rect(4, 4, 1, 1), Rect(0, 0, 1, 1), 255);
    EXPECT_EQ(bgr(b, 4, 4), (std::vector<uint8>(3, 0x5A)));
}

TEST(LCD24bppArgb, BlitterChoiceFollowsAlphaAndCaps)
{
    // Two rows of two pixels, with the alpha in the top byte. The part's right column is made up
    // of words 1 and 3.
    const uint32 words[4] = {0xFF112233, 0x80445566, 0x00778899, 0xFFAABBCC};
    struct Row
    {
        uint32 caps;
        uint8 alpha;
        uint32 expectedOp;
    };
    const Row rows[] = {
        {ALL_CAPS, 255, BLIT_OP_COPY_ARGB8888},
        {ALL_CAPS, 200, BLIT_OP_COPY_ARGB8888_WITH_ALPHA},
        {BLIT_OP_COPY_ARGB8888, 200, 0},
        {BLIT_OP_COPY_ARGB8888_WITH_ALPHA, 255, 0},
    };
    for (const Row& row : rows)
    {
        Board b(row.caps);
        // A 2 x 2 source at (30, 40); the part is its right column.
        b.lcd.blitCopyARGB8888(reinterpret_cast<const uint16*>(words), Rect(30, 40, 2, 2), Rect(1, 0, 1, 2),
                               row.alpha);
        if (row.expectedOp == 0)
        {
            EXPECT_TRUE(b.dma.queued.empty());
            // The left column lies inside the source but outside the part, so the CPU has to skip
            // it and draw only at x = 31.
            EXPECT_EQ(bgr(b, 30, 40), (std::vector<uint8>{0, 0, 0}));
            EXPECT_NE(bgr(b, 31, 40), (std::vector<uint8>{0, 0, 0}));
            continue;
        }
        ASSERT_EQ(b.dma.queued.size(), 1u);
        // One step and two loops with a source stride of 2: after words[1] the next row starts at
        // words[3].
        expectOp(b.dma.queued[0], {row.expectedOp, &words[1], b.dst(31, 40), 1, 2, 2, 0, row.alpha});
    }
}

TEST_F(LCD24bppCopy, FormatFormDispatchesAndIgnoresTheTransparencyFlag)
{
    Board b(ALL_CAPS);
    b.lcd.blitCopy(rgb, Bitmap::RGB888, source, part, 255, true);
    const uint8* argb = rt::testPixels(rt::BMP_OPAQUE_100x50);
    b.lcd.blitCopy(argb, Bitmap::ARGB8888, Rect(0, 0, 100, 50), Rect(0, 0, 10, 10), 255, true);
    // RGB565 and GRAY4 are dropped without an operation, so four calls leave two entries in the
    // queue.
    b.lcd.blitCopy(argb, Bitmap::RGB565, Rect(0, 0, 100, 50), Rect(0, 0, 10, 10), 255, false);
    b.lcd.blitCopy(argb, Bitmap::GRAY4, Rect(0, 0, 100, 50), Rect(0, 0, 10, 10), 255, false);
    ASSERT_EQ(b.dma.queued.size(), 2u);
    EXPECT_EQ(b.dma.queued[0].operation, BLIT_OP_COPY); // flag cleared: not a transparent-pixel copy
    EXPECT_EQ(b.dma.queued[1].operation, BLIT_OP_COPY_ARGB8888);
}

TEST_F(LCD24bppCopy, PartialBitmapStartsAtThePartsFirstPixel)
{
    const uint8* argb = rt::testPixels(rt::BMP_OPAQUE_100x50);
    const Bitmap bmp(rt::BMP_OPAQUE_100x50);
    {
        Board b(ALL_CAPS);
        b.lcd.drawPartialBitmap(bmp, 100, 50, Rect(10, 5, 20, 10), 255);
        ASSERT_EQ(b.dma.queued.size(), 1u);
        // The source begins at pixel 10 + 5 * 100 = 510, or byte 2040. The position (100, 50) is
        // that of the bitmap's corner, so the part lands at (110, 55).
        expectOp(b.dma.queued[0],
                 {BLIT_OP_COPY_ARGB8888, argb + (10 + 5 * 100) * 4, b.dst(110, 55), 20, 10, 100, 0, 255});
    }
    {
        Board b(0);
        b.lcd.drawPartialBitmap(bmp, 100, 50, Rect(10, 5, 20, 10), 255);
        // Pixel (10, 5) of the bitmap lands at (110, 55); the plain loop is the oracle.
        std::vector<uint8> expected(3 * W * 480, 0);
        // The strides here are in bytes, W * 3 for the display and 100 * 4 = 400 for the bitmap,
        // unlike those of the operations, which count pixels.
        pixel24::blendArgb8888Plain(expected.data() + (110 + 55 * W) * 3, W * 3, argb + (10 + 5 * 100) * 4,
                                    400, 20, 10, 255);
        // Compares the complete frame, so pixels written outside the 20 x 10 part fail as well.
        EXPECT_EQ(0, std::memcmp(expected.data(), b.fb(), expected.size()));
    }
    {
        Board b(ALL_CAPS); // RGB888 bitmaps go through the 24-bit copy
        b.lcd.drawPartialBitmap(Bitmap(rt::BMP_RGB_21x10), 7, 8, Rect(1, 1, 3, 3), 128);
        ASSERT_EQ(b.dma.queued.size(), 1u);
        // The source starts one row and one column in, at 1 + 21 = 22 pixels of three bytes, and
        // the destination is (7 + 1, 8 + 1).
        expectOp(b.dma.queued[0],
                 {BLIT_OP_COPY_WITH_ALPHA, rgb + (1 + 21) * 3, b.dst(8, 9), 3, 3, 21, 0, 128});
    }
    {
        Board b(ALL_CAPS); // RGB565 is not drawable on this display, unknown ids are empty
        b.lcd.drawPartialBitmap(Bitmap(rt::BMP_RGB565_4x4), 0, 0, Rect(0, 0, 4, 4), 255);
        b.lcd.drawPartialBitmap(Bitmap(), 0, 0, Rect(0, 0, 0, 0), 255);
        EXPECT_TRUE(b.dma.queued.empty());
    }
}

TEST(ColorConversion, PacksByTheDisplaysBitDepth)
{
    // At depth 16 the channels pack as 0xF800 | 0x0400 = 0xFC00. Grey depths keep the top bits of
    // the 16-bit sum: 37066 >> 12 = 9, >> 14 = 2 and >> 15 = 1. Depths 8 and 32 give the 16-bit
    // result.
    struct Row
    {
        uint8 depth;
        uint32 expected;
    };
    // 255, 128, 0: grey sum 255 x 54 + 128 x 182 = 37066.
    const Row rows[] = {{24, 0xFF8000}, {16, 0xFC00}, {4, 9}, {2, 2}, {1, 1}, {8, 0xFC00}, {32, 0xFC00}};
    for (const Row& row : rows)
    {
        twtest::TestBoard<> b;
        // The conversion is static and takes the depth from the current display, so the board has
        // to exist and its depth be set before the call. A colour converted earlier does not
        // follow a later change.
        b.lcd.depth = row.depth;
        EXPECT_EQ(Color::getColorFrom24BitRGB(255, 128, 0).getColor32(), row.expected)
            << "depth " << int(row.depth);
    }
}

} // namespace
