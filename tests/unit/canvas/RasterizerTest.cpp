// Scanline rasterizer: buffer division, cell coverage, fill rules, clipping in the canvas, the
// out-of-memory paths and the strip loop of CanvasWidget.
#include <gtest/gtest.h>

#include <random>

#include "CanvasTestSupport.hpp"
#include "tw/canvas_widget_renderer/CanvasWidgetRenderer.hpp"
#include "tw/canvas_widget_renderer/Rasterizer.hpp"

using canvastest::CanvasFixture;
using canvastest::CoveragePainter;
using canvastest::PolygonWidget;
using tw::CanvasWidgetRenderer;

namespace
{
// Corners of a rectangle in 1/32 pixel, so 320 is pixel edge 10. The first corner is not repeated
// at the end.
PolygonWidget::Path rectPath(int x0, int y0, int x1, int y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// One split of the buffer: three arrays of one scanline each, followed by the outline cells.
// Offsets and cellBytes are in bytes, counted from the start of the buffer.
struct DivisionCase
{
    unsigned bufferSize;
    unsigned width;
    bool ok;
    unsigned startIndicesOffset;
    unsigned countsOffset;
    unsigned cellsOffset;
    unsigned cellBytes;
};

class BufferDivisionTest : public ::testing::TestWithParam<DivisionCase>
{
protected:
    // The renderer keeps its buffer in static state that outlives a test, so it is detached here
    // to keep the next test from inheriting it.
    ~BufferDivisionTest() override { CanvasWidgetRenderer::setupBuffer(nullptr, 0); }
};

TEST_P(BufferDivisionTest, LaysRegionsOutFromTheStart)
{
    const DivisionCase& c = GetParam();
    // The offsets below are compared with the array's own address, which holds only if the array
    // starts on a 4-byte boundary; otherwise the renderer moves the start up.
    alignas(4) static uint8_t buffer[12000];
    CanvasWidgetRenderer::setupBuffer(buffer, c.bufferSize);
    EXPECT_EQ(CanvasWidgetRenderer::setScanlineWidth(c.width), c.ok);
    EXPECT_EQ(CanvasWidgetRenderer::getScanlineCovers(), buffer);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(CanvasWidgetRenderer::getScanlineStartIndices()),
              buffer + c.startIndicesOffset);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(CanvasWidgetRenderer::getScanlineCounts()), buffer + c.countsOffset);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(CanvasWidgetRenderer::getOutlineBuffer()), buffer + c.cellsOffset);
    EXPECT_EQ(CanvasWidgetRenderer::getOutlineBufferSize(), c.cellBytes);

    // Asking again for the same width keeps the division.
    EXPECT_EQ(CanvasWidgetRenderer::setScanlineWidth(c.width), c.ok);
    EXPECT_EQ(CanvasWidgetRenderer::getOutlineBufferSize(), c.cellBytes);
}

// Each array takes the width rounded up to a multiple of 4, and a cell takes 8 bytes. Width 104
// uses 3 * 104 = 312 bytes and leaves 11688, or 1461 cells; width 5 uses 3 * 8 = 24. In the last
// case 20 - 12 = 8 bytes hold a single cell, which is too few, so the width is refused although
// the regions are still laid out.
INSTANTIATE_TEST_SUITE_P(Widths, BufferDivisionTest,
                         ::testing::Values(DivisionCase{12000, 104, true, 104, 208, 312, 11688}, // 1461 cells
                                           DivisionCase{12000, 800, true, 800, 1600, 2400,
                                                        9600}, // 1200 cells
                                           DivisionCase{12000, 5, true, 8, 16, 24, 11976},
                                           DivisionCase{20, 4, false, 4, 8, 12, 8}));

