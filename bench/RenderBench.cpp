// CPU paths of the 24-bpp back end per full 800 x 480 frame, each beside a reference doing the same
// operation in the same run: memset and memcpy (the machine's limit for fills and copies, on the very
// frame buffer and source our fill and copy use: how fast the C library copies depends on where the
// buffers lie, even on their distance modulo a page) and pixman (a tuned general-purpose compositor). Our
// fills, copies and ARGB8888 blends go through LCD24bpp on a test board whose blitter has no capabilities;
// the glyph loop and the bitmap painter are called directly, with frame-sized coverage. After the usual
// output a summary table gives each path's time per frame, the reference's, and the ratio of the two.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tw/lcd/LCD24bpp.hpp"
#include "tw/lcd/PixelOps24.hpp"
#include "tw/widgets/canvas/PainterRGB888Bitmap.hpp"
#include "tw_test/TestHAL.hpp"

namespace
{
using namespace tw;

const int W = 800;
const int H = 480;
const uint32 COLOR = 0x0A8AB7;

struct CpuBoard : twtest::TestBoard<LCD24bpp>
{
    CpuBoard() { dma.setBlitCaps(0); }
};

std::vector<uint8> pattern(size_t n, uint32 seed)
{
    std::vector<uint8> v(n);
    for (uint8& b : v)
    {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8>(seed >> 24);
    }
    return v;
}

/** A mix of transparent, opaque and translucent pixels, as in anti-aliased artwork. */
std::vector<uint8> argbArtwork()
{
    std::vector<uint8> src = pattern(W * H * 4, 2);
    for (size_t i = 3; i < src.size(); i += 4)
    {
        src[i] = (i / 4) % 3 == 0 ? 0 : (i / 4) % 3 == 1 ? 255 : src[i];
    }
    return src;
}

/** The same artwork premultiplied, as pixman's a8r8g8b8 expects. */
std::vector<uint32> premultiplied(const std::vector<uint8>& argb)
{
    std::vector<uint32> out(argb.size() / 4);
    for (size_t i = 0; i < out.size(); i++)
    {
        const uint32 a = argb[i * 4 + 3];
        uint32 w = a << 24;
        for (int c = 0; c < 3; c++)
        {
            w |= ((argb[i * 4 + c] * a + 127) / 255) << (8 * c);
        }
        out[i] = w;
    }
    return out;
}

/** Span coverage of a shape: mostly inside, anti-aliased edges, some gaps. */
std::vector<uint8> spanCoverage()
{
    std::vector<uint8> c = pattern(W * H, 4);
    for (size_t i = 0; i < c.size(); i++)
    {
        const size_t x = i % W;
        c[i] = x % 100 < 80 ? 255 : x % 100 < 90 ? c[i] : 0;
    }
    return c;
}

/** The RGB888 source of the copies, ours and memcpy's: one buffer, so both copy between the same places. */
const std::vector<uint8>& copySource()
{
    static const std::vector<uint8> src = pattern(W * H * 3, 1);
    return src;
}

void setFrameCounters(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * W * H);
    state.SetBytesProcessed(state.iterations() * W * H * 3);
}

// ---- Our paths -------------------------------------------------------------------------------------

void BM_FillOpaque(benchmark::State& state)
{
    CpuBoard board;
    for (auto _ : state)
    {
        board.lcd.fillRect(Rect(0, 0, W, H), COLOR, 255);
        benchmark::ClobberMemory();
    }
    setFrameCounters(state);
}
BENCHMARK(BM_FillOpaque);

void BM_FillAlpha(benchmark::State& state)
{
    CpuBoard board;
    for (auto _ : state)
    {
        board.lcd.fillRect(Rect(0, 0, W, H), COLOR, 128);
        benchmark::ClobberMemory();
    }
    setFrameCounters(state);
}
BENCHMARK(BM_FillAlpha);

void BM_CopyRgb888(benchmark::State& state)
{
    CpuBoard board;
    const std::vector<uint8>& src = copySource();
    const uint8 alpha = static_cast<uint8>(state.range(0));
    for (auto _ : state)
    {
        board.lcd.blitCopy(src.data(), Bitmap::RGB888, Rect(0, 0, W, H), Rect(0, 0, W, H), alpha, false);
        benchmark::ClobberMemory();
    }
    setFrameCounters(state);
}
BENCHMARK(BM_CopyRgb888)->Arg(255)->Arg(128);

