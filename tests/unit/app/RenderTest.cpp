// The offline render of the start-up screen: the firmware's start-up on the test board with a
// blitter that offers nothing (capabilities 0), so every pixel comes from the CPU paths. The frame
// the display shows after start-up is compared exactly with tests/golden/startup.png, and checked
// against what the layout puts where.
//
// On a mismatch the test writes startup.actual.png and startup.diff.png (differing pixels red, the
// rest dimmed) into its build folder. To refresh the golden image on purpose:
//
//   TW_UPDATE_GOLDEN=1 <build dir>/tests/unit/app/tw_app_render_tests
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "AppBoard.hpp"
#include "Png.hpp"

namespace
{
using apptest::AppBoard;

const int W = 800;
const int H = 480;

class StartupRender : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        AppBoard& b = AppBoard::get(0);
        // Frame 1 changes to Screen1 and draws it whole, frame 2 redraws it whole after the
        // transition, frame 3 shows frame 2 and draws nothing.
        for (int i = 0; i < 3; ++i)
        {
            b.runFrame();
        }
    }

    // Every pixel of the rectangle equal to rgb, except those in `except`; returns how many differ.
    int countOther(tw::Rect r, tw::uint32 rgb, tw::Rect except = tw::Rect(0, 0, 0, 0))
    {
        int n = 0;
        for (int y = r.y; y < r.bottom(); ++y)
        {
            for (int x = r.x; x < r.right(); ++x)
            {
                if (!except.intersect(x, y) && board.pixel(x, y) != rgb)
                {
                    ++n;
                }
            }
        }
        return n;
    }

    AppBoard& board = AppBoard::get(0);
};

TEST_F(StartupRender, EveryPixelCameFromTheCpuAndBothBuffersHoldTheSameFrame)
{
    EXPECT_TRUE(board.dma.queued.empty());
    EXPECT_FALSE(board.hal.isSwapRequested());
    EXPECT_EQ(std::memcmp(board.hal.fb0(), board.hal.fb1(), W * H * 3), 0);
}

TEST_F(StartupRender, MatchesTheGoldenImage)
{
    const std::vector<tw::uint8> rgb = board.shownRgb();
    const char* update = std::getenv("TW_UPDATE_GOLDEN");
    if (update && std::string(update) == "1")
    {
        assetgen::writePngRgb(TW_GOLDEN, W, H, rgb);
        GTEST_SKIP() << "golden image written to " << TW_GOLDEN;
    }
    const std::string out = TW_TEST_OUT;
    std::remove((out + "/startup.actual.png").c_str());
    std::remove((out + "/startup.diff.png").c_str());
    assetgen::writePngRgb(out + "/startup.png", W, H, rgb);

    assetgen::RgbaImage golden;
    try
    {
        golden = assetgen::readPng(TW_GOLDEN);
    }
    catch (const std::exception& e)
    {
        FAIL() << e.what() << "; write it with TW_UPDATE_GOLDEN=1";
    }
    ASSERT_EQ(golden.width, W);
    ASSERT_EQ(golden.height, H);
    std::vector<tw::uint8> diff(rgb.size());
    int differing = 0;
    for (size_t i = 0, j = 0; i < rgb.size(); i += 3, j += 4)
    {
        const bool same = rgb[i] == golden.rgba[j] && rgb[i + 1] == golden.rgba[j + 1] &&
                          rgb[i + 2] == golden.rgba[j + 2] && golden.rgba[j + 3] == 255;
        differing += !same;
        diff[i] = same ? rgb[i] / 4 : 255;
        diff[i + 1] = same ? rgb[i + 1] / 4 : 0;
        diff[i + 2] = same ? rgb[i + 2] / 4 : 0;
    }
    if (differing)
    {
        assetgen::writePngRgb(out + "/startup.actual.png", W, H, rgb);
        assetgen::writePngRgb(out + "/startup.diff.png", W, H, diff);
    }
    EXPECT_EQ(differing, 0) << "see " << out << "/startup.actual.png and startup.diff.png";
}

