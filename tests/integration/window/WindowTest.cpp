// The simulator's window, driven like a person would: a private Xvfb, real mouse and keyboard input
// through xdotool, the window's pixels read back from the X server, and the simulator's own
// screenshots taken at known virtual times. The window paces virtual time to the wall clock, so
// every step waits for something it can see (the window's pixels, a screenshot file, the process
// ending), each with a generous deadline; nothing relies on a sleep.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Desktop.hpp"

using namespace std::chrono_literals;
using twwin::Child;
using twwin::Clock;
using twwin::Image;
using twwin::readPng;
using twwin::waitUntil;

namespace
{
constexpr uint32_t kPressed = 0x01698E;
constexpr uint32_t kReleased = 0x0A8AB7;
constexpr int kPanelWidth = 800;
constexpr int kPanelHeight = 480;
// On the screen's button (170 x 60 at (308, 306)).
constexpr int kButtonX = 400;
constexpr int kButtonY = 335;

struct Patch
{
    int x, y, width, height;
};
// The button's solid parts above and below its text, in display pixels.
constexpr Patch kSolid[] = {{335, 310, 130, 6}, {335, 345, 130, 8}};

// Screenshots every 250 ms of virtual time, named after their time: the test waits for the first one
// taken after the state it wants has been seen in the window.
constexpr int kShotEveryMs = 250;
constexpr int kLastShotMs = 60000;

const char* colourName(uint32_t c)
{
    return c == kPressed ? "pressed" : "released";
}

// The first pixel of the patches (scaled) that is not colour, as "x,y=rrggbb"; empty when all are.
std::string firstMismatch(const Image& img, int originX, int originY, int scale, uint32_t colour)
{
    if (img.empty())
    {
        return "no image";
    }
    for (const Patch& p : kSolid)
    {
        for (int y = p.y * scale; y < (p.y + p.height) * scale; ++y)
        {
            for (int x = p.x * scale; x < (p.x + p.width) * scale; ++x)
            {
                const uint32_t got =
                    img.pixel(static_cast<unsigned>(x - originX), static_cast<unsigned>(y - originY));
                if (got != colour)
                {
                    char buf[64];
                    std::snprintf(buf, sizeof buf, "%d,%d=%06X", x, y, got);
                    return buf;
                }
            }
        }
    }
    return {};
}

class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        xvfb_ = twwin::findProgram("Xvfb");
        xdotool_ = twwin::findProgram("xdotool");
        if (xvfb_.empty() || xdotool_.empty())
        {
            GTEST_SKIP() << "needs Xvfb and xdotool in PATH (Debian packages xvfb, xdotool)";
        }
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::string(TW_TEST_OUT) + "/" + info->name();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        std::filesystem::create_directories(dir_);
        std::string error;
        ASSERT_TRUE(desktop_.start(xvfb_, dir_ + "/xvfb.log", error)) << error;
    }

    // Starts the simulator in a window (never --headless) in the test's directory, with a script and
    // extra options.
    void startSim(int scale, const std::string& script, const std::vector<std::string>& extra = {})
    {
        scale_ = scale;
        {
            std::ofstream f(dir_ + "/script.txt");
            f << script;
        }
        std::vector<std::string> argv{TW_SIM, "--scale", std::to_string(scale), "--script", "script.txt"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        ASSERT_TRUE(
            sim_.start(argv, {desktop_.displayEnv(), "SDL_VIDEODRIVER=x11"}, dir_ + "/sim.log", dir_));
    }

    static std::string periodicShots()
    {
        std::ostringstream s;
        for (int ms = kShotEveryMs; ms <= kLastShotMs; ms += kShotEveryMs)
        {
            s << ms << " screenshot shot-" << ms << ".png\n";
        }
        return s.str();
    }

    std::string shotPath(int ms) const { return dir_ + "/shot-" + std::to_string(ms) + ".png"; }

    std::string simLog() const
    {
        std::ifstream f(dir_ + "/sim.log");
        std::stringstream ss;
        ss << f.rdbuf();
        return "simulator output:\n" + ss.str();
    }

    // Waits for the simulator's window and checks its size.
    void waitForWindow()
    {
        int w = 0, h = 0;
        ASSERT_TRUE(waitUntil(
            [&]
            {
                window_ = desktop_.findWindow("tarnwick");
                return (window_ != 0 && desktop_.windowSize(window_, w, h)) || !sim_.running();
            },
            20s));
        ASSERT_NE(window_, 0u) << "no window appeared; " << simLog();
        EXPECT_EQ(w, kPanelWidth * scale_);
        EXPECT_EQ(h, kPanelHeight * scale_);
    }

    // What the window shows of the button's solid parts right now: "" when all is colour.
    std::string windowMismatch(uint32_t colour)
    {
        const int x0 = kSolid[0].x * scale_, y0 = kSolid[0].y * scale_;
        const int x1 = (kSolid[1].x + kSolid[1].width) * scale_,
                  y1 = (kSolid[1].y + kSolid[1].height) * scale_;
        const Image img = desktop_.grab(window_, x0, y0, x1 - x0, y1 - y0);
        if (img.empty())
        {
            // SDL may replace its first X window by one that suits the renderer: look again.
            const std::string error = desktop_.lastError();
            if (const unsigned long w = desktop_.findWindow("tarnwick"))
            {
                window_ = w;
            }
            return "the window could not be read: " + error;
        }
        return firstMismatch(img, x0, y0, scale_, colour);
    }

    // Waits until the window shows the button in colour.
    void expectWindowShows(uint32_t colour, const std::string& when)
    {
        std::string mismatch;
        const bool seen = waitUntil(
            [&]
            {
                mismatch = windowMismatch(colour);
                return mismatch.empty() || !sim_.running();
            },
            15s);
        ASSERT_TRUE(seen && mismatch.empty()) << "the window did not show the " << colourName(colour)
                                              << " button " << when << " (" << mismatch << ")\n"
                                              << simLog();
    }

    // The first periodic screenshot that did not exist yet when called, once it is completely written.
    Image nextShot(int& ms)
    {
        ms = kShotEveryMs;
        while (ms <= kLastShotMs && access(shotPath(ms).c_str(), F_OK) == 0)
        {
            ms += kShotEveryMs;
        }
        Image img;
        const int t = ms;
        waitUntil(
            [&]
            {
                img = readPng(shotPath(t));
                return !img.empty() || !sim_.running();
            },
            15s);
        return img;
    }

    void expectNextShotShows(uint32_t colour, const std::string& when)
    {
        int ms = 0;
        const Image shot = nextShot(ms);
        ASSERT_FALSE(shot.empty()) << "no screenshot at " << ms << " ms of virtual time; " << simLog();
        ASSERT_EQ(shot.width, static_cast<unsigned>(kPanelWidth));
        ASSERT_EQ(shot.height, static_cast<unsigned>(kPanelHeight));
        const std::string mismatch = firstMismatch(shot, 0, 0, 1, colour);
        EXPECT_TRUE(mismatch.empty()) << "the screenshot at " << ms << " ms " << when << " does not show the "
                                      << colourName(colour) << " button (" << mismatch << ")";
    }

    void xdotool(const std::vector<std::string>& args)
    {
        std::string line;
        for (const std::string& a : args)
        {
            line += " " + a;
        }
        ASSERT_TRUE(desktop_.xdotool(xdotool_, args)) << "xdotool" << line << " failed";
    }

    // The finger goes down where the window shows display pixel (x, y).
    void mouseDownAt(int x, int y)
    {
        xdotool({"mousemove", "--window", std::to_string(window_), std::to_string(x * scale_),
                 std::to_string(y * scale_)});
        xdotool({"mousedown", "1"});
    }

    void expectExitsWithZero(std::chrono::milliseconds timeout)
    {
        int status = -1;
        ASSERT_TRUE(sim_.wait(timeout, status)) << "the simulator did not end; " << simLog();
        EXPECT_EQ(status, 0) << simLog();
        EXPECT_EQ(simLog().find("running headless"), std::string::npos) << simLog();
    }

    std::string xvfb_, xdotool_, dir_;
    twwin::Desktop desktop_;
    Child sim_; // declared after the desktop: killed before its X server goes
    unsigned long window_ = 0;
    int scale_ = 1;
};