void BM_BlendArgb8888(benchmark::State& state)
{
    CpuBoard board;
    const std::vector<uint8> src = argbArtwork();
    const uint8 alpha = static_cast<uint8>(state.range(0));
    for (auto _ : state)
    {
        board.lcd.blitCopy(src.data(), Bitmap::ARGB8888, Rect(0, 0, W, H), Rect(0, 0, W, H), alpha, false);
        benchmark::ClobberMemory();
    }
    setFrameCounters(state);
}
BENCHMARK(BM_BlendArgb8888)->Arg(255)->Arg(200);

void BM_BlendGlyphA4(benchmark::State& state)
{
    std::vector<uint8> frame(W * H * 3, 0x40);
    const std::vector<uint8> coverage = pattern(W / 2 * H, 3);
    for (auto _ : state)
    {
        pixel24::blendGlyph(frame.data(), 3, W * 3, coverage.data(), 0, W, 4, H, W, 0xFFFFFF, 255);
        benchmark::ClobberMemory();
    }
    setFrameCounters(state);
}
BENCHMARK(BM_BlendGlyphA4);

void BM_PainterBitmapSpans(benchmark::State& state)
{
    static const std::vector<uint8> pixels = argbArtwork();
    static const Bitmap::BitmapData record[1] = {
        {pixels.data(), nullptr, W, H, 0, 0, 0, 0, static_cast<uint16>(Bitmap::ARGB8888)}};
    Bitmap::registerBitmapDatabase(record, 1);
    PainterRGB888Bitmap painter(Bitmap(0), 255);
    std::vector<uint8> frame(W * H * 3, 0x40);
    const std::vector<uint8> covers = spanCoverage();
    for (auto _ : state)
    {
        for (int y = 0; y < H; y++)
        {
            painter.render(frame.data() + y * W * 3, 0, 0, y, W, covers.data() + y * W);
        }
        benchmark::ClobberMemory();
    }
    setFrameCounters(state);
}
BENCHMARK(BM_PainterBitmapSpans);

// ---- References -----------------------------------------------------------------------------------

/**
 * Ours and memset or memcpy on the same frame buffer (the board's draw buffer), in turns within one
 * benchmark: both meet the same load of the machine, which separate benchmarks do not (their ratio
 * moved by 10 to 20 % between runs on a busy machine). Reports the time of each per frame (µs) as
 * the counters "ours" and "reference".
 */
template <typename Ours, typename Reference>
void inTurns(benchmark::State& state, Ours ours, Reference reference)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration oursTime{};
    Clock::duration referenceTime{};
    for (auto _ : state)
    {
        const Clock::time_point t0 = Clock::now();
        ours();
        benchmark::ClobberMemory();
        const Clock::time_point t1 = Clock::now();
        reference();
        benchmark::ClobberMemory();
        oursTime += t1 - t0;
        referenceTime += Clock::now() - t1;
    }
    const auto perFrame = [&state](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count() / static_cast<double>(state.iterations());
    };
    state.counters["ours"] = perFrame(oursTime);
    state.counters["reference"] = perFrame(referenceTime);
}

void BM_FillOpaqueVsMemset(benchmark::State& state)
{
    CpuBoard board;
    uint8* frame = board.hal.clientBytes();
    const uint32 color = static_cast<uint32>(state.range(0));
    inTurns(
        state, [&] { board.lcd.fillRect(Rect(0, 0, W, H), color, 255); },
        [&] { std::memset(frame, 0xB7, W * H * 3); });
}
BENCHMARK(BM_FillOpaqueVsMemset)->Arg(COLOR)->Arg(0x404040);

void BM_CopyRgb888VsMemcpy(benchmark::State& state)
{
    CpuBoard board;
    uint8* frame = board.hal.clientBytes();
    const std::vector<uint8>& src = copySource();
    inTurns(
        state,
        [&]
        { board.lcd.blitCopy(src.data(), Bitmap::RGB888, Rect(0, 0, W, H), Rect(0, 0, W, H), 255, false); },
        [&] { std::memcpy(frame, src.data(), W * H * 3); });
}
BENCHMARK(BM_CopyRgb888VsMemcpy);

/** An 800 x 480 pixman image over its own bytes. */
struct PixmanImage
{
    std::vector<uint32> bits;
    pixman_image_t* image;

