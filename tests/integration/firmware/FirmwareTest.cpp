// The whole firmware on the virtual board, one simulator process per scenario, checked on the panel
// image, the traces and the models' diagnostics.
//
// The oracle: whatever the inputs, once the widgets are back in a state that a full redraw has shown
// before (the start-up screen), the panel must show exactly that redraw again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "SimRun.hpp"
#include "known_findings.hpp"

using namespace twit;

namespace
{
// Layout of the start-up screen (generated/gui_generated).
const Rect kButton{308, 306, 170, 60};
const Rect kColourBars{0, 0, 800, 200};
const Rect kSliderRow{73, 381, 672, 58}; // knob travel and track
constexpr int kKnobY = 410;
constexpr int kKnobLeftCentre = 73 + 29;
constexpr int kKnobRightCentre = 73 + 621 + 29;

Image golden()
{
    return readPng(TW_GOLDEN);
}

// Start-up screens drawn with the blitter differ from the CPU's (the golden frame) only where the
// DMA2D blends, and only by its arithmetic:
// - bitmaps with per-pixel alpha: the DMA2D's "/ 255" is rounded where the CPU computes
//   (c a + d (256 - a)) >> 8, and the progress ring's painter blends again over that; measured: 3;
// - A4 text: the DMA2D expands a 4-bit coverage v to 17 v, the CPU to 16 v + 15, so faint glyph
//   edges differ by up to 14/255 of the text-to-background contrast; measured: 13;
// - opaque fills and copies (the colour bars, the background): identical.
constexpr int kBitmapBlendBound = 3;
constexpr int kTextBlendBound = 15;
const Rect kText{336, 319, 142, 30};

void expectBlitterStartScreen(const Image& shot, const std::string& dir, const std::string& name)
{
    const Image g = golden();
    ASSERT_FALSE(g.empty()) << "golden frame " << TW_GOLDEN;
    ASSERT_EQ(shot.width, g.width) << name;
    ASSERT_EQ(shot.height, g.height) << name;
    int text = 0;
    int other = 0;
    for (unsigned y = 0; y < shot.height; ++y)
    {
        for (unsigned x = 0; x < shot.width; ++x)
        {
            const uint32_t a = shot.pixel(x, y);
            const uint32_t b = g.pixel(x, y);
            int m = 0;
            for (int shift = 0; shift <= 16; shift += 8)
            {
                m = std::max(m, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                         static_cast<int>((b >> shift) & 0xFF)));
            }
            const Rect p{static_cast<int>(x), static_cast<int>(y), 1, 1};
            if (kColourBars.contains(p))
            {
                ASSERT_EQ(m, 0) << name << ": fill differs at " << x << "," << y << ", see "
                                << keepForInspection(dir, name, shot, g);
            }
            if (kText.contains(p))
            {
                text = std::max(text, m);
            }
            else
            {
                other = std::max(other, m);
            }
        }
    }
    EXPECT_LE(other, kBitmapBlendBound) << name << ", see " << keepForInspection(dir, name, shot, g);
    EXPECT_LE(text, kTextBlendBound) << name << ", see " << keepForInspection(dir, name, shot, g);
}

void expectSame(const SimResult& r, const Image& actual, const Image& expected, const std::string& what)
{
    ASSERT_FALSE(actual.empty()) << what << " missing in " << r.dir;
    const Difference d = compare(actual, expected);
    EXPECT_EQ(d.pixels, 0u) << what << ": " << d.pixels << " pixels differ within (" << d.bounds.x << ","
                            << d.bounds.y << " " << d.bounds.width << "x" << d.bounds.height << "), see "
                            << keepForInspection(r.dir, what, actual, expected);
}