TEST_F(StartupRender, EightColourBarsAcrossTheTop)
{
    const tw::uint32 bars[] = {0xFFFFFF, 0xFFFF00, 0x00FF00, 0x00FFFF,
                               0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(countOther(tw::Rect(static_cast<tw::int16>(100 * i), 0, 100, 200), bars[i]), 0)
            << "bar " << i;
    }
}

TEST_F(StartupRender, BackgroundIsBlackWhereNoWidgetLies)
{
    const tw::Rect widgets[] = {
        {0, 0, 800, 200}, {116, 240, 104, 104}, {73, 381, 679, 58}, {308, 306, 170, 60}};
    int other = 0;
    for (int y = 0; y < H; ++y)
    {
        for (int x = 0; x < W; ++x)
        {
            bool covered = false;
            for (const tw::Rect& r : widgets)
            {
                covered = covered || r.intersect(x, y);
            }
            other += !covered && board.pixel(x, y) != 0;
        }
    }
    EXPECT_EQ(other, 0);
}

TEST_F(StartupRender, ButtonIsSolidBlueAndTheWhiteTextLiesInsideTheTextArea)
{
    const tw::Rect solid(308 + 11, 306 + 4, 148, 50);
    const tw::Rect text(336, 319, 114, 20);
    EXPECT_EQ(countOther(solid, 0x0A8AB7, text), 0);

    // Text pixels: anything whiter than the button. All of them inside the text area, some of them
    // exactly white (full coverage).
    int inside = 0, white = 0, outside = 0;
    for (int y = 200; y < H; ++y)
    {
        for (int x = 0; x < W; ++x)
        {
            const tw::uint32 p = board.pixel(x, y);
            const bool textPixel = solid.intersect(x, y) ? p != 0x0A8AB7 : p == 0xFFFFFF;
            if (!textPixel)
            {
                continue;
            }
            if (text.intersect(x, y))
            {
                ++inside;
                white += p == 0xFFFFFF;
            }
            else
            {
                ++outside;
            }
        }
    }
    EXPECT_GT(inside, 100);
    EXPECT_GT(white, 20);
    EXPECT_EQ(outside, 0);
}

TEST_F(StartupRender, ProgressArcShowsTheFillRingInsideItsSectorAndTheGreyRingElsewhere)
{
    // Centre of both rings on the screen; angles clockwise from up.
    const double cx = 116 + 52.125, cy = 240 + 52.0;
    const double pi = std::acos(-1.0);
    for (int r : {38, 42, 46})
    {
        for (int deg = 0; deg < 360; ++deg)
        {
            // Keep clear of the anti-aliased radial edges at 0 and 216 degrees.
            const bool inSector = deg >= 4 && deg <= 212;
            const bool outside = deg >= 220 && deg <= 356;
            if (!inSector && !outside)
            {
                continue;
            }
            const double a = deg * pi / 180;
            const int x = static_cast<int>(std::floor(cx + r * std::sin(a)));
            const int y = static_cast<int>(std::floor(cy - r * std::cos(a)));
            EXPECT_EQ(board.pixel(x, y), inSector ? 0x3B8CBDu : 0xF6F6F6u)
                << "radius " << r << ", " << deg << " degrees";
        }
    }
    // The hole shows the background.
    EXPECT_EQ(countOther(tw::Rect(168 - 20, 292 - 20, 40, 40), 0x000000), 0);
}

TEST_F(StartupRender, SliderKnobAtTheLeftEndOverTheGreyTrack)
{
    // Knob bitmap at (73, 381): its solid rectangle (10, 9, 38, 38).
    EXPECT_EQ(countOther(tw::Rect(73 + 10, 381 + 9, 38, 38), 0x0A8AB7), 0);
    // Track at (73 + 2, 381 + 22): its solid rectangle (7, 1, 658, 12), right of the knob.
    EXPECT_EQ(countOther(tw::Rect(140, 381 + 22 + 1, 75 + 7 + 658 - 140, 12), 0xACACAC), 0);
    // Above and below the track, right of the knob: background.
    EXPECT_EQ(countOther(tw::Rect(140, 381, 600, 20), 0x000000), 0);
    EXPECT_EQ(countOther(tw::Rect(140, 381 + 40, 600, 18), 0x000000), 0);
}

} // namespace