    PixmanImage(pixman_format_code_t format, int bitsPerPixel)
        : PixmanImage(format, bitsPerPixel,
                      std::vector<uint32>(static_cast<size_t>(W * bitsPerPixel / 32 * H), 0x40404040u))
    {
    }
    PixmanImage(pixman_format_code_t format, int bitsPerPixel, std::vector<uint32> pixels)
        : bits(std::move(pixels))
    {
        image = pixman_image_create_bits(format, W, H, bits.data(), W * bitsPerPixel / 8);
    }
    ~PixmanImage() { pixman_image_unref(image); }
    PixmanImage(const PixmanImage&) = delete;
    PixmanImage& operator=(const PixmanImage&) = delete;
};

struct PixmanSolid
{
    pixman_image_t* image;

    /** A premultiplied solid of our colour at the given alpha (only its alpha when alphaOnly). */
    PixmanSolid(uint8 alpha, bool alphaOnly = false)
    {
        const auto channel = [alpha, alphaOnly](uint32 c8)
        { return static_cast<uint16_t>(alphaOnly ? 0 : (c8 * alpha + 127) / 255 * 257); };
        const pixman_color_t c = {channel((COLOR >> 16) & 0xFF), channel((COLOR >> 8) & 0xFF),
                                  channel(COLOR & 0xFF), static_cast<uint16_t>(alpha * 257)};
        image = pixman_image_create_solid_fill(&c);
    }
    ~PixmanSolid() { pixman_image_unref(image); }
    PixmanSolid(const PixmanSolid&) = delete;
    PixmanSolid& operator=(const PixmanSolid&) = delete;
};

void composite(benchmark::State& state, pixman_op_t op, pixman_image_t* src, pixman_image_t* mask,
               pixman_image_t* dst)
{
    for (auto _ : state)
    {
        pixman_image_composite32(op, src, mask, dst, 0, 0, 0, 0, 0, 0, W, H);
        benchmark::ClobberMemory();
    }
    setFrameCounters(state);
}

void BM_PixmanFillOpaque(benchmark::State& state)
{
    PixmanImage dst(PIXMAN_r8g8b8, 24);
    PixmanSolid solid(255);
    composite(state, PIXMAN_OP_SRC, solid.image, nullptr, dst.image);
}
BENCHMARK(BM_PixmanFillOpaque);

void BM_PixmanFillAlpha(benchmark::State& state)
{
    PixmanImage dst(PIXMAN_r8g8b8, 24);
    PixmanSolid solid(128);
    composite(state, PIXMAN_OP_OVER, solid.image, nullptr, dst.image);
}
BENCHMARK(BM_PixmanFillAlpha);

// The benchmark's argument is the global alpha: 255 composites with opaqueOp and no mask, anything
// else OVER through a solid mask of that alpha.
void compositeWithAlpha(benchmark::State& state, pixman_op_t opaqueOp, pixman_image_t* src,
                        pixman_image_t* dst)
{
    const uint8 alpha = static_cast<uint8>(state.range(0));
    if (alpha == 255)
    {
        composite(state, opaqueOp, src, nullptr, dst);
        return;
    }
    PixmanSolid mask(alpha, true);
    composite(state, PIXMAN_OP_OVER, src, mask.image, dst);
}

void BM_PixmanCopyRgb888(benchmark::State& state)
{
    PixmanImage dst(PIXMAN_r8g8b8, 24);
    PixmanImage src(PIXMAN_r8g8b8, 24);
    const std::vector<uint8> bytes = pattern(W * H * 3, 1);
    std::memcpy(src.bits.data(), bytes.data(), bytes.size());
    compositeWithAlpha(state, PIXMAN_OP_SRC, src.image, dst.image);
}
BENCHMARK(BM_PixmanCopyRgb888)->Arg(255)->Arg(128);

void BM_PixmanOverArgb8888(benchmark::State& state)
{
    PixmanImage dst(PIXMAN_r8g8b8, 24);
    PixmanImage src(PIXMAN_a8r8g8b8, 32, premultiplied(argbArtwork()));
    compositeWithAlpha(state, PIXMAN_OP_OVER, src.image, dst.image);
}
BENCHMARK(BM_PixmanOverArgb8888)->Arg(255)->Arg(200);

void BM_PixmanGlyphA4(benchmark::State& state)
{
    PixmanImage dst(PIXMAN_r8g8b8, 24);
    PixmanImage mask(PIXMAN_a4, 4);
    const std::vector<uint8> coverage = pattern(W / 2 * H, 3);
    std::memcpy(mask.bits.data(), coverage.data(), coverage.size());
    PixmanSolid solid(255);
    composite(state, PIXMAN_OP_OVER, solid.image, mask.image, dst.image);
}
BENCHMARK(BM_PixmanGlyphA4);