TEST_F(WindowTest, MouseAndSpaceBarPressTheButtonAndClosingTheWindowEndsTheRun)
{
    startSim(1, periodicShots(), {"--screenshot", "end.png"});
    ASSERT_NO_FATAL_FAILURE(waitForWindow());
    ASSERT_NO_FATAL_FAILURE(expectWindowShows(kReleased, "after start-up"));

    ASSERT_NO_FATAL_FAILURE(mouseDownAt(kButtonX, kButtonY));
    ASSERT_NO_FATAL_FAILURE(expectWindowShows(kPressed, "while the mouse button is held on it"));
    ASSERT_NO_FATAL_FAILURE(expectNextShotShows(kPressed, "with the mouse button held"));
    ASSERT_NO_FATAL_FAILURE(xdotool({"mouseup", "1"}));
    ASSERT_NO_FATAL_FAILURE(expectWindowShows(kReleased, "after the mouse button was released"));
    ASSERT_NO_FATAL_FAILURE(expectNextShotShows(kReleased, "after the mouse button was released"));

    // The pointer rests on the window, so the keyboard goes to it.
    ASSERT_NO_FATAL_FAILURE(xdotool({"keydown", "space"}));
    ASSERT_NO_FATAL_FAILURE(expectWindowShows(kPressed, "while the space bar is held"));
    ASSERT_NO_FATAL_FAILURE(expectNextShotShows(kPressed, "with the space bar held"));
    ASSERT_NO_FATAL_FAILURE(xdotool({"keyup", "space"}));
    ASSERT_NO_FATAL_FAILURE(expectWindowShows(kReleased, "after the space bar was released"));

    ASSERT_TRUE(desktop_.requestClose(window_));
    ASSERT_NO_FATAL_FAILURE(expectExitsWithZero(10s));
    const Image end = readPng(dir_ + "/end.png");
    ASSERT_FALSE(end.empty()) << "--screenshot wrote nothing when the window was closed";
    EXPECT_EQ(firstMismatch(end, 0, 0, 1, kReleased), "");
}

