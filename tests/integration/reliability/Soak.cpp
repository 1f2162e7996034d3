// The soak: the firmware in this process on the virtual board, driven for a number of frames by a
// seeded random mix of taps, drags, long presses, push-button presses, lifts outside widgets and
// fault windows, with its invariants checked as it runs:
//   no firmware fault (the run would end with status 3), no hang (frames keep coming: the virtual
//   core ends a run that waits for ever), kernel heap free bytes after start-up unchanged at the end,
//   a pending swap only with every blit handed to the blitter finished, at most 8 cached
//   invalidated rectangles;
// and the live oracle: each time the input has been quiet long enough for the screen to settle,
// the shown image is kept, the engine redraws the whole display from the same widget state, and
// the image shown then must be identical. A difference saves both images (and names the seed).
//   tw_soak [--frames N] [--seed S] [--out DIR] [--script FILE]
// --script writes the input as an input script, with a screenshot at each settled moment, so that
// the same run can be played on tarnwick-emu and tarnwick-sim (scripts/soak --emu).
// With TW_SOAK_VERBOSE set in the environment every input step is printed with its virtual time
// (the lines make an input script for tarnwick-sim).
// prints the report on standard output; exit status 0 when every invariant held, 1 otherwise.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// The virtual board's headers first: the device header's register macros (LTDC, DMA2D, ...) would
// otherwise clash with its names.
#include "vboard/board.hpp"
#include "vboard/core.hpp"
#include "vboard/graphics.hpp"
#include "vboard/periph/i2c.hpp"

#include "FreeRTOS.h"
#include "SimRun.hpp"
#include "cmsis_os.h"
#include "task.h"
#include "tw/Application.hpp"
#include "tw/hal/HAL.hpp"

extern osThreadId defaultTaskHandle;

namespace
{
// Reads protected state of the engine through member pointers, which a derived class may form.
struct HalProbe : tw::HAL
{
    static bool swapPending(tw::HAL& h) { return h.*(&HalProbe::swapRequested); }
};
struct AppProbe : tw::Application
{
    static uint16_t cached(tw::Application& a) { return (a.*(&AppProbe::cachedDirtyAreas)).size(); }
    static void invalidateAll(tw::Application& a) { a.invalidateArea(tw::Rect(0, 0, 800, 480)); }
};

constexpr uint64_t kCyclesPerMs = 180000; // the core clock from the first milliseconds on
constexpr uint64_t kStartupMs = 1000;     // start-up is over: the screen is up, the heap settled
// Quiet input for this long and the screen has settled: a touch takes up to about 400 ms to show
// (sampled every second frame of about 51 ms, the chip's lift report, the swap).
constexpr int kSettleMs = 1000;

struct Report
{
    uint64_t frames = 0;
    uint64_t touches = 0;
    uint64_t faults = 0;
    uint64_t oracleChecks = 0;
    uint64_t oracleFailures = 0;
    uint64_t hangs = 0; // the GUI task did not sample touch (so did not run its frames) for 5 s
    uint64_t swapsWithBlitsPending = 0;
    uint64_t longestFrameCycles = 0;
    unsigned maxCachedRects = 0;
    long heapAfterStartup = -1;
    long heapAtEnd = -1;
};

struct Soak
{
    uint64_t targetFrames = 3000;
    uint32_t seed = 1;
    std::string out = ".";
    std::mt19937 rng;
    Report report;

    // Input: the current gesture, as steps at virtual ms.
    struct Step
    {
        uint64_t ms;
        int kind; // 0 finger at (x, y), 1 finger up, 2 button down, 3 button up, 4 fault on, 5 fault off
        int x, y;
        const char* knob;
    };
    std::vector<Step> steps;
    size_t nextStep = 0;
    uint64_t quietSince = 0;
    bool verbose = std::getenv("TW_SOAK_VERBOSE") != nullptr;
    bool fingerDown = false;
    std::FILE* script = nullptr; // --script: the input as an input script, with the settled moments

    // Oracle: 0 idle, 1 waiting to invalidate inside a frame, 2 waiting for the redraw to be shown.
    int oracle = 0;
    std::vector<uint8_t> settled;
    uint64_t oracleAt = 0;

    // Frame timing, sampled at each heartbeat.
    bool wasDrawing = false;
    uint64_t drawingSince = 0;

