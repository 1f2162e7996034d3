// String layout and drawing: pen positions, alignment, line feeds, skipping, clipping, wrapping and
// ellipses (recorded per glyph), glyph pixels by CPU and blitter, and the text area widget.
#include <gtest/gtest.h>

#include <vector>

#include "RenderTestSupport.hpp"
#include "tw/lcd/PixelOps24.hpp"
#include "tw/widgets/TextArea.hpp"

using namespace tw;
using rt::Board;
using rt::RecordingLCD;
using rt::u;

namespace
{

const uint32 ALL_CAPS = 0x1FF;
const uint32 W = 800;

LCD::StringVisuals visuals(const Font& font, Alignment alignment = LEFT,
                           WideTextAction action = WIDE_TEXT_NONE, uint16 linespace = 0,
                           uint8 indentation = 0, TextRotation rotation = TEXT_ROTATE_0)
{
    return LCD::StringVisuals(&font, 0xFFFFFF, 255, alignment, linespace, rotation, TEXT_DIRECTION_LTR,
                              indentation, action);
}

/** Pen positions of the recorded glyphs (x is moved right by the columns cut at the left). */
std::vector<int> xs(const RecordingLCD& lcd)
{
    std::vector<int> v;
    for (const auto& g : lcd.glyphs)
    {
        v.push_back(g.x - g.offsetX);
    }
    return v;
}

// Each test gets a new board with caps 0, so glyphs are drawn by the CPU. The redrawn area equals
// the widget unless a test passes its own, so by default the area cuts nothing off a text that
// fits the widget.
class StringLayout : public ::testing::Test
{
protected:
    Board b{0};
    const Rect widget{0, 0, 200, 100};
    const Rect all{0, 0, 200, 100};
};

TEST_F(StringLayout, PenAdvancesWithKerningAndGlyphsSitOnTheBaseline)
{
    b.lcd.drawString(widget, all, visuals(rt::font20()), u(u"HelloWorld!"));
    EXPECT_EQ(b.lcd.drawn(), "HelloWorld!");
    EXPECT_EQ(xs(b.lcd), (std::vector<int>{0, 15, 27, 32, 37, 49, 68, 80, 89, 94, 106}));
    EXPECT_EQ(b.lcd.glyphs[0].y, 6); // H: 20 - top 14
    EXPECT_EQ(b.lcd.glyphs[1].y, 9); // e: top 11
    EXPECT_EQ(b.lcd.glyphs[9].y, 5); // d: top 15
    // The whole string is drawn under one take and one give, not one pair per glyph.
    EXPECT_EQ(twtest::FakeOS::state().takes, 1);
    EXPECT_EQ(twtest::FakeOS::state().gives, 1);
}

TEST_F(StringLayout, AlignmentOffsetsTruncateTowardZero)
{
    struct Row
    {
        int16 width;
        Alignment alignment;
        uint8 indentation;
        int firstX;
    };
    // The text is 114 wide: centred in 200 it starts at (200 - 114) / 2 = 43, right-aligned with
    // indentation 3 at 200 - 114 - 3 = 83. In 101 pixels the quotient -6.5 becomes -6, where a
    // shift or rounding down would give -7.
    const Row rows[] = {
        {200, LEFT, 3, 3},   {200, CENTER, 0, 43}, {200, CENTER, 9, 43}, // centring ignores indentation
        {200, RIGHT, 3, 83}, {101, CENTER, 0, -6},                       // (101 - 114) / 2
    };
    for (const Row& row : rows)
    {
        b.lcd.glyphs.clear();
        const Rect area(0, 0, row.width, 40);
        b.lcd.drawString(area, area, visuals(rt::font20(), row.alignment, WIDE_TEXT_NONE, 0, row.indentation),
                         u(u"HelloWorld!"));
        ASSERT_FALSE(b.lcd.glyphs.empty());
        EXPECT_EQ(xs(b.lcd)[0], row.firstX) << "alignment " << int(row.alignment);
    }
}

TEST_F(StringLayout, StringWidthLineLayoutAndLineBreakerMeasureAlike)
{
    // Right-aligned, the first pen position is the area width less the line's measured width, both
    // without wrapping (the layout measures the line) and with it (the line breaker does).
    for (const char16_t* text : {u"HelloWorld!", u"WoWeWo", u"eWWo!"})
    {
        // "WoWeWo" has kerning after each W, so it measures 3 * (20 + 12 - 1) = 93 and starts at
        // 107. In "eWWo!" only the second W has it: 12 + 20 + 20 + 11 + 8 = 71.
        const int width = rt::font20().getStringWidth(u(text));
        for (WideTextAction action : {WIDE_TEXT_NONE, WIDE_TEXT_WORDWRAP})
        {
            b.lcd.glyphs.clear();
            b.lcd.drawString(widget, all, visuals(rt::font20(), RIGHT, action), u(text));
            ASSERT_FALSE(b.lcd.glyphs.empty());
            EXPECT_EQ(xs(b.lcd)[0], 200 - width) << "action " << int(action);
        }
    }
}

TEST_F(StringLayout, LineFeedStartsTheNextLineAtItsOwnOffset)
{
    b.lcd.drawString(widget, all, visuals(rt::font20(), RIGHT, WIDE_TEXT_NONE, 4), u(u"Hello\nWorld!"));
    EXPECT_EQ(b.lcd.drawn(), "HelloWorld!");
    EXPECT_EQ(b.lcd.glyphs[0].x, 200 - 49);
    // Glyph 5 is the W, as the line feed is not recorded. "Hello" measures 49 and "World!" 20 + 11
    // + 9 + 5 + 12 + 8 = 65, so the right-aligned lines start at different places.
    EXPECT_EQ(b.lcd.glyphs[5].x, 200 - 65);
    EXPECT_EQ(b.lcd.glyphs[5].y, 24 + 6); // line height 20 + 4
}

TEST_F(StringLayout, OnlyLinesMeetingTheRedrawnAreaAreDrawn)
{
    // Lines at 0, 20, 40; the area 25..35 meets the second only.
    b.lcd.drawString(widget, Rect(0, 25, 200, 10), visuals(rt::font20()), u(u"Hello\nWorld!\nHello"));
    EXPECT_EQ(b.lcd.drawn(), "World!");
    EXPECT_EQ(b.lcd.glyphs[0].y, 20 + 6);
}

TEST_F(StringLayout, GlyphsCutAtTheTopOrLeftCarryTheirOffsets)
{
    b.lcd.drawString(widget, Rect(5, 8, 100, 20), visuals(rt::font20()), u(u"Hel"));
    ASSERT_EQ(b.lcd.drawn(), "Hel");
    const RecordingLCD::Glyph& h = b.lcd.glyphs[0];
    EXPECT_EQ(h.x, 5); // pen 0 moved to the area's left edge
    // Counted from the pen, not from the glyph's first column. H begins one column right of the
    // pen, so an offset of 5 hides four of its columns.
    EXPECT_EQ(h.offsetX, 5);
    EXPECT_EQ(h.y, 8);
    EXPECT_EQ(h.offsetY, 2); // top row at 6
    EXPECT_EQ(b.lcd.glyphs[1].offsetX, 0);
    EXPECT_EQ(b.lcd.glyphs[1].offsetY, 0); // 'e' starts at row 9
}

TEST_F(StringLayout, AGlyphWhollyAboveTheAreaIsSkippedButAdvancesThePen)
{
    // '^' covers rows 0..1, 'a' rows 0..7; the area starts at row 4.
    b.lcd.drawString(widget, Rect(0, 4, 200, 6), visuals(rt::wrapFont()), u(u"^a"));
    EXPECT_EQ(b.lcd.drawn(), "a");
    EXPECT_EQ(b.lcd.glyphs[0].x, 10);
}

TEST_F(StringLayout, ZeroWidthCharactersTakeNoRoom)
{
    b.lcd.drawString(widget, all, visuals(rt::font20()), u(u"H\u200Be\uFEFFl"));
    EXPECT_EQ(b.lcd.drawn(), "Hel");
    EXPECT_EQ(xs(b.lcd), (std::vector<int>{0, 15, 27}));
}

TEST_F(StringLayout, DrawingStopsAtTheRightEdgeAndResumesOnTheNextLine)
{
    // Pens run 0, 15, 27, 32. The l at 27 begins at column 28 and is still partly visible; the
    // next one ends this line, and the rest is passed over up to the line feed.
    b.lcd.drawString(widget, Rect(0, 0, 30, 60), visuals(rt::font20()), u(u"HelloWorld!\nHe"));
    EXPECT_EQ(b.lcd.drawn(), "HelHe"); // 'l' at pen 32 lies beyond 30
    EXPECT_EQ(b.lcd.glyphs[3].y, 20 + 6);
}

TEST_F(StringLayout, NothingIsDrawnWithoutFormatFontOrAlpha)
{
    LCD::StringVisuals v = visuals(rt::font20());
    b.lcd.drawString(widget, all, v, nullptr);
    v.alpha = 0;
    b.lcd.drawString(widget, all, v, u(u"H"));
    // Restores alpha 255, so that the missing font alone has to stop the last call.
    v = visuals(rt::font20());
    v.font = nullptr;
    b.lcd.drawString(widget, all, v, u(u"H"));
    EXPECT_TRUE(b.lcd.glyphs.empty());
    EXPECT_EQ(twtest::FakeOS::state().takes, 0);
}

TEST_F(StringLayout, WildcardsAreFilledFromTheArguments)
{
    // The value 2 marks the place of the argument. The escape ends at the '!' because that is no
    // hex digit; a digit or a letter from a to f there would become part of it.
    b.lcd.drawString(widget, all, visuals(rt::font20()), u(u"H\x02!"), u(u"el"));
    EXPECT_EQ(b.lcd.drawn(), "Hel!");
    EXPECT_EQ(xs(b.lcd), (std::vector<int>{0, 15, 27, 32}));
}

// One row of the wrapping table. x and y hold one entry per drawn glyph. lines counts the lines of
// the whole text at that width, so it may exceed what the height lets through.
struct WrapCase
{
    const char* name;
    WideTextAction action;
    int16 width;
    int16 height;
    const char16_t* text;
    const char* drawn;  // glyphs drawn, in order (space glyphs included, the ellipsis as '~')
    std::vector<int> x; // their pen positions
    std::vector<int> y; // their top rows
    uint16 lines;       // getNumLines at this width
};

uint16 numLines(WideTextAction action, int16 width, const UnicodeChar* text, ...)
{
    va_list args;
    va_start(args, text);
    TextProvider provider;
    provider.initialize(text, args);
    // The provider was initialized with args, so the count is taken before va_end and kept in n.
    const uint16 n = LCD::getNumLines(provider, action, TEXT_DIRECTION_LTR, &rt::wrapFont(), width);
    va_end(args);
    return n;
}

class Wrapping : public ::testing::TestWithParam<WrapCase>
{
};

TEST_P(Wrapping, BreaksLinesAndAddsEllipses)
{
    const WrapCase& c = GetParam();
    Board b(0);
    const Rect area(0, 0, c.width, c.height);
    b.lcd.drawString(area, area, visuals(rt::wrapFont(), LEFT, c.action), u(c.text));
    // An ellipsis has to fit into the width too. In 45 pixels one of 6 leaves 39, room for three
    // letters, and comes at 30; two leave 33, again three letters, and come at 30 and 36. The
    // action that breaks after a space goes back to the end of "ab " at 25, although "ab c" and
    // the ellipsis would fit in 41.
    EXPECT_EQ(b.lcd.drawn(), c.drawn);
    EXPECT_EQ(xs(b.lcd), c.x);
    std::vector<int> ys;
    for (const auto& g : b.lcd.glyphs)
    {
        ys.push_back(g.y);
    }
    EXPECT_EQ(ys, c.y);

    // Only the width is passed, not the height. "ab cd efgh" counts 2 lines though a single one is
    // drawn, and with word wrapping the single word "abcdefgh" counts 1 even where an ellipsis
    // cuts it.
    EXPECT_EQ(numLines(c.action, c.width, u(c.text)), c.lines);
}

// Letters advance 10 (rows 0..7 of a 10-pixel line), spaces 5, the ellipsis 6.
INSTANTIATE_TEST_SUITE_P(
    Actions, Wrapping,
    ::testing::Values(
        // The space that ends a line belongs to it (spaces are zero-size glyphs with top row 8).
        WrapCase{"WordWrap",
                 WIDE_TEXT_WORDWRAP,
                 75,
                 50,
                 u"aaa bbb ccc",
                 "aaa bbb ccc",
                 {0, 10, 20, 30, 35, 45, 55, 65, 0, 10, 20},
                 {0, 0, 0, 8, 0, 0, 0, 8, 10, 10, 10},
                 2},
        // 'e' at pen 40 is cut by the right edge; 'f' lies beyond it and ends the line's drawing.
        WrapCase{"WordWiderThanTheLineStaysWhole",
                 WIDE_TEXT_WORDWRAP,
                 45,
                 50,
                 u"abcdefgh ij",
                 "abcdeij",
                 {0, 10, 20, 30, 40, 0, 10},
                 {0, 0, 0, 0, 0, 10, 10},
                 2},
        WrapCase{"CharWrap",
                 WIDE_TEXT_CHARWRAP,
                 45,
                 50,
                 u"abcdefgh",
                 "abcdefgh",
                 {0, 10, 20, 30, 0, 10, 20, 30},
                 {0, 0, 0, 0, 10, 10, 10, 10},
                 2},
        // Letters wider than the line: one on each line, at the start of the text and after a
        // line feed, and as many lines as the line count says.
        WrapCase{"CharWrapLettersWiderThanTheLine",
                 WIDE_TEXT_CHARWRAP,
                 8,
                 50,
                 u"ab\ncd",
                 "abcd",
                 {0, 0, 0, 0},
                 {0, 10, 20, 30},
                 4},
        WrapCase{"LineFeedWhileWrapping",
                 WIDE_TEXT_WORDWRAP,
                 100,
                 50,
                 u"ab\ncd",
                 "abcd",
                 {0, 10, 0, 10},
                 {0, 0, 10, 10},
                 2},
        WrapCase{"EllipsisOnTheLastLine",
                 WIDE_TEXT_WORDWRAP,
                 45,
                 10,
                 u"abcdefgh",
                 "abc~",
                 {0, 10, 20, 30},
                 {0, 0, 0, 6},
                 1},
        WrapCase{"DoubleEllipsis",
                 WIDE_TEXT_CHARWRAP_DOUBLE_ELLIPSIS,
                 45,
                 10,
                 u"abcdefgh",
                 "abc~~",
                 {0, 10, 20, 30, 36},
                 {0, 0, 0, 6, 6},
                 2},
        WrapCase{"EllipsisAfterSpace",
                 WIDE_TEXT_WORDWRAP_ELLIPSIS_AFTER_SPACE,
                 45,
                 10,
                 u"ab cd efgh",
                 "ab ~",
                 {0, 10, 20, 25},
                 {0, 0, 8, 6},
                 2},
        WrapCase{"TextThatFitsGetsNoEllipsis",
                 WIDE_TEXT_WORDWRAP,
                 45,
                 10,
                 u"abc",
                 "abc",
                 {0, 10, 20},
                 {0, 0, 0},
                 1}),
    [](const ::testing::TestParamInfo<WrapCase>& info) { return std::string(info.param.name); });

TEST(StringRotation, RotateRectAndRealPositionsAreInverse)
{
    // For every rotation: a display rectangle rotated into text coordinates maps back onto itself.
    const Rect widget(100, 50, 40, 30);
    const Rect area(0, 0, widget.width, widget.height);
    // Position and size differ in both directions, so a mix-up of x with y or width with height
    // shows. At 90 degrees display (x, y) is text (y, 40 - 1 - x), which turns this rectangle into
    // (7, 24, 3, 11).
    const Rect r(5, 7, 11, 3);
    for (TextRotation rot : {TEXT_ROTATE_0, TEXT_ROTATE_90, TEXT_ROTATE_180, TEXT_ROTATE_270})
    {
        Rect t = r;
        LCD::rotateRect(t, area, rot);
        int minX = 10000, minY = 10000, maxX = -1, maxY = -1;
        for (int ty = t.y; ty < t.y + t.height; ty++)
        {
            for (int tx = t.x; tx < t.x + t.width; tx++)
            {
                const int dx = LCD::realX(widget, static_cast<int16>(tx), static_cast<int16>(ty), rot);
                const int dy = LCD::realY(widget, static_cast<int16>(tx), static_cast<int16>(ty), rot);
                minX = std::min(minX, dx);
                maxX = std::max(maxX, dx);
                minY = std::min(minY, dy);
                maxY = std::max(maxY, dy);
            }
        }
        EXPECT_EQ(Rect(static_cast<int16>(minX), static_cast<int16>(minY),
                       static_cast<int16>(maxX - minX + 1), static_cast<int16>(maxY - minY + 1)),
                  Rect(widget.x + r.x, widget.y + r.y, r.width, r.height))
            << "rotation " << int(rot);
    }
    Rect a = area;
    LCD::rotateRect(a, a, TEXT_ROTATE_90);
    EXPECT_EQ(a, Rect(0, 0, 30, 40));
}

/** Replays recorded glyph blits with the CPU arithmetic, as a blitter would draw them. */
void replayGlyphBlits(const std::vector<BlitOp>& ops, uint8* frameBuffer, uint8* base)
{
    for (const BlitOp& op : ops)
    {
        // In a helper this ends only the helper; the caller goes on to its comparison.
        ASSERT_EQ(op.operation, BLIT_OP_COPY_A4);
        // Carries the recorded address over to frameBuffer as a byte offset; with frameBuffer
        // equal to base it is the same address.
        uint8* dst = frameBuffer + (reinterpret_cast<uint8*>(op.pDst) - base);
        // nSteps are the columns, nLoops the rows. A source row has srcLoopStride pixels, so the
        // padding column of an odd width is blended too, with coverage 0.
        pixel24::blendGlyphPlain(dst, 3, W * 3, reinterpret_cast<const uint8*>(op.pSrc), 0, op.srcLoopStride,
                                 4, static_cast<int16>(op.nLoops), static_cast<int16>(op.nSteps),
                                 op.color.getColor32(), op.alpha);
    }
}

TEST(GlyphDrawing, UnclippedGlyphsGoToTheBlitterWithEvenWidths)
{
    Board b(ALL_CAPS);
    const Rect widget(100, 40, 200, 30);
    b.lcd.drawString(widget, Rect(0, 0, 200, 30), visuals(rt::font20()), u(u"He!"));
    ASSERT_EQ(b.dma.queued.size(), 3u);
    const BlitOp& h = b.dma.queued[0];
    EXPECT_EQ(h.operation, BLIT_OP_COPY_A4);
    EXPECT_EQ(h.nSteps, 14); // width 13 rounded up; the padding column has coverage 0
    EXPECT_EQ(h.srcLoopStride, 14);
    EXPECT_EQ(h.nLoops, 14);
    EXPECT_EQ(static_cast<const void*>(h.pSrc), rt::font20().getPixelData(rt::font20().getGlyph('H')));
    EXPECT_EQ(static_cast<const void*>(h.pDst), b.dst(100 + 1, 40 + 6));
    EXPECT_EQ(h.color.getColor32(), 0xFFFFFFu);
    EXPECT_EQ(h.alpha, 255);
    EXPECT_EQ(b.dma.queued[1].nSteps, 10);
    EXPECT_EQ(static_cast<const void*>(b.dma.queued[2].pDst), b.dst(100 + 27 + 2, 40 + 6));
}

TEST(GlyphDrawing, CpuAndBlitterPathsGiveTheSamePixels)
{
    // The same text, unrotated, once with every glyph on the CPU and once as blits (replayed),
    // for areas that clip glyphs at every edge.
    const Rect widget(100, 40, 200, 50);
    // The text starts at 43 in the first line and at 67 in the second, which begins at row 20 + 3
    // = 23. The second area cuts the H at the top, whose rows begin at 6, the third ends after row
    // 13, and the last shows only rows 29 to 31 of the lower W.
    const Rect areas[] = {Rect(0, 0, 200, 50), Rect(5, 8, 100, 20), Rect(20, 0, 37, 14), Rect(0, 23, 200, 9)};

    LCD::StringVisuals v = visuals(rt::font20(), CENTER, WIDE_TEXT_NONE, 3);
    v.color = 0x0A8AB7;
    // Partial alpha makes the result depend on the background, and three different color bytes
    // would show a swapped channel.
    v.alpha = 200;
    const UnicodeChar* text = u(u"HelloWorld!\nWorld!");
    for (const Rect& area : areas)
    {
        std::vector<uint8> cpu;
        {
            // One board at a time: each makes its HAL the instance.
            Board b(0);
            std::memset(b.fb(), 0x40, W * 480 * 3);
            b.lcd.drawString(widget, area, v, text);
            cpu.assign(b.fb(), b.fb() + W * 480 * 3);
        }
        Board b(ALL_CAPS);
        std::memset(b.fb(), 0x40, W * 480 * 3);
        b.lcd.drawString(widget, area, v, text);
        // The board only records its blits, so they are drawn here. Glyphs cut by the area are not
        // among them; the CPU blended those during drawString.
        replayGlyphBlits(b.dma.queued, b.fb(), b.fb());
        size_t first = 0;
        // Finds the first difference by hand, so that a failure names a pixel instead of printing
        // two frames of 1152000 bytes. Byte 3 * (x + y * W) belongs to pixel (x, y), which the
        // message turns back into x and y.
        while (first < cpu.size() && cpu[first] == b.fb()[first])
        {
            first++;
        }
        EXPECT_EQ(first, cpu.size()) << "area " << area.x << "," << area.y << ": first difference at pixel ("
                                     << first / 3 % W << ", " << first / 3 / W << ")";
        // Something was drawn, and nothing outside the redrawn area changed.
        bool drawn = false;
        // Covers the widget, x 100 to 299 and y 40 to 89, and a margin of 10 pixels around it.
        for (int y = 30; y < 100; y++)
        {
            for (int x = 90; x < 310; x++)
            {
                const bool inside = x >= widget.x + area.x && x < widget.x + area.x + area.width &&
                                    y >= widget.y + area.y && y < widget.y + area.y + area.height;
                const uint8 value = cpu[(x + y * W) * 3];
                drawn = drawn || value != 0x40;
                if (!inside)
                {
                    ASSERT_EQ(value, 0x40) << x << "," << y;
                }
            }
        }
        EXPECT_TRUE(drawn);
    }
}

TEST(GlyphDrawing, ClippedGlyphIsBlendedByTheCpuFromItsFirstVisibleColumn)
{
    Board b(ALL_CAPS);
    const Rect widget(100, 40, 200, 30);
    b.lcd.drawString(widget, Rect(5, 0, 100, 30), visuals(rt::font20()), u(u"H"));
    EXPECT_TRUE(b.dma.queued.empty());
    // 'H' starts at column 1; columns 1..4 are cut away, so glyph column 4 lands on x 105.
    std::vector<uint8> expected(W * 480 * 3, 0);
    // 4 * 4 skips four columns of 4 bits. The row length stays 14 while only 13 - 4 = 9 columns
    // are drawn, so the same four columns are left out in each row. The pixel is x = 100 + 1 + 4 =
    // 105, y = 40 + 6 = 46.
    pixel24::blendGlyphPlain(expected.data() + (105 + 46 * W) * 3, 3, W * 3,
                             rt::font20().getPixelData(rt::font20().getGlyph('H')), 4 * 4, 14, 4, 14, 9,
                             0xFFFFFF, 255);
    EXPECT_EQ(0, std::memcmp(expected.data(), b.fb(), expected.size()));
}

TEST(GlyphDrawing, RotatedTextIsDrawnByTheCpuDownTheColumns)
{
    Board b(ALL_CAPS);
    const Rect widget(100, 40, 20, 114);
    LCD::StringVisuals v = visuals(rt::font20());
    v.rotation = TEXT_ROTATE_90;
    b.lcd.drawString(widget, Rect(0, 0, 20, 114), v, u(u"H"));
    EXPECT_TRUE(b.dma.queued.empty());
    // Text point (1, 6) lies at display (100 + 20 - 6 - 1, 40 + 1); columns run down, rows leftwards.
    std::vector<uint8> expected(W * 480 * 3, 0);
    // A step along the text is one display row down, W * 3 bytes; a step to the next glyph row is
    // one pixel left, -3. The source rows are still 14 long, but the CPU draws the true 13
    // columns.
    pixel24::blendGlyphPlain(expected.data() + (113 + 41 * W) * 3, W * 3, -3,
                             rt::font20().getPixelData(rt::font20().getGlyph('H')), 0, 14, 4, 14, 13,
                             0xFFFFFF, 255);
    EXPECT_EQ(0, std::memcmp(expected.data(), b.fb(), expected.size()));
}

class TextAreaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Static, as registration is given pointers to these tables and they must outlive SetUp(),
        // which runs for each test and fills in the same values.
        static const UnicodeChar* const table[] = {u(u"HelloWorld!"), u(u"Hello\nWorld!"), u(u"aaa bbb ccc"),
                                                   u(u"H")};
        static const Font* const fonts[] = {&rt::font20(), &rt::wrapFont(), nullptr};
        static TypedTextData records[4];
        // Texts 0 and 1 use font20, text 2 the wrap font, and text 3 points at the null entry: a
        // valid text without a font.
        const uint8 fontOf[4] = {0, 0, 1, 2};
        for (int i = 0; i < 4; i++)
        {
            records[i].fontIdx = fontOf[i];
            records[i].alignment = LEFT;
            records[i].direction = TEXT_DIRECTION_LTR;
        }
        static Texts texts;
        Texts::currentLanguagePtr = table;
        TypedText::registerTexts(&texts);
        TypedText::registerTypedTextDatabase(records, fonts, 4);
    }

    Board b{0};
};