TEST_F(WindowTest, ScaledWindowShowsThePanelScaledAndTakesTheMouseInDisplayPixels)
{
    startSim(2, periodicShots());
    ASSERT_NO_FATAL_FAILURE(waitForWindow());
    ASSERT_NO_FATAL_FAILURE(expectWindowShows(kReleased, "after start-up"));

    // Window pixel (800, 670) is display pixel (400, 335); unscaled it would be off the panel.
    ASSERT_NO_FATAL_FAILURE(mouseDownAt(kButtonX, kButtonY));
    ASSERT_NO_FATAL_FAILURE(expectWindowShows(kPressed, "while the mouse button is held on it"));
    int ms = 0;
    const Image shot = nextShot(ms);
    ASSERT_FALSE(shot.empty()) << "no screenshot at " << ms << " ms; " << simLog();
    EXPECT_EQ(firstMismatch(shot, 0, 0, 1, kPressed), "") << "screenshot at " << ms << " ms";

    // The screen is still while the finger rests, so the window shows that screenshot exactly, each
    // display pixel as a 2 x 2 block.
    const Image all = desktop_.grab(window_, 0, 0, kPanelWidth * 2, kPanelHeight * 2);
    ASSERT_FALSE(all.empty());
    unsigned differing = 0;
    for (unsigned y = 0; y < all.height; ++y)
    {
        for (unsigned x = 0; x < all.width; ++x)
        {
            differing += all.pixel(x, y) != shot.pixel(x / 2, y / 2) ? 1u : 0u;
        }
    }
    EXPECT_EQ(differing, 0u) << "window pixels that differ from the screenshot at " << ms << " ms, scaled";

    // Closing while the finger is still down ends the run normally too.
    ASSERT_TRUE(desktop_.requestClose(window_));
    ASSERT_NO_FATAL_FAILURE(expectExitsWithZero(10s));
    xdotool({"mouseup", "1"});
}

TEST_F(WindowTest, ScriptQuitEndsAWindowedRunAtItsVirtualTime)
{
    const auto started = Clock::now();
    startSim(1, "1000 screenshot quit.png\n1000 quit\n");
    ASSERT_NO_FATAL_FAILURE(waitForWindow());
    ASSERT_NO_FATAL_FAILURE(expectExitsWithZero(20s));
    // Paced to the wall clock: a second of virtual time takes at least a second.
    EXPECT_GE(Clock::now() - started, 1000ms);
    EXPECT_EQ(firstMismatch(readPng(dir_ + "/quit.png"), 0, 0, 1, kReleased), "");
}
} // namespace