// Horizontal centre of the slider knob (its blue) on the knob's middle row.
int knobCentre(const Image& img)
{
    int sum = 0;
    int n = 0;
    for (int x = kSliderRow.x; x < kSliderRow.x + kSliderRow.width; ++x)
    {
        const uint32_t p = img.pixel(static_cast<unsigned>(x), kKnobY - 20);
        const int r = static_cast<int>(p >> 16), g = static_cast<int>((p >> 8) & 0xFF),
                  b = static_cast<int>(p & 0xFF);
        if (b > 120 && b > r + 60 && g > 60)
        {
            sum += x;
            ++n;
        }
    }
    return n == 0 ? -1 : sum / n;
}

bool isTrackFill(uint32_t p)
{
    return ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) > 200;
}
} // namespace

// The chip the board carries decides the product id read back and the configuration block sent.
struct BootCase
{
    const char* chip;
    const char* productId;  // the version read as the trace shows it
    const char* configured; // the chip's confirmation, with the checksum the driver computed
};

void PrintTo(const BootCase& c, std::ostream* os)
{
    *os << c.chip;
}

class Boot : public ::testing::TestWithParam<BootCase>
{
};

// The line number of each step of a sequence in a trace's lines (splitLines): each step is the
// first line after the previous step's that contains its text (npos once a step is missing).
std::vector<size_t> expectInOrder(const std::vector<std::string>& lines,
                                  const std::vector<std::string>& steps)
{
    std::vector<size_t> at;
    size_t from = 0;
    for (const std::string& step : steps)
    {
        size_t i = from;
        while (i < lines.size() && lines[i].find(step) == std::string::npos)
        {
            ++i;
        }
        if (i == lines.size())
        {
            ADD_FAILURE() << "no \"" << step << "\" after \""
                          << (at.empty() ? "the start" : steps[at.size() - 1]) << "\"";
            at.resize(steps.size(), std::string::npos);
            return at;
        }
        at.push_back(i);
        from = i + 1;
    }
    return at;
}

// The text of every line containing one of the needles, without its time stamp.
std::vector<std::string> messages(const std::vector<std::string>& lines,
                                  const std::vector<std::string>& needles)
{
    std::vector<std::string> out;
    for (const std::string& l : lines)
    {
        for (const std::string& n : needles)
        {
            if (l.find(n) != std::string::npos)
            {
                out.push_back(l.substr(l.find("] ") + 2));
                break;
            }
        }
    }
    return out;
}

// Index of the first or last line containing needle (lines.size() if there is none).
size_t firstOf(const std::vector<std::string>& lines, const std::string& needle)
{
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (lines[i].find(needle) != std::string::npos)
        {
            return i;
        }
    }
    return lines.size();
}

size_t lastOf(const std::vector<std::string>& lines, const std::string& needle)
{
    for (size_t i = lines.size(); i-- > 0;)
    {
        if (lines[i].find(needle) != std::string::npos)
        {
            return i;
        }
    }
    return lines.size();
}