TEST(CanvasWidgetRendererTest, ReDividesForANewBufferAtTheSameAddress)
{
    alignas(4) static uint8_t buffer[12000];
    CanvasWidgetRenderer::setupBuffer(buffer, sizeof(buffer));
    ASSERT_TRUE(CanvasWidgetRenderer::setScanlineWidth(104));
    // Address and width are the same as before and only the size shrinks. Keeping the old division
    // would leave 11688 bytes of cells in a 400-byte buffer; the new one leaves 400 - 312 = 88, or
    // 11 cells.
    CanvasWidgetRenderer::setupBuffer(buffer, 400);
    EXPECT_TRUE(CanvasWidgetRenderer::setScanlineWidth(104));
    EXPECT_EQ(CanvasWidgetRenderer::getOutlineBufferSize(), 400u - 312u);
    // A width the buffer cannot hold leaves no cells behind for a later call with that width.
    EXPECT_FALSE(CanvasWidgetRenderer::setScanlineWidth(200));
    // Width 200 needs 3 * 200 = 600 bytes for the arrays alone. The repeated call must fail as
    // well, although the width has not changed since the last one.
    EXPECT_FALSE(CanvasWidgetRenderer::setScanlineWidth(200));
    EXPECT_EQ(CanvasWidgetRenderer::getOutlineBufferSize(), 0u);
    // A buffer that does not start on a 4-byte boundary is used from its first aligned byte.
    CanvasWidgetRenderer::setupBuffer(buffer + 1, sizeof(buffer) - 1);
    EXPECT_TRUE(CanvasWidgetRenderer::setScanlineWidth(104));
    EXPECT_EQ(CanvasWidgetRenderer::getScanlineCovers(), buffer + 4);
    // Starting at buffer + 1, three bytes are skipped to reach buffer + 4, so 12000 - 4 - 312 =
    // 11684 bytes remain. This size is not rounded down to whole cells.
    EXPECT_EQ(CanvasWidgetRenderer::getOutlineBufferSize(), sizeof(buffer) - 4 - 312);
    CanvasWidgetRenderer::setupBuffer(nullptr, 0);
    EXPECT_FALSE(CanvasWidgetRenderer::hasBuffer());
    EXPECT_FALSE(CanvasWidgetRenderer::setScanlineWidth(104));
}

class RasterizerTest : public CanvasFixture
{
protected:
    RasterizerTest()
    {
        // The widget covers 10 by 10 pixels at the display's origin, so widget, area and display
        // coordinates agree unless a test moves it.
        widget.setPosition(0, 0, 10, 10);
        widget.setPainter(painter);
    }

    PolygonWidget widget;
    CoveragePainter painter;
};

TEST_F(RasterizerTest, SquareGivesOneFullSpanPerRow)
{
    // The shape's edges fall exactly on the area's edges, so there are no partly covered pixels
    // and each row arrives as one run of ten.
    widget.paths = {rectPath(0, 0, 320, 320)};
    EXPECT_TRUE(widget.drawCanvasWidget(tw::Rect(0, 0, 10, 10)));
    ASSERT_EQ(painter.runs.size(), 10u);
    for (int y = 0; y < 10; ++y)
    {
        EXPECT_EQ(painter.runs[y].y, y);
        EXPECT_EQ(painter.runs[y].x, 0);
        EXPECT_EQ(painter.runs[y].count, 10u);
        EXPECT_EQ(painter.runs[y].covers, std::vector<uint8_t>(10, 255));
    }
    // The canvas held the frame-buffer lock once and released it.
    EXPECT_EQ(twtest::FakeOS::state().takes, 1);
    EXPECT_EQ(twtest::FakeOS::state().gives, 1);
}

TEST_F(RasterizerTest, EdgeThroughPixelMiddleGivesHalfCoverage)
{
    // 144 is 4 * 32 + 16, the middle of column 4. That pixel is half covered, 128 of 256, and
    // columns 5 to 9 are full, where 256 is capped to 255.
    widget.paths = {rectPath(144, 0, 320, 320)};
    EXPECT_TRUE(widget.drawCanvasWidget(tw::Rect(0, 0, 10, 10)));
    ASSERT_EQ(painter.runs.size(), 10u);
    for (const CoveragePainter::Run& r : painter.runs)
    {
        EXPECT_EQ(r.x, 4);
        ASSERT_EQ(r.count, 6u);
        EXPECT_EQ(r.covers[0], 128);
        EXPECT_EQ(r.covers[1], 255);
    }
}

