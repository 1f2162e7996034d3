// The drawing oracle: after any input, the frame the display shows equals a full redraw of the
// same widget state. Every pixel comes from the CPU paths (blitter capabilities 0).
//
// For each seed a random sequence of inputs runs on the started application: touch samples taken by
// the frame loop from the fake touch controller (presses, drags and releases, mostly on the slider's
// track and knob, the button and empty areas, with frames between the samples), and changes made
// inside a frame as the presenter would make them (the progress value, now and then the slider
// value). At random points, once everything has settled, the shown frame is taken, the whole
// display is invalidated inside a frame, and the frame shown after the swap must be byte-identical,
// for each of the two buffers in turn.
//
// One application per process: the seeds run one after another on it. Each seed starts from the
// same widget state (finger up, slider at 0, progress at 60), so a seed reproduces on its own:
//
//   TW_ORACLE_SEEDS=5 <build dir>/tests/unit/oracle/tw_oracle_tests
//
// On a mismatch the shown frame, the redrawn frame and a difference image (differing pixels red,
// the rest dimmed) are written as oracle.<seed>.<check>.{shown,redrawn,diff}.png into the build
// folder, and the failure names the first differing pixel and the steps since the last check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "AppBoard.hpp"
#include "Png.hpp"

namespace
{
using apptest::AppBoard;

const int W = 800;
const int H = 480;
const size_t FRAME_BYTES = static_cast<size_t>(W) * H * 3;

// Reads the view's protected widgets through member pointers, which a derived class may form.
struct ViewProbe : Screen1View
{
    template <class T>
    using Member = T Screen1ViewBase::*;

    static tw::Slider& slider(Screen1View& v) { return v.*Member<tw::Slider>(&ViewProbe::slider1); }
    static tw::Button& button(Screen1View& v) { return v.*Member<tw::Button>(&ViewProbe::button1); }
    static tw::Box& colourBar(Screen1View& v) { return v.*Member<tw::Box>(&ViewProbe::box2_2); }
    static tw::CircleProgress& progress(Screen1View& v)
    {
        return v.*Member<tw::CircleProgress>(&ViewProbe::circleProgress1);
    }
};

// A drawable outside the screen's tree, registered as a timer widget: it runs the pending change
// inside the next frame's tick, where the firmware's presenter and model make theirs (with the
// draw cache collecting, before the touch sample).
class FrameHook : public tw::Drawable
{
public:
    void draw(const tw::Rect&) const override {}
    tw::Rect getSolidRect() const override { return tw::Rect(0, 0, 0, 0); }
    void getLastChild(tw::int16, tw::int16, tw::Drawable**) override {}
    void handleTickEvent() override
    {
        if (pending)
        {
            std::function<void()> f;
            f.swap(pending);
            f();
        }
    }