TEST_P(Boot, StartUpOrderFramesAndSyncRateFromTheTraces)
{
    const BootCase& c = GetParam();
    const SimResult r =
        runSim(std::string("boot_") + c.chip,
               {"--touch-chip", c.chip, "--run-ms", "1100", "--trace", "all", "--trace-file", "trace.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Nothing but the virtual board's known findings about this firmware, each exactly once.
    const std::vector<std::string> diags = traceLines(r.trace, "diag");
    const std::vector<std::string> unexpected = tw_findings::unexpected(diags);
    EXPECT_TRUE(unexpected.empty()) << unexpected.front();
    for (const std::string& finding : tw_findings::known())
    {
        EXPECT_EQ(std::count_if(diags.begin(), diags.end(),
                                [&](const std::string& d) { return d.find(finding) != std::string::npos; }),
                  1)
            << finding;
    }
    const std::vector<std::string> lines = splitLines(r.trace);

    // main()'s order, each step by what its models say: the clock tree up to 180 MHz and the pixel
    // clock; the board's outputs (PD4, PD7); I2C2's pins and the peripheral; the SDRAM's pins, then
    // its power-up commands; the LCD controller; then the engine's touch reset: RST (PD11) driven
    // low with INT (PD13) low, RST released while INT still holds low (address 0x5D), INT back to an
    // input; the chip's answers and its configuration; the first frame.
    const std::string configured = c.configured;
    const std::vector<std::string> steps = {
        "RCC: HSE ready, 25000000 Hz",
        "RCC: main PLL locked, input 1000000 Hz, VCO 360000000 Hz",
        "RCC: PWR over-drive ready",
        "RCC: PWR over-drive switched on",
        "RCC: system clock switched from HSI to main PLL",
        "RCC: SYSCLK 180000000 Hz, HCLK 180000000 Hz, PCLK1 45000000 Hz, PCLK2 90000000 Hz",
        "RCC: PLLSAI locked, input 1000000 Hz, VCO 288000000 Hz",
        "RCC: LTDC pixel clock 9000000 Hz",
        "GPIO: GPIOD pin 4 configured: output push-pull, no pull, high",
        "GPIO: GPIOD pin 7 configured: output push-pull, no pull, high",
        "GPIO: GPIOH pin 4 configured: AF4 open-drain, no pull",
        "GPIO: GPIOH pin 5 configured: AF4 open-drain, no pull",
        "I2C: I2C2 enabled, SCL 100000 Hz",
        "GPIO: GPIOF pin 0 configured: AF12 push-pull, no pull",
        "GPIO: GPIOD pin 15 configured: AF12 push-pull, no pull",
        "FMC: SDRAM clock enable, bank 2",
        "FMC: SDRAM precharge all, bank 2",
        "FMC: SDRAM auto-refresh x4, bank 2",
        "FMC: SDRAM load mode register 0x230, bank 2",
        "FMC: SDRAM refresh count 1386",
        "GPIO: GPIOE pin 4 configured: AF14 push-pull, no pull",
        "LTDC: enabled",
        "GPIO: GPIOD pin 11 configured: output push-pull, pull-down, low",
        "GPIO: GPIOD pin 13 configured: output push-pull, pull-down, low",
        "GPIO: GPIOD pin 11 set high",
        "out of reset at address 0x5D",
        "GPIO: GPIOD pin 13 configured: input, no pull",
        std::string("I2C2 R 0x5D ") + c.productId,
        configured,
        configured,
        "DMA2D: start",
    };
    const std::vector<size_t> at = expectInOrder(lines, steps);
    ASSERT_FALSE(HasFailure());
    auto lineOfStep = [&](const std::string& step)
    { return at[static_cast<size_t>(std::find(steps.begin(), steps.end(), step) - steps.begin())]; };
    // Nothing of a step comes before its place: the clock tree is complete before the first pin is
    // set up, the SDRAM gets exactly its power-up sequence, the LCD controller starts once, the
    // touch chip sees no bus traffic before its reset, and PD11/PD13 change only as the reset needs.
    using Texts = std::vector<std::string>;
    EXPECT_LT(lastOf(lines, "RCC: "), firstOf(lines, "GPIO: "));
    EXPECT_EQ(firstOf(lines, "GPIO: "),
              lineOfStep("GPIO: GPIOD pin 4 configured: output push-pull, no pull, high"));
    EXPECT_EQ(messages(lines, {"] FMC: "}),
              (Texts{
                  "FMC: SDRAM clock enable, bank 2",
                  "FMC: SDRAM precharge all, bank 2",
                  "FMC: SDRAM auto-refresh x4, bank 2",
                  "FMC: SDRAM load mode register 0x230, bank 2",
                  "FMC: SDRAM refresh count 1386: a refresh request every 15622 ns",
              }));
    EXPECT_EQ(messages(lines, {"LTDC: enabled"}).size(), 1u);
    EXPECT_EQ(messages(lines, {"RCC: LTDC pixel clock"}).size(), 1u);
    EXPECT_EQ(messages(lines, {"out of reset at address"}).size(), 1u);
    EXPECT_GT(std::min(firstOf(lines, "I2C: I2C2 R "), firstOf(lines, "I2C: I2C2 W ")),
              lineOfStep("out of reset at address 0x5D"));
    EXPECT_EQ(messages(lines, {"GPIOD pin 11", "GPIOD pin 13"}),
              (Texts{
                  "GPIO: GPIOD pin 11 configured: input, pull-down",
                  "GPIO: GPIOD pin 11 configured: output push-pull, pull-down, low",
                  "GPIO: GPIOD pin 13 configured: input, pull-down",
                  "GPIO: GPIOD pin 13 configured: output push-pull, pull-down, low",
                  "GPIO: GPIOD pin 11 set high",
                  "GPIO: GPIOD pin 13 configured: output push-pull, no pull, low",
                  "GPIO: GPIOD pin 13 configured: input, no pull",
              }));
    const auto configs = traceLines(r.trace, c.configured);
    ASSERT_EQ(configs.size(), 2u);

    // The line interrupt is armed by the task, so its first entry marks the task running; the first
    // frame is drawn after that.
    const auto lineIrq = traceLines(r.trace, "enter exception 104 ");
    const auto blits = traceLines(r.trace, "DMA2D: start");
    ASSERT_FALSE(lineIrq.empty());
    ASSERT_FALSE(blits.empty());
    EXPECT_GT(traceTimeUs(blits[0]), traceTimeUs(lineIrq[0]));
    EXPECT_GT(traceTimeUs(blits[0]), traceTimeUs(configs[1]));

    // The first two reloads are the layer set-up; every swap after that alternates the buffers.
    const auto reloads = traceLines(r.trace, "immediate reload: layer 1 address");
    ASSERT_GE(reloads.size(), 4u);
    for (size_t i = 2; i < reloads.size(); ++i)
    {
        const char* expected = (i % 2 == 0) ? "0xD0119400" : "0xD0000000";
        EXPECT_NE(reloads[i].find(expected), std::string::npos) << reloads[i];
    }

    // 9 MHz / (869 x 526) = 19.69 syncs per second.
    const auto syncs = traceLines(r.trace, "LTDC: vertical sync, frame");
    ASSERT_GE(syncs.size(), 20u);
    const double seconds = (traceTimeUs(syncs.back()) - traceTimeUs(syncs.front())) / 1e6;
    EXPECT_NEAR(static_cast<double>(syncs.size() - 1) / seconds, 19.69, 0.02);
}

INSTANTIATE_TEST_SUITE_P(Chips, Boot,
                         ::testing::Values(BootCase{"gt9157", "39 31 35 37",
                                                    "GT9157 configuration accepted: 800x480, checksum 0x48"},
                                           BootCase{"gt911", "39 31 31 00",
                                                    "GT911 configuration accepted: 800x480, checksum 0x84"}),
                         [](const ::testing::TestParamInfo<BootCase>& info)
                         { return std::string(info.param.chip); });

// The touch chip's reset as the chip sees it: RST low and INT set up for 100 us, INT held 5 ms after
// RST rose, and the first transfer no earlier than the chip's 50 ms boot. The margins are printed:
// the driver's busy-waits are uncalibrated, so what they give depends on the core and on code
// generation (nothing on the simulator, where computation takes no time).
TEST(TouchReset, MeetsTheChipsTimingAndShowsItsMargin)
{
    const SimResult r =
        runSim("touch_reset", {"--run-ms", "300", "--trace", "i2c", "--trace-file", "trace.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(traceLines(r.trace, "diag GT9").empty()) << traceLines(r.trace, "diag GT9").front();
    const auto timing = traceLines(r.trace, "GT9157 reset timing:");
    ASSERT_EQ(timing.size(), 1u);
    unsigned low = 0, setup = 0, held = 0;
    ASSERT_EQ(std::sscanf(timing[0].c_str() + timing[0].find("RST low"),
                          "RST low %u us, INT set-up %u us, held %u us", &low, &setup, &held),
              3)
        << timing[0];
    const auto reset = traceLines(r.trace, "out of reset at address 0x5D");
    const auto first = traceLines(r.trace, "I2C: I2C2 W 0x5D");
    ASSERT_EQ(reset.size(), 1u);
    ASSERT_FALSE(first.empty());
    const double boot = traceTimeUs(first[0]) - traceTimeUs(reset[0]);
    EXPECT_GE(low, 100u);
    EXPECT_GE(setup, 100u);
    EXPECT_GE(held, 5000u);
    EXPECT_GE(boot, 50000.0);
    std::printf("touch reset margins: RST low %u us (needs 100), INT set-up %u us (100), held %u us (5000), "
                "first transfer %.0f us after RST rose (50000)\n",
                low, setup, held, boot);
}

TEST(StartScreen, CpuOnlyStartScreenEqualsTheOfflineRender)
{
    const SimResult r = runSim("cpu_only", {"--cpu-only", "--run-ms", "500", "--screenshot", "start.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    expectSame(r, r.shot("start.png"), golden(), "cpu_only_start");
}

TEST(StartScreen, BlitterStartScreenDiffersFromTheOfflineRenderOnlyWhereItBlends)
{
    const SimResult r = runSim("blitter", {"--run-ms", "500", "--screenshot", "start.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Image shot = r.shot("start.png");
    expectBlitterStartScreen(shot, r.dir, "blitter_start");
    // The blitter really did the blending: the two paths do not agree bit for bit.
    EXPECT_GT(compare(shot, golden()).pixels, 0u);
}

TEST(Touch, TapAndPushButtonPressTheSameButtonAndReleaseRestoresTheScreen)
{
    const SimResult r = runSim("tap", {},
                               "480 screenshot start.png\n"
                               "500 touch 400 335\n"
                               "900 screenshot tap.png\n"
                               "1000 release\n"
                               "1500 screenshot released.png\n"
                               "1600 button press\n"
                               "2000 screenshot button.png\n"
                               "2100 button release\n"
                               "2600 screenshot released2.png\n"
                               "2600 quit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const Image start = r.shot("start.png");
    const Image tap = r.shot("tap.png");

    const Difference pressed = compare(tap, start);
    ASSERT_GT(pressed.pixels, 0u) << "the button did not change while touched";
    EXPECT_TRUE(kButton.contains(pressed.bounds)) << pressed.bounds.x << "," << pressed.bounds.y << " "
                                                  << pressed.bounds.width << "x" << pressed.bounds.height;
    // The text stays on top of the pressed image: its fully covered (white) pixels are unchanged.
    unsigned textPixels = 0;
    for (int y = kButton.y; y < kButton.y + kButton.height; ++y)
    {
        for (int x = kButton.x; x < kButton.x + kButton.width; ++x)
        {
            const uint32_t p = start.pixel(static_cast<unsigned>(x), static_cast<unsigned>(y));
            if (p == 0xFFFFFF)
            {
                ++textPixels;
                ASSERT_EQ(tap.pixel(static_cast<unsigned>(x), static_cast<unsigned>(y)), p) << x << "," << y;
            }
        }
    }
    EXPECT_GT(textPixels, 20u);

    expectSame(r, r.shot("button.png"), tap, "button_pressed");
    expectSame(r, r.shot("released.png"), start, "tap_released");
    expectSame(r, r.shot("released2.png"), start, "button_released");
}

TEST(Touch, DragMovesKnobAndFillStopsAtTheEndsAndReturnsToTheStartScreen)
{
    const SimResult r = runSim("drag", {},
                               "480 screenshot start.png\n"
                               "500 touch 102 410\n"
                               "800 touch 420 410\n"
                               "1200 screenshot mid.png\n"
                               "1300 touch 760 410\n"
                               "1700 screenshot right.png\n"
                               "1800 touch 799 410\n"
                               "2200 screenshot right2.png\n"
                               "2300 touch 0 410\n"
                               "2700 screenshot left.png\n"
                               "2800 release\n"
                               "3300 screenshot end.png\n"
                               "3300 quit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const Image start = r.shot("start.png");
    const Image mid = r.shot("mid.png");
    ASSERT_FALSE(mid.empty());

    EXPECT_NEAR(knobCentre(start), kKnobLeftCentre, 2);
    EXPECT_NEAR(knobCentre(mid), 420, 3);
    // The filled track follows the knob: filled left of it, not right of it.
    EXPECT_TRUE(isTrackFill(mid.pixel(300, kKnobY)));
    EXPECT_FALSE(isTrackFill(start.pixel(300, kKnobY)));
    EXPECT_FALSE(isTrackFill(mid.pixel(600, kKnobY)));

    const Image right = r.shot("right.png");
    EXPECT_NEAR(knobCentre(right), kKnobRightCentre, 2);
    expectSame(r, r.shot("right2.png"), right, "stops_at_right_end");
    expectSame(r, r.shot("left.png"), start, "back_at_left_end");
    expectSame(r, r.shot("end.png"), start, "drag_released");
}

// Without working touch the GUI keeps running and nothing reacts to the finger.
struct NoTouchCase
{
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const NoTouchCase& c, std::ostream* os)
{
    *os << c.name;
}

class NoTouch : public ::testing::TestWithParam<NoTouchCase>
{
};

TEST_P(NoTouch, GuiRunsAndIgnoresTheFinger)
{
    std::vector<std::string> args = GetParam().args;
    args.insert(args.end(), {"--trace", "ltdc", "--trace-file", "trace.txt"});
    const SimResult r = runSim(std::string("no_touch_") + GetParam().name, args,
                               "480 screenshot start.png\n"
                               "500 touch 400 335\n"
                               "1200 screenshot touched.png\n"
                               "1300 quit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const Image start = r.shot("start.png");
    expectBlitterStartScreen(start, r.dir, "no_touch_start");
    expectSame(r, r.shot("touched.png"), start, "no_touch_touched");
    // Frames are still shown at the display's rate to the end of the run.
    const auto syncs = traceLines(r.trace, "LTDC: vertical sync, frame");
    ASSERT_FALSE(syncs.empty());
    EXPECT_GT(traceTimeUs(syncs.back()), 1250e3);
}

INSTANTIATE_TEST_SUITE_P(Faults, NoTouch,
                         ::testing::Values(NoTouchCase{"absent", {"--touch-chip", "none"}},
                                           NoTouchCase{"nacking", {"--fault", "i2c-nack"}}),
                         [](const ::testing::TestParamInfo<NoTouchCase>& info) { return info.param.name; });

TEST(Faults, Dma2dTransferErrorDoesNotStopTheFrameLoop)
{
    // The third transfer belongs to the first frame's colour bars.
    const SimResult r = runSim(
        "dma2d_error", {"--fault", "dma2d-error=3", "--trace", "dma2d,ltdc", "--trace-file", "trace.txt"},
        "500 touch 400 335\n"
        "900 screenshot pressed.png\n"
        "1000 release\n"
        "1500 screenshot released.png\n"
        "1500 quit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(traceLines(r.trace, "transfer error").size(), 1u);
    // Later blits still run and the touch still gets through.
    const auto blits = traceLines(r.trace, "DMA2D: start");
    ASSERT_FALSE(blits.empty());
    EXPECT_GT(traceTimeUs(blits.back()), 1000e3);
    const Image released = r.shot("released.png");
    const Difference pressed = compare(r.shot("pressed.png"), released);
    EXPECT_GT(pressed.pixels, 0u);
    EXPECT_TRUE(kButton.contains(pressed.bounds));
    // The next frames redraw the area the failed operation left out.
    expectBlitterStartScreen(released, r.dir, "dma2d_error_released");
}