    unsigned below(unsigned n) { return static_cast<unsigned>(rng() % n); }

    bool decided = false; // whether the quiet period after this gesture is checked
    bool check = false;

    // With robust set (a soak recorded for the other executable) every position that decides the
    // widgets' state is held for kHoldMs, and fault windows lie inside those holds: the two
    // executables sample touch at different moments, and only such input gives both the same state.
    bool robust = false;
    static constexpr unsigned kHoldMs = 300;

    void planGesture(uint64_t now)
    {
        decided = false;
        check = false;
        steps.clear();
        nextStep = 0;
        const unsigned hold = robust ? kHoldMs : 0;
        uint64_t t = now + 1 + below(50);
        const uint64_t begin = t;
        auto finger = [&](uint64_t at, int x, int y) { steps.push_back({at, 0, x, y, nullptr}); };
        // Touch targets: the button, the slider's track and knob, the colour bars, empty areas.
        const int targets[][2] = {{400, 335}, {102, 410}, {400, 410}, {700, 410},
                                  {400, 100}, {100, 250}, {750, 300}};
        const auto& p = targets[below(7)];
        int lastX = p[0];
        int lastY = p[1];
        bool touches = true;
        switch (below(5))
        {
        case 0: // tap
            finger(t, p[0], p[1]);
            t += hold + 60 + below(200);
            break;
        case 1: // drag
        {
            int x = p[0];
            int y = p[1];
            finger(t, x, y);
            t += hold;
            const unsigned moves = 3 + below(30);
            for (unsigned i = 0; i < moves; ++i)
            {
                t += 10 + below(40);
                x = std::min(799, std::max(0, x + static_cast<int>(below(81)) - 40));
                y = std::min(479, std::max(0, y + static_cast<int>(below(21)) - 10));
                finger(t, x, y);
            }
            lastX = x;
            lastY = y;
            t += 20;
            break;
        }
        case 2: // long press
            finger(t, p[0], p[1]);
            t += 1000 + below(2000);
            break;
        case 3: // push button
            touches = false;
            steps.push_back({t, 2, 0, 0, nullptr});
            t += hold + 50 + below(400);
            steps.push_back({t, 3, 0, 0, nullptr});
            break;
        default: // press on a widget, lift outside it
            finger(t, 400, 335);
            finger(t + hold + 100, 600, 200);
            finger(t + 2 * hold + 150, 780, 20);
            lastX = 780;
            lastY = 20;
            t += 2 * hold + 200 + below(100);
            break;
        }
        // Now and then a fault window overlaps the gesture (robust: inside it, after the press is
        // held and followed by the last position held again).
        if (below(5) == 0 && (!robust || touches))
        {
            static const char* const knobs[] = {"i2c-nack",    "touch-garbage", "touch-absent",
                                                "dma2d-error", "ltdc-underrun", "i2c-stuck"};
            const char* knob = knobs[below(6)];
            const uint64_t length = 5 + below(knob == knobs[5] ? 200 : 400);
            const uint64_t on = robust ? begin + hold + below(100) : begin + below(300);
            steps.push_back({on, 4, 0, 0, knob});
            steps.push_back({on + length, 5, 0, 0, knob});
            ++report.faults;
            if (robust)
            {
                t = std::max(t, on + length);
                finger(t, lastX, lastY);
            }
        }
        if (touches)
        {
            steps.push_back({t + hold, 1, 0, 0, nullptr});
        }
        std::stable_sort(steps.begin(), steps.end(),
                         [](const Step& a, const Step& b) { return a.ms < b.ms; });
    }

    void play(uint64_t now)
    {
        while (nextStep < steps.size() && steps[nextStep].ms <= now)
        {
            const Step& s = steps[nextStep++];
            if (script != nullptr)
            {
                static const char* const commands[] = {"touch",          "release", "button press",
                                                       "button release", "fault",   "fault"};
                std::fprintf(script, "%" PRIu64 " %s", now, commands[s.kind]);
                if (s.kind == 0)
                {
                    std::fprintf(script, " %d %d", s.x, s.y);
                }
                if (s.kind >= 4)
                {
                    std::fprintf(script, " %s%s", s.knob, s.kind == 5 ? " off" : "");
                }
                std::fputc('\n', script);
            }
            if (verbose)
            {
                std::printf("%8" PRIu64 " ms: step %d (%d, %d) %s\n", now, s.kind, s.x, s.y,
                            s.knob ? s.knob : "");
            }
            switch (s.kind)
            {
            case 0:
                vboard::board::setFinger(s.x, s.y);
                report.touches += fingerDown ? 0 : 1;
                fingerDown = true;
                break;
            case 1:
                vboard::board::clearFinger();
                fingerDown = false;
                break;
            case 2:
                vboard::board::setButton(true);
                break;
            case 3:
                vboard::board::setButton(false);
                break;
            case 4:
                vboard::setFault(s.knob);
                break;
            default:
                vboard::clearFault(s.knob);
                break;
            }
            quietSince = now;
        }
    }