    std::function<void()> pending;
};

struct Mismatch
{
    int count = 0;
    int firstX = -1, firstY = -1;
    tw::uint32 shownPixel = 0, redrawnPixel = 0;
    tw::Rect bounds{0, 0, 0, 0};
};

// Compares two frames of blue, green, red bytes.
Mismatch compareFrames(const std::vector<tw::uint8>& a, const std::vector<tw::uint8>& b)
{
    Mismatch m;
    if (std::memcmp(a.data(), b.data(), FRAME_BYTES) == 0)
    {
        return m;
    }
    int x0 = W, y0 = H, x1 = -1, y1 = -1;
    for (int y = 0; y < H; ++y)
    {
        for (int x = 0; x < W; ++x)
        {
            const size_t i = (static_cast<size_t>(y) * W + x) * 3;
            if (std::memcmp(&a[i], &b[i], 3) == 0)
            {
                continue;
            }
            if (m.count++ == 0)
            {
                m.firstX = x;
                m.firstY = y;
                m.shownPixel = (tw::uint32(a[i + 2]) << 16) | (tw::uint32(a[i + 1]) << 8) | a[i];
                m.redrawnPixel = (tw::uint32(b[i + 2]) << 16) | (tw::uint32(b[i + 1]) << 8) | b[i];
            }
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
    }
    m.bounds = tw::Rect(static_cast<tw::int16>(x0), static_cast<tw::int16>(y0),
                        static_cast<tw::int16>(x1 - x0 + 1), static_cast<tw::int16>(y1 - y0 + 1));
    return m;
}

std::vector<tw::uint8> toRgb(const std::vector<tw::uint8>& bgr)
{
    std::vector<tw::uint8> rgb(FRAME_BYTES);
    for (size_t i = 0; i < FRAME_BYTES; i += 3)
    {
        rgb[i] = bgr[i + 2];
        rgb[i + 1] = bgr[i + 1];
        rgb[i + 2] = bgr[i];
    }
    return rgb;
}

void writeMismatchImages(const std::string& stem, const std::vector<tw::uint8>& shown,
                         const std::vector<tw::uint8>& redrawn)
{
    const std::vector<tw::uint8> a = toRgb(shown);
    const std::vector<tw::uint8> b = toRgb(redrawn);
    std::vector<tw::uint8> diff(FRAME_BYTES);
    for (size_t i = 0; i < FRAME_BYTES; i += 3)
    {
        const bool same = std::memcmp(&a[i], &b[i], 3) == 0;
        diff[i] = same ? b[i] / 4 : 255;
        diff[i + 1] = same ? b[i + 1] / 4 : 0;
        diff[i + 2] = same ? b[i + 2] / 4 : 0;
    }
    assetgen::writePngRgb(stem + ".shown.png", W, H, a);
    assetgen::writePngRgb(stem + ".redrawn.png", W, H, b);
    assetgen::writePngRgb(stem + ".diff.png", W, H, diff);
}

std::string describe(const Mismatch& m)
{
    char text[200];
    std::snprintf(
        text, sizeof text,
        "%d pixels differ within (%d, %d, %d x %d); first at (%d, %d): shown 0x%06X, redrawn 0x%06X", m.count,
        m.bounds.x, m.bounds.y, m.bounds.width, m.bounds.height, m.firstX, m.firstY,
        static_cast<unsigned>(m.shownPixel), static_cast<unsigned>(m.redrawnPixel));
    return text;
}

// Seeds known to expose a mismatch, with the explanation the test skips them with (none at present).
struct KnownFailure
{
    unsigned seed;
    const char* why;
};
const std::vector<KnownFailure> KNOWN_FAILURES = {};

// The fixed seeds, or TW_ORACLE_SEEDS. The sequences depend on the standard library's
// distributions: the same seed may give another sequence with another library.
std::vector<unsigned> seeds()
{
    std::vector<unsigned> s;
    if (const char* env = std::getenv("TW_ORACLE_SEEDS"))
    {
        std::stringstream in(env);
        std::string item;
        while (std::getline(in, item, ','))
        {
            s.push_back(static_cast<unsigned>(std::strtoul(item.c_str(), nullptr, 0)));
        }
        return s;
    }
    for (unsigned i = 1; i <= 12; ++i)
    {
        s.push_back(i);
    }
    return s;
}

class OracleFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool started = false;
        if (started)
        {
            return;
        }
        started = true;
        AppBoard& b = AppBoard::get(0);
        // The change to Screen1 and its full redraws after the transition.
        for (int i = 0; i < 3; ++i)
        {
            b.runFrame();
        }
        tw::Application::getInstance()->registerTimerWidget(&hook());
    }

    static FrameHook& hook()
    {
        static FrameHook h;
        return h;
    }

    Screen1View& view() { return *static_cast<Screen1View*>(board.heap().views.element(0)); }

    // Runs `change` inside the next frame's tick.
    void inFrame(std::function<void()> change)
    {
        hook().pending = std::move(change);
        board.runFrame();
        ASSERT_FALSE(hook().pending) << "the frame did not tick";
    }

    // One touch sample of the given finger state, then `extraFrames` more frames.
    void sample(bool down, int x, int y, int extraFrames)
    {
        if (down)
        {
            board.touch.setFinger(x, y);
            log << "  finger " << x << "," << y << "\n";
        }
        else
        {
            board.touch.lift();
            log << "  lift\n";
        }
        const int before = board.touch.samples;
        while (board.touch.samples == before)
        {
            board.runFrame();
        }
        for (int i = 0; i < extraFrames; ++i)
        {
            board.runFrame();
        }
    }

    // Frames until the last change is shown and nothing is pending; the finger stays as it is.
    void settle()
    {
        for (int i = 0; i < 4 || board.hal.isSwapRequested(); ++i)
        {
            board.runFrame();
            ASSERT_LT(i, 20) << "the display does not settle";
        }
    }