TEST_F(RasterizerTest, PainterGetsAreaOffsetAndWidgetAlphaAndRowsOfTheArea)
{
    // The area (2, 3, 5, 4) in a widget at (100, 50) covers columns 102 to 106 and rows 53 to 56
    // of the display. The painter stores plain coverage, so the pixels read 255 even with alpha
    // 77, which is checked separately through the recorded run.
    widget.setPosition(100, 50, 10, 10);
    widget.setAlpha(77);
    widget.paths = {rectPath(0, 0, 320, 320)};
    clearFrameBuffer();
    EXPECT_TRUE(widget.drawCanvasWidget(tw::Rect(2, 3, 5, 4)));
    ASSERT_EQ(painter.runs.size(), 4u);
    EXPECT_EQ(painter.runs[0].offsetX, 2);
    EXPECT_EQ(painter.runs[0].offsetY, 3);
    EXPECT_EQ(painter.runs[0].alpha, 77);
    EXPECT_EQ(painter.runs[0].count, 5u);
    // Rows and columns are relative to the area, which lies at (102, 53) on the display.
    EXPECT_EQ(cov(102, 53), 255);
    EXPECT_EQ(cov(106, 56), 255);
    EXPECT_EQ(cov(101, 53), 0);
    EXPECT_EQ(cov(107, 53), 0);
    EXPECT_EQ(cov(102, 57), 0);
}

TEST_F(RasterizerTest, NothingIsDrawnAtWidgetAlphaZero)
{
    widget.setAlpha(0);
    widget.paths = {rectPath(0, 0, 320, 320)};
    // An invisible widget reports success: a false result would make the strip loop in draw halve
    // the strip and try again for nothing.
    EXPECT_TRUE(widget.drawCanvasWidget(tw::Rect(0, 0, 10, 10)));
    EXPECT_TRUE(painter.runs.empty());
}

TEST_F(RasterizerTest, ShapeAboveTheAreaStoresNothing)
{
    widget.setPosition(0, 0, 10, 20);
    // The shape fills rows 0 to 4 and the area starts at row 10.
    widget.paths = {rectPath(0, 0, 320, 160)};
    EXPECT_TRUE(widget.drawCanvasWidget(tw::Rect(0, 10, 10, 10)));
    EXPECT_TRUE(painter.runs.empty());

    // The same without the canvas's clipping: the outline keeps no row above the area.
    CanvasWidgetRenderer::setScanlineWidth(10);
    tw::Rasterizer ras;
    // The rasterizer takes its scanline arrays and cells from the renderer's shared buffer, so the
    // width must be set before it is used. The outline below spans rows -10 to -6, and render must
    // succeed with no cells at all.
    ras.reset();
    ras.setMaxRenderY(10);
    ras.moveTo(0, -320);
    ras.lineTo(320, -320);
    ras.lineTo(320, -160);
    ras.lineTo(0, -160);
    tw::RenderingBuffer rbuf;
    uint8_t image[10 * 10 * 3] = {};
    rbuf.attach(image, 0, 10, 10, 30);
    EXPECT_TRUE(ras.render(painter, rbuf));
    EXPECT_EQ(ras.getOutline().getNumCells(), 0u);
    EXPECT_TRUE(painter.runs.empty());
}

TEST_F(RasterizerTest, OverflowingShapeDrawsNothingAndReportsIt)
{
    // Width 10: 36 bytes of scanline arrays, room for two cells.
    CanvasWidgetRenderer::setupBuffer(buffer.data(), 36 + 16);
    // Width 10 rounds up to 12 bytes for each of the three arrays. Four slanted edges cross far
    // more pixels than two cells can record.
    widget.paths = {{{0, 0}, {320, 100}, {200, 320}, {10, 300}}};
    EXPECT_FALSE(widget.drawCanvasWidget(tw::Rect(0, 0, 10, 10)));
    // On overflow no run may reach the painter, not even for rows whose cells did fit, because the
    // caller draws the same rows again in smaller strips. The frame-buffer lock must be released
    // on this path too.
    EXPECT_TRUE(painter.runs.empty());
    EXPECT_EQ(twtest::FakeOS::state().gives, 1);
}

