// The ring's hole test at the inner edge: an area whose far corner reaches into the inner edge's
// anti-aliased pixels, by however little, must be drawn. Every small area along the inner edge,
// redrawn alone, must give the pixels of a full redraw; areas wholly inside the hole draw nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CanvasTestSupport.hpp"
#include "tw/widgets/canvas/Circle.hpp"

using namespace canvastest;
using Q5 = tw::CWRUtil::Q5;

namespace
{
struct RingCase
{
    int radius;
    int lineWidth;
    int precision; // degrees between vertices
};

void PrintTo(const RingCase& c, std::ostream* os)
{
    *os << "radius " << c.radius << ", line width " << c.lineWidth << ", grid " << c.precision;
}

class CircleHoleEdge : public CanvasFixture, public ::testing::WithParamInterface<RingCase>
{
protected:
    void SetUp() override
    {
        const RingCase& c = GetParam();
        size = 2 * (c.radius + c.lineWidth / 2 + 3);
        centre = size / 2;
        circle.setPosition(0, 0, static_cast<tw::int16>(size), static_cast<tw::int16>(size));
        circle.setCenter(centre, centre);
        circle.setRadius(c.radius);
        circle.setLineWidth(c.lineWidth);
        circle.setPrecision(c.precision);
        circle.setArc(static_cast<tw::int16>(0), static_cast<tw::int16>(360));
        circle.setPainter(painter);
        clearFrameBuffer();
        circle.draw(tw::Rect(0, 0, static_cast<tw::int16>(size), static_cast<tw::int16>(size)));
        painter.runs.clear();
        full = capture();
    }

    std::vector<uint8_t> capture()
    {
        std::vector<uint8_t> image;
        for (int y = 0; y < size; ++y)
        {
            for (int x = 0; x < size; ++x)
            {
                image.push_back(static_cast<uint8_t>(cov(x, y)));
            }
        }
        return image;
    }

    // Clears r, draws only r, and counts the pixels of r that differ from the full redraw; the
    // frame is left as the full redraw has it.
    int staleAfterRedrawOf(const tw::Rect& r)
    {
        for (int y = r.y; y < r.bottom(); ++y)
        {
            for (int x = r.x; x < r.right(); ++x)
            {
                pixel(x, y)[0] = pixel(x, y)[1] = pixel(x, y)[2] = 0;
            }
        }
        circle.draw(r);
        painter.runs.clear();
        int stale = 0;
        for (int y = r.y; y < r.bottom(); ++y)
        {
            for (int x = r.x; x < r.right(); ++x)
            {
                const uint8_t want = full[static_cast<size_t>(y * size + x)];
                stale += cov(x, y) != want;
                pixel(x, y)[0] = pixel(x, y)[1] = pixel(x, y)[2] = want;
            }
        }
        return stale;
    }

    // Largest distance from the centre of any point of r (its far corner), in pixels.
    double farReach(const tw::Rect& r) const
    {
        const double dx = std::max(std::abs(centre - r.x), std::abs(centre - r.right()));
        const double dy = std::max(std::abs(centre - r.y), std::abs(centre - r.bottom()));
        return std::sqrt(dx * dx + dy * dy);
    }

    tw::Circle circle;
    CoveragePainter painter;
    int size = 0;
    int centre = 0;
    std::vector<uint8_t> full;
};

TEST_P(CircleHoleEdge, AreasHuggingTheInnerEdgeRedrawAsAFullRedraw)
{
    const RingCase& c = GetParam();
    const double inner = c.radius - c.lineWidth / 2.0;
    int touchingCoverage = 0;
    for (const int side : {1, 2, 3, 5})
    {
        for (int y = 0; y + side <= size; ++y)
        {
            for (int x = 0; x + side <= size; ++x)
            {
                const tw::Rect r(static_cast<tw::int16>(x), static_cast<tw::int16>(y),
                                 static_cast<tw::int16>(side), static_cast<tw::int16>(side));
                // Far corners from two pixels inside the inner edge to one outside it.
                const double reach = farReach(r);
                if (reach < inner - 2.0 || reach > inner + 1.0)
                {
                    continue;
                }
                bool covered = false;
                for (int py = r.y; py < r.bottom(); ++py)
                {
                    for (int px = r.x; px < r.right(); ++px)
                    {
                        covered = covered || full[static_cast<size_t>(py * size + px)] != 0;
                    }
                }
                touchingCoverage += covered;
                ASSERT_EQ(staleAfterRedrawOf(r), 0) << side << "x" << side << " area at (" << x << ", " << y
                                                    << "), far corner " << reach << " px from the centre";
            }
        }
    }
    // The band has to meet the edge's anti-aliased pixels, or it tests nothing.
    EXPECT_GT(touchingCoverage, 0);
}

TEST_P(CircleHoleEdge, AnAreaDeepInTheHoleDrawsNothing)
{
    const RingCase& c = GetParam();
    const int half = (c.radius - c.lineWidth / 2) / 3;
    circle.draw(tw::Rect(static_cast<tw::int16>(centre - half), static_cast<tw::int16>(centre - half),
                         static_cast<tw::int16>(2 * half), static_cast<tw::int16>(2 * half)));
    EXPECT_TRUE(painter.runs.empty());
}

INSTANTIATE_TEST_SUITE_P(Rings, CircleHoleEdge,
                         ::testing::Values(RingCase{50, 10, 5}, RingCase{50, 4, 5}, RingCase{20, 6, 5},
                                           RingCase{35, 13, 7}, RingCase{60, 3, 15}, RingCase{12, 5, 1},
                                           RingCase{80, 21, 10}, RingCase{44, 8, 30}, RingCase{30, 9, 45}),
                         [](const ::testing::TestParamInfo<RingCase>& i)
                         {
                             return "radius" + std::to_string(i.param.radius) + "_width" +
                                    std::to_string(i.param.lineWidth) + "_grid" +
                                    std::to_string(i.param.precision);
                         });
} // namespace
