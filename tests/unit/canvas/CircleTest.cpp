// The circle shape: vertex grid, pie and ring outlines, caps, the hole test, minimal rectangles
// and the rectangles for a moved arc end (checked against full redraws), and drawing in halved strips.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "CanvasTestSupport.hpp"
#include "tw/widgets/canvas/Circle.hpp"

using namespace canvastest;
using tw::CWRUtil;
using Q5 = tw::CWRUtil::Q5;

namespace
{
// point(a, r2) of the outline: distance r2 / 2 at angle a (all Q5) around (cx, cy).
std::pair<int, int> outlinePoint(int cx, int cy, int a, int r2)
{
    return {cx + CWRUtil::muldiv(r2, CWRUtil::sine(Q5(a)).v, 32768) / 2,
            cy - CWRUtil::muldiv(r2, CWRUtil::cosine(Q5(a)).v, 32768) / 2};
}

class CircleTest : public CanvasFixture
{
protected:
    CircleTest()
    {
        circle.setPosition(0, 0, 104, 104);
        circle.setCenter(52, 52);
        circle.setRadius(50);
        circle.setLineWidth(0);
        circle.setPainter(painter);
        clearFrameBuffer();
    }

    std::vector<uint8_t> capture()
    {
        std::vector<uint8_t> image;
        for (int y = 0; y < 104; ++y)
        {
            for (int x = 0; x < 104; ++x)
            {
                image.push_back(static_cast<uint8_t>(cov(x, y)));
            }
        }
        return image;
    }