TEST_F(TextAreaTest, SizesItselfToTheTextOnlyWhenItHasNoSize)
{
    TextArea t;
    // At this point the area is still 0 x 0, so it takes the size of the text, 114 x 20; rotated
    // by 90 degrees the sides swap.
    t.setTypedText(TypedText(0));
    EXPECT_EQ(t.getRect(), Rect(0, 0, 114, 20));

    TextArea rotated;
    rotated.setRotation(TEXT_ROTATE_90);
    rotated.setTypedText(TypedText(0));
    EXPECT_EQ(rotated.getRect(), Rect(0, 0, 20, 114));

    TextArea sized;
    sized.setPosition(0, 0, 50, 10);
    sized.setTypedText(TypedText(0));
    EXPECT_EQ(sized.getRect(), Rect(0, 0, 50, 10));
    sized.resizeToCurrentText();
    EXPECT_EQ(sized.getRect(), Rect(0, 0, 114, 20));

    TextArea invalid;
    invalid.setTypedText(TypedText());
    EXPECT_EQ(invalid.getRect(), Rect(0, 0, 0, 0));
    EXPECT_EQ(invalid.getTextWidth(), 0);
    EXPECT_EQ(invalid.getTextHeight(), 0);
    TextArea outOfRange;
    outOfRange.setTypedText(TypedText(4));
    EXPECT_EQ(outOfRange.getRect(), Rect(0, 0, 0, 0));
}