TEST_F(RasterizerTest, NoBufferOrTooNarrowABufferDrawsNothingButSucceeds)
{
    widget.paths = {rectPath(0, 0, 320, 320)};
    CanvasWidgetRenderer::setupBuffer(nullptr, 0);
    // Success is the useful answer here: the space for the scanline arrays depends on the width,
    // so the lower strips tried after a failure would not help.
    EXPECT_TRUE(widget.drawCanvasWidget(tw::Rect(0, 0, 10, 10)));
    EXPECT_TRUE(painter.runs.empty());

    // Width 4 takes 12 of the 20 bytes and leaves one cell, a division that setScanlineWidth
    // refuses.
    CanvasWidgetRenderer::setupBuffer(buffer.data(), 20);
    widget.setPosition(0, 0, 4, 4);
    EXPECT_TRUE(widget.drawCanvasWidget(tw::Rect(0, 0, 4, 4)));
    EXPECT_TRUE(painter.runs.empty());
}

TEST_F(RasterizerTest, PointsFarLeftStillFillTheArea)
{
    // The slanted edges pass above row 0 and below row 9 inside the area, so only the right edge
    // at 5 * 32 + 16 shapes the result: columns 0 to 4 are full and column 5 is half covered.
    widget.paths = {{{-1000 * 32, -7 * 32}, {5 * 32 + 16, 0}, {5 * 32 + 16, 320}, {-1000 * 32, 900 * 32}}};
    EXPECT_TRUE(widget.drawCanvasWidget(tw::Rect(0, 0, 10, 10)));
    ASSERT_EQ(painter.runs.size(), 10u);
    for (const CoveragePainter::Run& r : painter.runs)
    {
        EXPECT_EQ(r.x, 0);
        ASSERT_EQ(r.count, 6u);
        EXPECT_EQ(r.covers[0], 255);
        EXPECT_EQ(r.covers[4], 255);
        EXPECT_EQ(r.covers[5], 128);
    }
}

// However far beyond the area the outside points lie (up to the ends of the 32-bit range), the
// area is covered as with near ones: cells hold 16-bit columns, which must not wrap.
TEST_F(RasterizerTest, PointsFarBeyondTheAreaCoverItAsNearOnesDo)
{
    // Distances in 1/32 pixel. 40000 pixels no longer fit a signed 16-bit column and 70000 not
    // even an unsigned one. 1 << 26 is 2097152 pixels, a multiple of 65536, so a wrapped column
    // would land exactly on 0, inside the area.
    const int32_t far[] = {1000 * 32, 40000 * 32, 70000 * 32, 1 << 26, INT32_MAX / 2};
    for (int32_t d : far)
    {
        SCOPED_TRACE(d);
        for (int side : {-1, 1})
        {
            painter.runs.clear();
            // A band over rows 0 to 9 from far beyond one side to the middle of column 5.
            const int32_t beyond = side < 0 ? -d : d;
            widget.paths = {{{beyond, 0}, {5 * 32 + 16, 0}, {5 * 32 + 16, 320}, {beyond, 320}}};
            EXPECT_TRUE(widget.drawCanvasWidget(tw::Rect(0, 0, 10, 10)));
            ASSERT_EQ(painter.runs.size(), 10u);
            for (const CoveragePainter::Run& r : painter.runs)
            {
                // From the left the band fills columns 0 to 4 and half of column 5, six pixels.
                // From the right it fills the other half of column 5 and columns 6 to 9, five
                // pixels.
                const std::vector<uint8_t> expected = side < 0
                                                          ? std::vector<uint8_t>{255, 255, 255, 255, 255, 128}
                                                          : std::vector<uint8_t>{128, 255, 255, 255, 255};
                EXPECT_EQ(r.x, side < 0 ? 0 : 5);
                EXPECT_EQ(r.covers, expected);
            }
        }
    }
}

struct FillCase
{
    tw::FillingRule rule;
    // How often the same square is traced in the same direction; two turns give its inside a
    // winding number of 2.
    int turns;
    bool expectSolid;
};

class FillRuleTest : public RasterizerTest, public ::testing::WithParamInterface<FillCase>
{
};