    tw::Circle circle;
    CoveragePainter painter;
};

TEST_F(CircleTest, OutlinePointsLieOnTheCircle)
{
    const int c = 52 * 32;
    EXPECT_EQ(outlinePoint(c, c, 0, 100 * 32), std::make_pair(52 * 32, 2 * 32));
    EXPECT_EQ(outlinePoint(c, c, 90 * 32, 100 * 32), std::make_pair(102 * 32, 52 * 32));
    EXPECT_EQ(outlinePoint(c, c, 180 * 32, 100 * 32), std::make_pair(52 * 32, 102 * 32));
}

TEST_F(CircleTest, PieIsStartGridEndAndCentre)
{
    circle.setArc(0, 216);
    ASSERT_TRUE(circle.drawCanvasWidget(tw::Rect(0, 0, 104, 104)));
    const std::vector<uint8_t> pie = capture();

    // The same outline given vertex by vertex: 0, then 5..215 in steps of 5 (43 vertices), 216, centre.
    PolygonWidget reference;
    reference.setPosition(0, 0, 104, 104);
    reference.setPainter(painter);
    PolygonWidget::Path path;
    path.push_back(outlinePoint(52 * 32, 52 * 32, 0, 100 * 32));
    for (int a = 5; a <= 215; a += 5)
    {
        path.push_back(outlinePoint(52 * 32, 52 * 32, a * 32, 100 * 32));
    }
    path.push_back(outlinePoint(52 * 32, 52 * 32, 216 * 32, 100 * 32));
    path.push_back({52 * 32, 52 * 32});
    ASSERT_EQ(path.size(), 46u);
    reference.paths = {path};
    clearFrameBuffer();
    ASSERT_TRUE(reference.drawCanvasWidget(tw::Rect(0, 0, 104, 104)));
    EXPECT_EQ(pie, capture());

    // Inside the sector solid; the quarter from 216 degrees to 360 stays empty.
    EXPECT_EQ(cov(80, 52), 255);
    EXPECT_EQ(cov(52, 80), 255);
    EXPECT_EQ(cov(30, 30), 0);
}

TEST_F(CircleTest, FullCircleHasNoSeamAndReachesItsExtremes)
{
    ASSERT_TRUE(circle.drawCanvasWidget(tw::Rect(0, 0, 104, 104)));
    // The radial edges at 0 degrees cancel: no seam above the centre.
    for (int y = 5; y < 52; ++y)
    {
        EXPECT_EQ(cov(51, y), 255) << y;
        EXPECT_EQ(cov(52, y), 255) << y;
    }
    EXPECT_EQ(cov(52, 1), 0);
    EXPECT_GT(cov(52, 2), 0);
    EXPECT_EQ(cov(102, 52), 0);
    EXPECT_GT(cov(101, 52), 0);
    EXPECT_EQ(cov(52, 102), 0);
    EXPECT_GT(cov(52, 101), 0);
}

TEST_F(CircleTest, RingHasAHoleAndRoundCapsReachBeyondTheEnds)
{
    circle.setLineWidth(10);
    circle.setArc(0, 90);
    ASSERT_TRUE(circle.drawCanvasWidget(tw::Rect(0, 0, 104, 104)));
    EXPECT_EQ(cov(52, 4), 255); // on the ring at 0 degrees
    EXPECT_EQ(cov(100, 52), 0); // at 90 degrees the square end passes through the centre line
    EXPECT_EQ(cov(52, 52), 0);  // hole
    EXPECT_EQ(cov(70, 52), 0);
    EXPECT_EQ(cov(45, 4), 0); // before the start: cut square
    const std::vector<uint8_t> square = capture();

    clearFrameBuffer();
    circle.setCapPrecision(10);
    ASSERT_TRUE(circle.drawCanvasWidget(tw::Rect(0, 0, 104, 104)));
    EXPECT_EQ(cov(49, 3), 255); // the start cap bulges back past 0 degrees
    EXPECT_NE(square, capture());
}

TEST_F(CircleTest, HoleTestSkipsAreasInsideTheRing)
{
    circle.setLineWidth(10);
    EXPECT_TRUE(circle.drawCanvasWidget(tw::Rect(40, 40, 20, 20)));
    EXPECT_EQ(twtest::FakeOS::state().takes, 0); // no canvas: the frame buffer was not even locked
    EXPECT_TRUE(circle.drawCanvasWidget(tw::Rect(20, 20, 64, 64)));
    EXPECT_EQ(twtest::FakeOS::state().takes, 1);
    EXPECT_FALSE(painter.runs.empty());
}

TEST_F(CircleTest, RingWiderThanTwiceItsRadiusIsASolidDisc)
{
    circle.setRadius(5);
    circle.setLineWidth(20); // outer radius 15, no hole
    ASSERT_TRUE(circle.drawCanvasWidget(tw::Rect(50, 50, 4, 4)));
    EXPECT_EQ(cov(52, 52), 255);
    EXPECT_EQ(cov(50, 50), 255);
}

struct MinimalRectCase
{
    int startDegrees;
    int endDegrees;
    int lineWidth;
    tw::Rect expected;
};

class CircleMinimalRectTest : public CircleTest, public ::testing::WithParamInterface<MinimalRectCase>
{
};

TEST_P(CircleMinimalRectTest, BoundsTheArcWithOnePixelMargin)
{
    circle.setLineWidth(GetParam().lineWidth);
    circle.setArc(static_cast<tw::int16>(GetParam().startDegrees),
                  static_cast<tw::int16>(GetParam().endDegrees));
    EXPECT_EQ(circle.getMinimalRect(), GetParam().expected);
    EXPECT_EQ(circle.getMinimalRect(static_cast<tw::int16>(GetParam().endDegrees),
                                    static_cast<tw::int16>(GetParam().startDegrees)),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Arcs, CircleMinimalRectTest,
                         ::testing::Values(MinimalRectCase{0, 360, 0, tw::Rect(1, 1, 102, 102)},
                                           MinimalRectCase{0, 90, 0, tw::Rect(51, 1, 52, 52)},
                                           MinimalRectCase{0, 180, 0, tw::Rect(51, 1, 52, 102)},
                                           MinimalRectCase{-720, 720, 0, tw::Rect(1, 1, 102, 102)},
                                           // a ring's quarter: outer radius 55, inner 45, no centre
                                           MinimalRectCase{0, 90, 10, tw::Rect(51, -4, 57, 57)}));

TEST_F(CircleTest, ValueSixtyOfTheScreensIndicatorInvalidatesThePieBetween215And360)
{
    // Coming from the full sweep, the end moves to 216 degrees.
    EXPECT_EQ(circle.getMinimalRectForUpdatedEndAngle(Q5(216 * 32)), tw::Rect(1, 1, 52, 92));
    EXPECT_EQ(circle.getMinimalRectForUpdatedEndAngle(Q5(216 * 32)),
              circle.getMinimalRect(Q5(215 * 32), Q5(360 * 32)));
    EXPECT_EQ(circle.getArcEnd(), Q5(360 * 32)); // unchanged
}

struct UpdatedAngleCase
{
    int start; // current arc, Q5
    int end;
    int moved; // the new start or end, Q5
    bool movesEnd;
    int expectA; // the arc whose minimal rectangle is the answer, Q5
    int expectB;
};

class CircleUpdatedAngleTest : public CircleTest, public ::testing::WithParamInterface<UpdatedAngleCase>
{
};

TEST_P(CircleUpdatedAngleTest, CoversTheChangedPartFromTheGridVertexBefore)
{
    const UpdatedAngleCase& c = GetParam();
    circle.setArc(Q5(c.start), Q5(c.end));
    const tw::Rect got = c.movesEnd ? circle.getMinimalRectForUpdatedEndAngle(Q5(c.moved))
                                    : circle.getMinimalRectForUpdatedStartAngle(Q5(c.moved));
    EXPECT_EQ(got, circle.getMinimalRect(Q5(c.expectA), Q5(c.expectB)));
}

// Angles in Q5 (x 32); the grid is 5 degrees (160).
INSTANTIATE_TEST_SUITE_P(Moves, CircleUpdatedAngleTest,
                         ::testing::Values(
                             // end moves, S < E
                             UpdatedAngleCase{0, 1000, 2000, true, 960, 2000},
                             UpdatedAngleCase{0, 2000, 1000, true, 960, 2000},
                             UpdatedAngleCase{500, 2000, 100, true, 100, 2000},
                             // end moves, S >= E (counter-clockwise)
                             UpdatedAngleCase{2880, 1000, 500, true, 500, 1120},
                             UpdatedAngleCase{2880, 1000, 2000, true, 1000, 2080},
                             UpdatedAngleCase{2880, 1000, 3000, true, 1000, 3000},
                             // start moves, S < E
                             UpdatedAngleCase{1000, 2880, 500, false, 500, 1120},
                             UpdatedAngleCase{1000, 2880, 2000, false, 1000, 2080},
                             UpdatedAngleCase{1000, 2880, 3000, false, 1000, 3000},
                             // start moves, S >= E
                             UpdatedAngleCase{2000, 0, 3000, false, 1920, 3000},
                             UpdatedAngleCase{2000, 0, 1000, false, 960, 2000},
                             UpdatedAngleCase{2000, 500, 100, false, 100, 2000}));

// Redrawing only the rectangle given for a moved end must leave the same frame as a full redraw:
// the rectangle has to reach from the grid vertex where the outline starts to change (rounded down
// for negative angles as well) to where it agrees again, also when the arc opens or closes a turn.
class CircleMovedEndRedrawTest : public CircleTest
{
protected:
    // Clears the part of r (relative to the circle) that lies on the circle and draws it again.
    void redraw(tw::Rect r)
    {
        r &= tw::Rect(0, 0, 104, 104);
        for (int y = r.y; y < r.bottom(); ++y)
        {
            for (int x = r.x; x < r.right(); ++x)
            {
                pixel(x, y)[0] = pixel(x, y)[1] = pixel(x, y)[2] = 0;
            }
        }
        if (!r.isEmpty())
        {
            circle.draw(r);
        }
        painter.runs.clear();
    }

    // Moves the start or the end to `to` (Q5) and redraws what the circle says changed; returns
    // how many pixels then differ from a full redraw (which the frame holds afterwards).
    int staleAfterMove(bool movesEnd, int to)
    {
        const tw::Rect changed = movesEnd ? circle.getMinimalRectForUpdatedEndAngle(Q5(to))
                                          : circle.getMinimalRectForUpdatedStartAngle(Q5(to));
        circle.setArc(movesEnd ? circle.getArcStart() : Q5(to), movesEnd ? Q5(to) : circle.getArcEnd());
        redraw(changed);
        const std::vector<uint8_t> incremental = capture();
        redraw(tw::Rect(0, 0, 104, 104));
        const std::vector<uint8_t> full = capture();
        int stale = 0;
        for (size_t i = 0; i < full.size(); ++i)
        {
            stale += incremental[i] != full[i];
        }
        return stale;
    }
};

struct MovedEndCase
{
    const char* name;
    int lineWidth;
    int precision;
    int capPrecision;
    int start; // Q5 degrees
    int end;
    bool movesEnd;
    int to;
};

void PrintTo(const MovedEndCase& c, std::ostream* os)
{
    *os << c.name;
}

class MovedEndCases : public CircleMovedEndRedrawTest, public ::testing::WithParamInterface<MovedEndCase>
{
};

TEST_P(MovedEndCases, LeaveNothingStale)
{
    const MovedEndCase& c = GetParam();
    circle.setLineWidth(c.lineWidth);
    circle.setPrecision(c.precision);
    circle.setCapPrecision(c.capPrecision);
    circle.setArc(Q5(c.start), Q5(c.end));
    redraw(tw::Rect(0, 0, 104, 104));
    EXPECT_EQ(staleAfterMove(c.movesEnd, c.to), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, MovedEndCases,
    ::testing::Values(
        // The old end -93 lies after the grid vertex -95, where the polygon starts to change.
        MovedEndCase{"NegativeEndMovedOn", 0, 5, 180, -180 * 32, -93 * 32, true, -50 * 32},
        MovedEndCase{"NegativeStartOfACounterClockwiseArcMovedOn", 0, 5, 180, -93 * 32, -180 * 32, false,
                     -50 * 32},
        // Counter-clockwise, the new end -360.3 degrees leaves out the vertex at -360: the outline
        // changes up to -355.
        MovedEndCase{"EndJustBeforeAVertexItLeavesOut", 4, 5, 80, -4872, -12198, true, -11530},
        // The arc closes to a full turn, laid out from 0: the vertices next to the start -471
        // degrees (on a 30-degree grid) move as well.
        MovedEndCase{"ClosingToAFullTurnAwayFromTheGrid", 10, 30, 180, -15072, -3797, true, -3243},
        // A 7-degree grid does not divide a turn: opening the full turn moves every vertex.
        MovedEndCase{"OpeningAFullTurnOnAGridThatDoesNotDivideIt", 0, 7, 180, -8197, 4062, true, 3020}),
    [](const ::testing::TestParamInfo<MovedEndCase>& info) { return std::string(info.param.name); });

TEST_F(CircleMovedEndRedrawTest, RandomArcsMovedInRandomStepsMatchAFullRedraw)
{
    for (unsigned seed = 1; seed <= 60; ++seed)
    {
        std::mt19937 rng(seed);
        auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        // Pies and rings, square or round ends, on grids of 1 to 30 degrees; angles in Q5 anywhere
        // from two turns back to one turn on, so that most arcs are negative or change sign.
        circle.setLineWidth(rnd(0, 1) == 0 ? 0 : rnd(4, 12));
        circle.setPrecision(rnd(0, 3) == 0 ? rnd(1, 30) : 5);
        circle.setCapPrecision(rnd(0, 2) == 0 ? rnd(10, 90) : 180);
        circle.setArc(Q5(rnd(-720 * 32, 360 * 32)), Q5(rnd(-720 * 32, 360 * 32)));
        clearFrameBuffer();
        redraw(tw::Rect(0, 0, 104, 104));
        for (int move = 0; move < 8; ++move)
        {
            const bool movesEnd = rnd(0, 3) != 0;
            const int from = (movesEnd ? circle.getArcEnd() : circle.getArcStart()).v;
            const int to = from + (rnd(0, 3) == 0 ? rnd(-200 * 32, 200 * 32) : rnd(-40 * 32, 40 * 32));
            const int start = circle.getArcStart().v;
            const int end = circle.getArcEnd().v;
            ASSERT_EQ(staleAfterMove(movesEnd, to), 0)
                << "seed " << seed << ": arc " << start << ".." << end << " (Q5), "
                << (movesEnd ? "end" : "start") << " moved to " << to << ", line width "
                << circle.getLineWidth().v / 32 << ", grid " << int(circle.getPrecision()) << ", caps "
                << int(circle.getCapPrecision());
        }
    }
}

TEST_F(CircleTest, PrecisionsAreClamped)
{
    const int cases[][2] = {{0, 1}, {1, 1}, {120, 120}, {500, 120}, {-3, 1}};
    for (const auto& c : cases)
    {
        circle.setPrecision(c[0]);
        EXPECT_EQ(circle.getPrecision(), c[1]) << c[0];
    }
    const int caps[][2] = {{0, 1}, {180, 180}, {200, 180}, {45, 45}};
    for (const auto& c : caps)
    {
        circle.setCapPrecision(c[0]);
        EXPECT_EQ(circle.getCapPrecision(), c[1]) << c[0];
    }
}

TEST_F(CircleTest, TooComplexForTheBufferDrawsTheSameInHalvedStrips)
{
    circle.setLineWidth(6);
    circle.setPrecision(1);
    circle.draw(tw::Rect(0, 0, 104, 104));
    EXPECT_EQ(circle.getMaxRenderLines(), 32766);
    const std::vector<uint8_t> whole = capture();

    // Room for the scanline arrays of 104 pixels and 300 cells: a whole ring needs more.
    tw::CanvasWidgetRenderer::setupBuffer(buffer.data(), 312 + 300 * 8);
    tw::Circle small;
    small.setPosition(0, 0, 104, 104);
    small.setCenter(52, 52);
    small.setRadius(50);
    small.setLineWidth(6);
    small.setPrecision(1);
    small.setPainter(painter);
    clearFrameBuffer();
    small.draw(tw::Rect(0, 0, 104, 104));
    EXPECT_LT(small.getMaxRenderLines(), 104);
    EXPECT_GT(small.getMaxRenderLines(), 0);
    EXPECT_EQ(whole, capture());
}

TEST_F(CircleTest, InvalidateCoversOnlyTheMinimalRectangle)
{
    RecordingRoot root;
    root.add(circle);
    circle.setArc(0, 90);
    circle.invalidate();
    ASSERT_EQ(root.invalidated.size(), 1u);
    EXPECT_EQ(root.invalidated[0], tw::Rect(51, 1, 52, 52));
    EXPECT_EQ(circle.getSolidRect(), tw::Rect(0, 0, 0, 0));
}
} // namespace