void BM_PixmanBitmapSpans(benchmark::State& state)
{
    PixmanImage dst(PIXMAN_r8g8b8, 24);
    PixmanImage src(PIXMAN_a8r8g8b8, 32, premultiplied(argbArtwork()));
    PixmanImage mask(PIXMAN_a8, 8);
    const std::vector<uint8> covers = spanCoverage();
    std::memcpy(mask.bits.data(), covers.data(), covers.size());
    composite(state, PIXMAN_OP_OVER, src.image, mask.image, dst.image);
}
BENCHMARK(BM_PixmanBitmapSpans);

// ---- Summary --------------------------------------------------------------------------------------

struct Pair
{
    const char* figure;
    const char* ours;
    const char* reference;
    const char* goal;
};

const Pair PAIRS[] = {
    {"opaque fill vs memset", "BM_FillOpaqueVsMemset/690871:ours", "BM_FillOpaqueVsMemset/690871:reference",
     "<= 1.11 (>= 90 % of memset)"},
    {"opaque fill, grey (three equal bytes), vs memset", "BM_FillOpaqueVsMemset/4210752:ours",
     "BM_FillOpaqueVsMemset/4210752:reference", ""},
    {"opaque fill vs pixman", "BM_FillOpaque", "BM_PixmanFillOpaque", ""},
    {"alpha fill vs pixman", "BM_FillAlpha", "BM_PixmanFillAlpha", "<= 0.35"},
    {"RGB888 copy vs memcpy", "BM_CopyRgb888VsMemcpy:ours", "BM_CopyRgb888VsMemcpy:reference",
     "<= 1.05 (>= 95 % of memcpy)"},
    {"RGB888 copy vs pixman", "BM_CopyRgb888/255", "BM_PixmanCopyRgb888/255", ""},
    {"RGB888 copy, alpha 128, vs pixman", "BM_CopyRgb888/128", "BM_PixmanCopyRgb888/128", ""},
    {"ARGB8888 over, alpha 255, vs pixman", "BM_BlendArgb8888/255", "BM_PixmanOverArgb8888/255", "<= 0.35"},
    {"ARGB8888 over, alpha 200, vs pixman", "BM_BlendArgb8888/200", "BM_PixmanOverArgb8888/200", "<= 0.35"},
    {"A4 glyph blend vs pixman", "BM_BlendGlyphA4", "BM_PixmanGlyphA4", "<= 0.35"},
    {"painter bitmap spans vs pixman", "BM_PainterBitmapSpans", "BM_PixmanBitmapSpans", "<= 0.35"},
};

/** The console output, then the table; with repetitions the medians are used. */
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            if (run.error_occurred)
            {
                continue;
            }
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Iteration || median)
            {
                const std::string name = run.run_name.str();
                if (median || times.count(name) == 0)
                {
                    times[name] = run.GetAdjustedRealTime() * toMs(run.time_unit) * 1000.0;
                    // Benchmarks that time ours and a reference in turns: "name:counter", in µs.
                    for (const auto& counter : run.counters)
                    {
                        times[name + ":" + counter.first] = counter.second.value;
                    }
                }
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n| Figure | Ours, µs/frame | Reference, µs/frame | Ratio (time) | Goal |\n");
        std::printf("|---|---|---|---|---|\n");
        for (const Pair& p : PAIRS)
        {
            if (times.count(p.ours) == 0 || times.count(p.reference) == 0)
            {
                continue;
            }
            const double ours = times[p.ours];
            const double ref = times[p.reference];
            std::printf("| %s | %.1f | %.1f | %.2f | %s |\n", p.figure, ours, ref, ours / ref, p.goal);
        }
    }

private:
    static double toMs(benchmark::TimeUnit unit)
    {
        switch (unit)
        {
        case benchmark::kNanosecond:
            return 1e-6;
        case benchmark::kMicrosecond:
            return 1e-3;
        case benchmark::kMillisecond:
            return 1.0;
        default:
            return 1e3;
        }
    }

    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    // Repetitions in random order by default, so that what else the machine does at one moment falls
    // on ours and on the references alike (a later --benchmark_enable_random_interleaving wins).
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    argc = static_cast<int>(args.size());
    args.push_back(nullptr);
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