    void saveMismatch(const std::vector<uint8_t>& shown)
    {
        const std::string base =
            out + "/soak-seed" + std::to_string(seed) + "-" + std::to_string(report.oracleChecks);
        twit::Image a{800, 480, settled};
        twit::Image b{800, 480, shown};
        twit::writePng(base + "-settled.png", a);
        twit::writePng(base + "-redrawn.png", b);
        std::printf("oracle: the settled screen differs from a full redraw (seed %" PRIu32 "): %s-*.png\n",
                    seed, base.c_str());
    }

    void runOracle(uint64_t now, bool idleInput)
    {
        tw::Application* app = tw::Application::getInstance();
        const vboard::Panel& panel = vboard::panel();
        const size_t bytes = 800u * 480u * 3u;
        switch (oracle)
        {
        case 0:
            if (idleInput && now - quietSince >= static_cast<uint64_t>(kSettleMs))
            {
                settled.assign(panel.rgb(), panel.rgb() + bytes);
                oracle = 1;
                oracleAt = now;
                if (script != nullptr)
                {
                    std::fprintf(script, "%" PRIu64 " screenshot settled-%06" PRIu64 ".png\n", now,
                                 report.oracleChecks);
                }
            }
            break;
        case 1:
            if (now - oracleAt > 5000)
            {
                ++report.hangs;
                std::printf("hang: the GUI task has not sampled touch for 5 s at %" PRIu64 " ms\n", now);
                finish(0);
            }
            // Inside a frame, while the GUI task samples the touch chip (nothing else uses I2C2): the
            // whole display joins this frame's invalidated areas.
            if (xTaskGetCurrentTaskHandle() == defaultTaskHandle && vboard::board::i2c2().busBusy() &&
                tw::HAL::isDrawing && app != nullptr)
            {
                AppProbe::invalidateAll(*app);
                oracle = 2;
                oracleAt = now;
            }
            break;
        default:
            if (now - oracleAt >= 300)
            {
                ++report.oracleChecks;
                if (std::memcmp(settled.data(), panel.rgb(), bytes) != 0)
                {
                    ++report.oracleFailures;
                    saveMismatch(std::vector<uint8_t>(panel.rgb(), panel.rgb() + bytes));
                }
                oracle = 0;
                quietSince = now; // the next check after the next gesture
                planGesture(now);
            }
            break;
        }
    }

    void checkInvariants(uint64_t now)
    {
        tw::HAL* hal = tw::HAL::getInstance();
        tw::Application* app = tw::Application::getInstance();
        if (hal == nullptr || app == nullptr)
        {
            return;
        }
        // A swap is requested only after the frame's blits: the blitter has then finished every
        // transfer it was given (the queue feeds it until it is empty).
        const vboard::Dma2dStats d = vboard::dma2dStats();
        if (HalProbe::swapPending(*hal) && d.started != d.completed + d.transferErrors)
        {
            ++report.swapsWithBlitsPending;
        }
        report.maxCachedRects = std::max<unsigned>(report.maxCachedRects, AppProbe::cached(*app));
        const bool drawing = tw::HAL::isDrawing;
        if (drawing && !wasDrawing)
        {
            drawingSince = vboard::now();
        }
        if (!drawing && wasDrawing)
        {
            report.longestFrameCycles = std::max(report.longestFrameCycles, vboard::now() - drawingSince);
        }
        wasDrawing = drawing;
        if (report.heapAfterStartup < 0 && now >= kStartupMs)
        {
            report.heapAfterStartup = static_cast<long>(xPortGetFreeHeapSize());
        }
    }