TEST_P(FillRuleTest, SquareTracedOnceOrTwice)
{
    CanvasWidgetRenderer::setScanlineWidth(10);
    tw::Rasterizer ras;
    ras.reset();
    ras.setMaxRenderY(10);
    ras.setFillingRule(GetParam().rule);
    ras.moveTo(32, 32);
    // Each turn ends on its starting corner, so the next one continues from there without a new
    // moveTo. Non-zero filling treats winding 2 as inside, while even-odd filling treats it as
    // outside and leaves nothing to paint.
    for (int t = 0; t < GetParam().turns; ++t)
    {
        ras.lineTo(288, 32);
        ras.lineTo(288, 288);
        ras.lineTo(32, 288);
        ras.lineTo(32, 32);
    }
    uint8_t image[10 * 10 * 3] = {};
    tw::RenderingBuffer rbuf;
    rbuf.attach(image, 0, 10, 10, 30);
    EXPECT_TRUE(ras.render(painter, rbuf));
    if (GetParam().expectSolid)
    {
        // Edges at 32 and 288 are pixel edges 1 and 9, which makes eight full rows of eight pixels
        // starting at column 1.
        ASSERT_EQ(painter.runs.size(), 8u);
        EXPECT_EQ(painter.runs[0].x, 1);
        EXPECT_EQ(painter.runs[0].covers, std::vector<uint8_t>(8, 255));
    }
    else
    {
        EXPECT_TRUE(painter.runs.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, FillRuleTest,
                         ::testing::Values(FillCase{tw::FILL_NON_ZERO, 1, true},
                                           FillCase{tw::FILL_NON_ZERO, 2, true},
                                           FillCase{tw::FILL_EVEN_ODD, 1, true},
                                           FillCase{tw::FILL_EVEN_ODD, 2, false}));

TEST(RasterizerCoverageTest, CoverageStaysWithinAByte)
{
    tw::Rasterizer ras;
    for (tw::FillingRule rule : {tw::FILL_NON_ZERO, tw::FILL_EVEN_ODD})
    {
        ras.setFillingRule(rule);
        // A fully covered pixel counts 32 * 64 = 2048, so this range spans more than 34 layers in
        // both directions. The step of 7 also reaches values that are not multiples of 8, the size
        // of one coverage level.
        for (int v = -70000; v <= 70000; v += 7)
        {
            ASSERT_LE(ras.calculateAlpha(v), 255u) << v;
        }
    }
    ras.setFillingRule(tw::FILL_NON_ZERO);
    EXPECT_EQ(ras.calculateAlpha(32 * 64), 255u); // full coverage 256 becomes 255
    // The sign only tells the direction of the outline: -1024 is half a pixel and gives 128.
    EXPECT_EQ(ras.calculateAlpha(-32 * 64 + 1024), 128u);
    ras.setFillingRule(tw::FILL_EVEN_ODD);
    // Two layers make 512 and cancel out under even-odd filling. Three make 768, which folds back
    // to 256 and is capped to 255.
    EXPECT_EQ(ras.calculateAlpha(2 * 32 * 64), 0u);
    EXPECT_EQ(ras.calculateAlpha(3 * 32 * 64), 255u);
}

// Random polygons inside and across a strip: clipping in the canvas must give exactly the
// coverage of the unclipped outline inside the strip, and write nothing outside it.
TEST_F(RasterizerTest, ClippedStripsMatchTheUnclippedOutline)
{
    // The fixed seed repeats the same polygons in each run, and the trace names the iteration, so
    // a failing case can be reproduced.
    const unsigned seed = 20240601u;
    std::mt19937 rng(seed);
    // Vertices lie up to 24 pixels outside the 64 by 64 widget on each side, so edges cross its
    // borders, and self-crossing outlines occur as well.
    std::uniform_int_distribution<int> coord(-24 * 32, 88 * 32);
    std::uniform_int_distribution<int> vertices(3, 7);
    const int W = 64;
    const int H = 64;
    widget.setPosition(100, 50, W, H);
    int compared = 0;

    for (int iteration = 0; iteration < 300; ++iteration)
    {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " iteration " << iteration);
        widget.paths.clear();
        const int subPaths = 1 + static_cast<int>(rng() % 2);
        for (int s = 0; s < subPaths; ++s)
        {
            PolygonWidget::Path p;
            const int n = vertices(rng);
            for (int i = 0; i < n; ++i)
            {
                p.push_back({coord(rng), coord(rng)});
            }
            widget.paths.push_back(p);
        }

        // Reference: the whole widget rasterized without the canvas.
        CanvasWidgetRenderer::setScanlineWidth(W);
        // Holds the whole widget, 3 bytes per pixel, starting at 0; a pixel without coverage
        // therefore stays 0.
        std::vector<uint8_t> reference(W * H * 3, 0);
        bool referenceOk;
        {
            // The reference is finished before the canvas draws, because both use the same shared
            // buffer and the canvas divides it again for the width of its strip.
            tw::Rasterizer ras;
            ras.reset();
            ras.setMaxRenderY(H);
            for (const PolygonWidget::Path& p : widget.paths)
            {
                ras.moveTo(p[0].first, p[0].second);
                for (size_t i = 1; i < p.size(); ++i)
                {
                    ras.lineTo(p[i].first, p[i].second);
                }
            }
            tw::RenderingBuffer rbuf;
            rbuf.attach(reference.data(), 0, W, H, W * 3);
            CoveragePainter refPainter;
            // False when the outline runs out of cells. The reference is then unusable, but the
            // checks against writing outside the strip still apply.
            referenceOk = ras.render(refPainter, rbuf);
        }

        const int sy = static_cast<int>(rng() % H);
        // The size is drawn from what is left after the start, so the strip stays inside the
        // widget and is never empty: with sy = 60, sh is 1 to 4.
        const int sh = 1 + static_cast<int>(rng() % (H - sy));
        const int sx = static_cast<int>(rng() % W);
        const int sw = 1 + static_cast<int>(rng() % (W - sx));
        const uint8_t sentinel = 0x5A;
        clearFrameBuffer(sentinel);
        painter.runs.clear();
        const bool ok = widget.drawCanvasWidget(tw::Rect(sx, sy, sw, sh));

        // Two extra pixels around the widget also reveal writes beyond its own border.
        for (int y = -2; y < H + 2; ++y)
        {
            for (int x = -2; x < W + 2; ++x)
            {
                const bool inStrip = x >= sx && x < sx + sw && y >= sy && y < sy + sh;
                const uint8_t got = pixel(100 + x, 50 + y)[0];
                // After a failed draw the strip itself must be untouched too.
                if (!inStrip || !ok)
                {
                    ASSERT_EQ(got, sentinel) << "written outside the strip at " << x << "," << y;
                }
                else if (referenceOk)
                {
                    const uint8_t want = reference[(x + y * W) * 3];
                    // Pixels without coverage are skipped rather than written as 0, so the
                    // sentinel has to survive there.
                    ASSERT_EQ(got, want == 0 ? sentinel : want) << "at " << x << "," << y;
                }
            }
        }
        if (ok && referenceOk)
        {
            ++compared;
        }
    }
    // Keeps the test from passing emptily: if overflows became common, the loop would compare
    // hardly anything and still find no mismatch.
    EXPECT_GT(compared, 250);
}

// A canvas widget whose drawing succeeds only for strips up to `limit` lines.
class StripWidget : public tw::CanvasWidget
{
public:
    // Rasterizes nothing. It records the strip that draw asks for and lets the height alone decide
    // success, so the tests can follow the order of attempts.
    bool drawCanvasWidget(const tw::Rect& area) const override
    {
        strips.push_back(area);
        return area.height <= limit;
    }
    tw::Rect getMinimalRect() const override { return minimal; }

    int limit = 1000;
    tw::Rect minimal = tw::Rect(0, 0, 100, 100);
    // Mutable because drawCanvasWidget is const and still has to record its calls.
    mutable std::vector<tw::Rect> strips;
};

class StripTest : public CanvasFixture
{
protected:
    StripTest()
    {
        widget.setPosition(0, 0, 100, 100);
        // Without a painter draw would skip the widget and no strip would be recorded.
        widget.setPainter(painter);
    }

    StripWidget widget;
    CoveragePainter painter;
};

TEST_F(StripTest, HalvesFailingStripsAndLearnsTheHeight)
{
    widget.limit = 12;
    // Halving rounds down: 50, 25 and then 12, the first height that succeeds and the one that is
    // learned. The following strips start at 12 directly, and the last takes the 2 lines left
    // after 48.
    widget.draw(tw::Rect(5, 0, 20, 50));
    const std::vector<tw::Rect> expected = {
        tw::Rect(5, 0, 20, 50),  tw::Rect(5, 0, 20, 25),  tw::Rect(5, 0, 20, 12), tw::Rect(5, 12, 20, 12),
        tw::Rect(5, 24, 20, 12), tw::Rect(5, 36, 20, 12), tw::Rect(5, 48, 20, 2)};
    EXPECT_EQ(widget.strips, expected);
    EXPECT_EQ(widget.getMaxRenderLines(), 12);

    // Later draws start from the learned height; a later failure halves but does not relearn.
    widget.strips.clear();
    widget.limit = 5;
    // Starting from 12, the first strip fails at 12 and 6 and succeeds at 3. The next starts again
    // from the learned 12, cut to the 9 lines that remain, fails, and succeeds at 4; the final 5
    // lines fit at once.
    widget.draw(tw::Rect(0, 0, 10, 12));
    const std::vector<tw::Rect> second = {tw::Rect(0, 0, 10, 12), tw::Rect(0, 0, 10, 6),
                                          tw::Rect(0, 0, 10, 3),  tw::Rect(0, 3, 10, 9),
                                          tw::Rect(0, 3, 10, 4),  tw::Rect(0, 7, 10, 5)};
    EXPECT_EQ(widget.strips, second);
    EXPECT_EQ(widget.getMaxRenderLines(), 12);
}

TEST_F(StripTest, WidgetThatNeverFailsLearnsNoLimit)
{
    EXPECT_EQ(widget.getMaxRenderLines(), 0x7FFF);
    widget.draw(tw::Rect(0, 0, 100, 100));
    EXPECT_EQ(widget.strips.size(), 1u);
    // The first draw without a failure changes the value from 32767 to 32766, so a widget that has
    // drawn can be told from one that has not. Both are far above the heights used here.
    EXPECT_EQ(widget.getMaxRenderLines(), 32766);
}

TEST_F(StripTest, LineThatCannotBeDrawnAloneIsSkipped)
{
    widget.limit = 0;
    // A strip of height 0 is never asked for. The loop gives up the single line and moves on by
    // one, since staying on it would never end.
    widget.draw(tw::Rect(0, 0, 10, 2));
    // 2 -> 1 -> 0 for the first line, then 1 -> 0 for the second.
    const std::vector<tw::Rect> expected = {tw::Rect(0, 0, 10, 2), tw::Rect(0, 0, 10, 1),
                                            tw::Rect(0, 1, 10, 1)};
    EXPECT_EQ(widget.strips, expected);
}

TEST_F(StripTest, StripsOutsideTheMinimalRectangleAreNotDrawn)
{
    // The shape occupies rows 40 to 49. The strip of 50 lines reaches it and fails against the
    // limit of 30; the strips from 50 and from 75 lie below it and are passed over without a call.
    widget.minimal = tw::Rect(0, 40, 100, 10);
    widget.limit = 30;
    widget.draw(tw::Rect(0, 0, 100, 100));
    // 100 and 50 fail; the strip of 25 at the top misses the shape and counts as done, so 25 is
    // learned; of the strips of 25 that follow only 25..49 meets the shape.
    const std::vector<tw::Rect> expected = {tw::Rect(0, 0, 100, 100), tw::Rect(0, 0, 100, 50),
                                            tw::Rect(0, 25, 100, 25)};
    EXPECT_EQ(widget.strips, expected);
    EXPECT_EQ(widget.getMaxRenderLines(), 25);
}

TEST_F(StripTest, WidgetWithoutPainterIsNotDrawn)
{
    StripWidget bare;
    bare.setPosition(0, 0, 100, 100);
    bare.draw(tw::Rect(0, 0, 100, 100));
    EXPECT_TRUE(bare.strips.empty());
    // An empty solid rectangle claims no opaque pixels, so whatever lies behind the widget still
    // gets drawn.
    EXPECT_EQ(bare.getSolidRect(), tw::Rect(0, 0, 0, 0));
}
} // namespace