    std::vector<tw::uint8> shown() const
    {
        return std::vector<tw::uint8>(board.shown(), board.shown() + FRAME_BYTES);
    }

    // The shown frame against a full redraw of the same state, for each of the two buffers. Returns
    // the first mismatch (count 0: none) and writes its images.
    Mismatch checkFullRedraw(const std::string& label)
    {
        settle();
        const std::vector<tw::uint8> before = shown();
        for (int buffer = 0; buffer < 2; ++buffer)
        {
            const tw::uint16* drawnInto =
                board.hal.tft == board.hal.fb0() ? board.hal.fb1() : board.hal.fb0();
            inFrame([] { tw::Application::getInstance()->draw(); });
            settle();
            EXPECT_EQ(board.hal.tft, drawnInto) << "the full redraw was not swapped onto the display";
            const std::vector<tw::uint8> after = shown();
            const Mismatch m = compareFrames(before, after);
            if (m.count != 0)
            {
                writeMismatchImages(std::string(TW_TEST_OUT) + "/oracle." + label, before, after);
                return m;
            }
        }
        return Mismatch();
    }

    int rnd(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    bool chance(int percent) { return rnd(0, 99) < percent; }

    tw::Rect absolute(const tw::Drawable& d) const { return d.getAbsoluteRect(); }

    // A point inside r, or within `margin` pixels around it, on the display.
    void pointNear(const tw::Rect& r, int margin, int& x, int& y)
    {
        x = std::max(0, std::min(W - 1, rnd(r.x - margin, r.right() - 1 + margin)));
        y = std::max(0, std::min(H - 1, rnd(r.y - margin, r.bottom() - 1 + margin)));
    }

    // Where a gesture starts: the knob, the slider's track, the button, the progress, anywhere.
    void startPoint(int& x, int& y)
    {
        tw::Slider& slider = ViewProbe::slider(view());
        const tw::Drawable* knob = slider.getFirstChild()->getNextSibling()->getNextSibling();
        const int pick = rnd(0, 99);
        if (pick < 25)
        {
            pointNear(absolute(*knob), 4, x, y);
        }
        else if (pick < 50)
        {
            pointNear(absolute(slider), 6, x, y);
        }
        else if (pick < 70)
        {
            pointNear(absolute(ViewProbe::button(view())), 8, x, y);
        }
        else if (pick < 80)
        {
            pointNear(absolute(ViewProbe::progress(view())), 4, x, y);
        }
        else
        {
            x = rnd(0, W - 1);
            y = rnd(0, H - 1);
        }
    }

    // One gesture: a press, a few moves (along the track, small steps, jumps, off the widget and
    // perhaps back) and a release. A held gesture ends with the finger down (half of them resting on
    // the button), so the check that follows sees the pressed state.
    void gesture(bool hold)
    {
        int x = 0, y = 0;
        const bool onButton = hold && chance(50);
        if (onButton)
        {
            pointNear(absolute(ViewProbe::button(view())), -3, x, y);
        }
        else
        {
            startPoint(x, y);
        }
        log << (hold ? " held gesture\n" : " gesture\n");
        sample(true, x, y, rnd(0, 2));
        const int moves = rnd(0, onButton ? 3 : 6);
        for (int i = 0; i < moves; ++i)
        {
            const int kind = onButton ? 5 : rnd(0, 9);
            if (kind < 5)
            {
                x += rnd(-40, 40); // along the track, mostly
                y += rnd(-3, 3);
            }
            else if (kind < 7)
            {
                x += rnd(-2, 2);
                y += rnd(-2, 2);
            }
            else if (kind < 9)
            {
                startPoint(x, y);
            }
            else
            {
                y += rnd(-60, 60);
            }
            x = std::max(0, std::min(W - 1, x));
            y = std::max(0, std::min(H - 1, y));
            sample(true, x, y, rnd(0, 2));
        }
        if (!hold)
        {
            sample(false, 0, 0, rnd(0, 2));
        }
    }

    void setProgress()
    {
        // Small steps move the arc's end a little, which the minimal update area must cover;
        // jumps, also out of range, move it anywhere.
        tw::CircleProgress& p = ViewProbe::progress(view());
        const int v = chance(50) ? p.getValue() + rnd(-4, 4) : chance(10) ? rnd(-20, 120) : rnd(0, 100);
        log << " progress " << v << "\n";
        inFrame([&p, v] { p.setValue(v); });
    }

    void setSlider()
    {
        const int v = rnd(0, 100);
        log << " slider " << v << "\n";
        tw::Slider& s = ViewProbe::slider(view());
        inFrame([&s, v] { s.setValue(v); });
    }

    // The same widget state for every seed, shown whole in both buffers.
    void resetState()
    {
        sample(false, 0, 0, 0);
        tw::Slider& s = ViewProbe::slider(view());
        tw::CircleProgress& p = ViewProbe::progress(view());
        inFrame(
            [&s, &p]
            {
                s.setValue(0);
                p.setValue(60);
                tw::Application::getInstance()->draw();
            });
        settle();
        inFrame([] { tw::Application::getInstance()->draw(); });
        settle();
        log.str("");
    }

    AppBoard& board = AppBoard::get(0);
    std::mt19937 rng;
    std::ostringstream log;
};

class RedrawOracle : public OracleFixture, public ::testing::WithParamInterface<unsigned>
{
};

TEST_P(RedrawOracle, ShownFrameEqualsAFullRedrawAfterRandomInput)
{
    const unsigned seed = GetParam();
    for (const KnownFailure& k : KNOWN_FAILURES)
    {
        if (k.seed == seed)
        {
            GTEST_SKIP() << "seed " << seed << ": " << k.why;
        }
    }
    const int checks = 6;
    for (int check = 0; check < checks; ++check)
    {
        // Images of an earlier run would be taken for this one's.
        const std::string stem =
            std::string(TW_TEST_OUT) + "/oracle." + std::to_string(seed) + "." + std::to_string(check);
        for (const char* kind : {".shown.png", ".redrawn.png", ".diff.png"})
        {
            std::remove((stem + kind).c_str());
        }
    }
    rng.seed(seed);
    resetState();

    for (int check = 0; check < checks; ++check)
    {
        const int steps = rnd(2, 8);
        for (int i = 0; i < steps; ++i)
        {
            const int kind = rnd(0, 9);
            if (kind < 6 || i == steps - 1)
            {
                // The last gesture before a check is often held.
                gesture(i == steps - 1 && chance(40));
            }
            else if (kind < 9)
            {
                setProgress();
            }
            else
            {
                setSlider();
            }
            if (HasFatalFailure())
            {
                return;
            }
        }
        const std::string label = std::to_string(seed) + "." + std::to_string(check);
        const Mismatch m = checkFullRedraw(label);
        ASSERT_EQ(m.count, 0) << "seed " << seed << ", check " << check << ": " << describe(m) << "\nsee "
                              << TW_TEST_OUT << "/oracle." << label
                              << ".{shown,redrawn,diff}.png\nsteps since the last check:\n"
                              << log.str();
        log.str("");
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RedrawOracle, ::testing::ValuesIn(seeds()),
                         [](const ::testing::TestParamInfo<unsigned>& info)
                         { return "seed" + std::to_string(info.param); });

// The oracle itself: a widget changed without invalidating it leaves a stale frame, which the
// comparison must report. The colour bar is restored (and redrawn) afterwards.
using RedrawOracleSelfTest = OracleFixture;

TEST_F(RedrawOracleSelfTest, ReportsAChangeThatWasNotInvalidated)
{
    resetState();
    tw::Box& bar = ViewProbe::colourBar(view());
    const tw::colortype old = bar.getColor();
    inFrame([&bar] { bar.setColor(tw::colortype(0x123456)); });
    const Mismatch m = checkFullRedraw("selftest");
    inFrame(
        [&bar, old]
        {
            bar.setColor(old);
            bar.invalidate();
        });
    settle();
    EXPECT_EQ(m.count, 100 * 200) << describe(m);
    EXPECT_EQ(m.firstX, 200);
    EXPECT_EQ(m.firstY, 0);
    EXPECT_EQ(m.redrawnPixel, 0x123456u);
    std::remove(TW_TEST_OUT "/oracle.selftest.shown.png");
    std::remove(TW_TEST_OUT "/oracle.selftest.redrawn.png");
    std::remove(TW_TEST_OUT "/oracle.selftest.diff.png");
}

} // namespace