    void heartbeat()
    {
        const uint64_t now = vboard::nowMs();
        checkInvariants(now);
        if (now >= kStartupMs)
        {
            play(now);
            const bool done = nextStep >= steps.size();
            if (done && !decided)
            {
                // About every other quiet period is checked; the rest go on to the next gesture.
                decided = true;
                check = below(2) == 0;
            }
            if (done && !check && now - quietSince >= static_cast<uint64_t>(kSettleMs) / 2)
            {
                planGesture(now);
            }
            if (check)
            {
                runOracle(now, done);
            }
        }
        report.frames = vboard::ltdcStats().frames;
        if (report.frames >= targetFrames)
        {
            finish(0);
        }
        vboard::schedule(vboard::now() + kCyclesPerMs, [this] { heartbeat(); });
    }

    void print(int firmwareFaults)
    {
        report.heapAtEnd = static_cast<long>(xPortGetFreeHeapSize());
        std::printf("soak seed %" PRIu32 ", %" PRIu64 " ms of virtual time\n", seed, vboard::nowMs());
        std::printf("frames                     %" PRIu64 "\n", report.frames);
        std::printf("touches                    %" PRIu64 "\n", report.touches);
        std::printf("fault windows              %" PRIu64 "\n", report.faults);
        std::printf("diagnostics                %zu\n", vboard::diagCount());
        std::printf("firmware faults            %d\n", firmwareFaults);
        std::printf("hangs                      %" PRIu64 "\n", report.hangs);
        std::printf("longest frame              %" PRIu64 " cycles (sampled every ms)\n",
                    report.longestFrameCycles);
        std::printf("heap free after start-up   %ld bytes\n", report.heapAfterStartup);
        std::printf("heap free at the end       %ld bytes\n", report.heapAtEnd);
        std::printf("stack high-water marks     on the board image only (scripts/soak --emu): tasks run on "
                    "host stacks here\n");
        std::printf("swaps with blits pending   %" PRIu64 "\n", report.swapsWithBlitsPending);
        std::printf("most cached rectangles     %u\n", report.maxCachedRects);
        std::printf("oracle checks              %" PRIu64 " (%" PRIu64 " differences)\n", report.oracleChecks,
                    report.oracleFailures);
        std::fflush(stdout);
    }

    bool finished = false;

    [[noreturn]] void finish(int firmwareFaults)
    {
        finished = true;
        if (script != nullptr)
        {
            std::fprintf(script, "%" PRIu64 " quit\n", vboard::nowMs());
            std::fclose(script);
            script = nullptr;
        }
        print(firmwareFaults);
        const bool ok = firmwareFaults == 0 && report.heapAfterStartup == report.heapAtEnd &&
                        report.swapsWithBlitsPending == 0 && report.maxCachedRects <= 8 &&
                        report.oracleFailures == 0 && report.hangs == 0 && report.frames >= targetFrames;
        std::printf("%s\n", ok ? "soak: every invariant held" : "soak: FAILED");
        std::fflush(stdout);
        vboard::endRun(ok ? 0 : 1);
    }
};

Soak* soak = nullptr; // made in start(): it may run before the dynamic initialisers

void start(int argc, char** argv, char** envp)
{
    (void)envp;
    soak = new Soak();
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp(argv[i], "--frames") == 0)
        {
            soak->targetFrames = std::strtoull(argv[i + 1], nullptr, 10);
        }
        else if (std::strcmp(argv[i], "--seed") == 0)
        {
            soak->seed = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
        }
        else if (std::strcmp(argv[i], "--out") == 0)
        {
            soak->out = argv[i + 1];
        }
        else if (std::strcmp(argv[i], "--script") == 0)
        {
            soak->script = std::fopen(argv[i + 1], "w");
            soak->robust = true;
            if (soak->script == nullptr)
            {
                std::fprintf(stderr, "tw_soak: cannot write '%s'\n", argv[i + 1]);
                std::exit(2);
            }
        }
    }
    soak->rng.seed(soak->seed);
    vboard::installGraphics();
    // A firmware fault ends the run through the core (status 3): the report still comes out.
    vboard::onRunEnd(
        []
        {
            if (!soak->finished)
            {
                soak->print(1);
                std::printf("soak: FAILED (firmware fault)\n");
                std::fflush(stdout);
            }
        });
    vboard::schedule(kCyclesPerMs, [] { soak->heartbeat(); });
}

__attribute__((section(".init_array"), used)) void (*soakEntry)(int, char**, char**) = start;
} // namespace
