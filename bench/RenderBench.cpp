// CPU paths of the 24-bpp back end per full 800 x 480 frame: opaque fill, alpha fill, RGB888 copy,
// ARGB8888 blend, A4 glyph blend. The first four go through LCD24bpp on a test board whose blitter
// has no capabilities; the glyph loop is measured directly, as one frame-sized coverage map.
#include <benchmark/benchmark.h>

#include <vector>

#include "tw/lcd/LCD24bpp.hpp"
#include "tw/lcd/PixelOps24.hpp"
#include "tw_test/TestHAL.hpp"

namespace
{
using namespace tw;

const int W = 800;
const int H = 480;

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

void setFrameCounters(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * W * H);
    state.SetBytesProcessed(state.iterations() * W * H * 3);
}

void BM_FillOpaque(benchmark::State& state)
{
    CpuBoard board;
    for (auto _ : state)
    {
        board.lcd.fillRect(Rect(0, 0, W, H), 0x0A8AB7, 255);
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
        board.lcd.fillRect(Rect(0, 0, W, H), 0x0A8AB7, 128);
        benchmark::ClobberMemory();
    }
    setFrameCounters(state);
}
BENCHMARK(BM_FillAlpha);

void BM_CopyRgb888(benchmark::State& state)
{
    CpuBoard board;
    const std::vector<uint8> src = pattern(W * H * 3, 1);
    for (auto _ : state)
    {
        board.lcd.blitCopy(src.data(), Bitmap::RGB888, Rect(0, 0, W, H), Rect(0, 0, W, H), 255, false);
        benchmark::ClobberMemory();
    }
    setFrameCounters(state);
}
BENCHMARK(BM_CopyRgb888);

void BM_BlendArgb8888(benchmark::State& state)
{
    CpuBoard board;
    // A mix of transparent, opaque and translucent pixels, as in anti-aliased artwork.
    std::vector<uint8> src = pattern(W * H * 4, 2);
    for (size_t i = 3; i < src.size(); i += 4)
    {
        src[i] = (i / 4) % 3 == 0 ? 0 : (i / 4) % 3 == 1 ? 255 : src[i];
    }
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

} // namespace

BENCHMARK_MAIN();