TEST_F(TextAreaTest, HeightCountsLinesWithLineSpacing)
{
    TextArea t;
    t.setLinespacing(4);
    t.setTypedText(TypedText(1));
    EXPECT_EQ(t.getTextHeight(), 44); // 2 x 20 + 4
    // The widest line decides: "World!" with 65 against "Hello" with 49.
    EXPECT_EQ(t.getWidth(), 65);

    TextArea wrapped;
    wrapped.setPosition(0, 0, 75, 0);
    wrapped.setWideTextAction(WIDE_TEXT_WORDWRAP);
    wrapped.setTypedText(TypedText(2));
    // Width and wrapping must be set first, as they decide the line count. "aaa bbb " takes 70 of
    // 75 pixels, "ccc" goes to the second line, and the width is kept.
    wrapped.resizeHeightToCurrentText();
    EXPECT_EQ(wrapped.getRect(), Rect(0, 0, 75, 20)); // two lines of 10
}

TEST_F(TextAreaTest, DrawsItsTextAtItsAbsolutePositionAndIsNeverSolid)
{
    TextArea t;
    t.setPosition(30, 40, 200, 20);
    t.setTypedText(TypedText(0));
    t.draw(Rect(0, 0, 200, 20));
    EXPECT_EQ(b.lcd.drawn(), "HelloWorld!");
    EXPECT_EQ(b.lcd.glyphs[0].widgetArea, Rect(30, 40, 200, 20));
    // Text leaves gaps between its pixels, so it must not claim to cover what lies beneath.
    EXPECT_EQ(t.getSolidRect(), Rect(0, 0, 0, 0));

    b.lcd.glyphs.clear();
    TextArea none;
    none.setPosition(0, 0, 100, 20);
    none.draw(Rect(0, 0, 100, 20));
    TextArea noFont;
    noFont.setPosition(0, 0, 100, 20);
    noFont.setTypedText(TypedText(3));
    noFont.draw(Rect(0, 0, 100, 20));
    EXPECT_EQ(noFont.getTextWidth(), 0);
    EXPECT_TRUE(b.lcd.glyphs.empty());
}

} // namespace
