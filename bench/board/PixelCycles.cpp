// On-board micro benchmark of the CPU drawing paths: the board build of the engine's pixel loops,
// each timed with the DWT cycle counter on a block of pixels in RAM, best of a few runs, printed as
// cycles per pixel through semihosting. First the board's fast loops are compared byte for byte with
// the plain ones (as the host's differential test does for the host's): a difference prints the
// case and exits with status 1; otherwise the image exits through semihosting with status 0.
// Run it on the emulator: tarnwick-emu --headless --run-ms 10000 build/target/bench/tw_pixel_cycles
#include <stdint.h>
#include <string.h>

#include "tw/lcd/PixelOps24.hpp"

using namespace tw;

namespace
{
const uint16 W = 160;
const uint16 H = 40;
const uint32 PIXELS = static_cast<uint32>(W) * H;
const int RUNS = 3;

// The cycle counter of the data watchpoint and trace unit, enabled through the debug monitor's
// trace enable.
volatile uint32_t& DEMCR = *reinterpret_cast<volatile uint32_t*>(0xE000EDFCu);
volatile uint32_t& DWT_CTRL = *reinterpret_cast<volatile uint32_t*>(0xE0001000u);
volatile uint32_t& DWT_CYCCNT = *reinterpret_cast<volatile uint32_t*>(0xE0001004u);

uint8 frame[PIXELS * 3];
uint8 rgb[PIXELS * 3];
uint8 argb[PIXELS * 4];
uint8 coverage[PIXELS / 2];
uint8 covers[PIXELS];
uint8 expected[PIXELS * 3];
uint8 actual[PIXELS * 3];

// ARM semihosting: the operation in r0, its argument in r1, BKPT 0xAB.
uint32_t semihost(uint32_t op, const void* arg)
{
    register uint32_t r0 __asm("r0") = op;
    register const void* r1 __asm("r1") = arg;
    __asm volatile("bkpt 0xAB" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}

void print(const char* s)
{
    semihost(0x04, s); // SYS_WRITE0
}

void exitWith(uint32_t status)
{
    const uint32_t block[2] = {0x20026u, status}; // ADP_Stopped_ApplicationExit and the status
    semihost(0x20, block);                        // SYS_EXIT_EXTENDED
}

void printNumber(uint32_t value)
{
    char digits[12];
    int d = 0;
    do
    {
        digits[d++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    char text[12];
    int n = 0;
    while (d > 0)
    {
        text[n++] = digits[--d];
    }
    text[n] = 0;
    print(text);
}

/** value / 100 with two decimals. */
void printHundredths(uint32_t value)
{
    printNumber(value / 100);
    const char text[4] = {'.', static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10),
                          0};
    print(text);
}

void fillPattern(uint8* p, uint32 n, uint32 seed)
{
    for (uint32 i = 0; i < n; i++)
    {
        seed = seed * 1664525u + 1013904223u;
        p[i] = static_cast<uint8>(seed >> 24);
    }
}

/** A rectangle of the block at a byte offset, one alpha: how the fast and the plain loop are run. */
struct Case
{
    uint32 offset;
    uint16 width;
    uint16 height;
    uint8 alpha;
};

const Case CASES[] = {{0, W, H, 255}, {0, W, H, 200},  {1, 37, 5, 255}, {2, 29, 7, 128},
                      {3, 101, 3, 1}, {5, 16, 9, 254}, {0, 1, 1, 255},  {7, 63, 11, 0}};

/** Runs plain and fast on the same bytes for every case; false (after saying so) on a difference. */
template <typename Run>
bool sameAsPlain(const char* name, Run run)
{
    bool same = true;
    for (const Case& c : CASES)
    {
        memcpy(expected, frame, sizeof frame);
        memcpy(actual, frame, sizeof frame);
        run(c, true, expected + c.offset);
        run(c, false, actual + c.offset);
        if (memcmp(expected, actual, sizeof frame) != 0)
        {
            print(name);
            print(": the fast loop differs from the plain one at alpha ");
            printNumber(c.alpha);
            print(", width ");
            printNumber(c.width);
            print(", offset ");
            printNumber(c.offset);
            print("\n");
            same = false;
        }
    }
    return same;
}

/** A bitmap span per row of the case, as the painter draws a shape: pixels under the covers. */
void spans(bool argbSource, bool plain, const Case& c, uint8* d)
{
    const uint32 stride = W * 3;
    for (uint32 y = 0; y < c.height; y++)
    {
        uint8* row = d + y * stride;
        const uint8* cov = covers + y * W;
        if (argbSource)
        {
            (plain ? pixel24::blendSpanArgb8888Plain
                   : pixel24::blendSpanArgb8888)(row, argb + c.offset + y * W * 4, cov, c.width, c.alpha);
        }
        else
        {
            (plain ? pixel24::blendSpanRgb888Plain
                   : pixel24::blendSpanRgb888)(row, rgb + c.offset + y * stride, cov, c.width, c.alpha);
        }
    }
}

bool fastLoopsMatchPlainLoops()
{
    const uint32 stride = W * 3;
    bool ok = sameAsPlain(
        "fill", [](const Case& c, bool plain, uint8* d)
        { (plain ? pixel24::fillPlain : pixel24::fill)(d, stride, c.width, c.height, 0x0A8AB7, c.alpha); });
    ok = sameAsPlain("RGB888 copy",
                     [](const Case& c, bool plain, uint8* d)
                     {
                         (plain ? pixel24::copyRgb888Plain : pixel24::copyRgb888)(
                             d, stride, rgb + c.offset, stride, c.width, c.height, c.alpha);
                     }) &&
         ok;
    ok = sameAsPlain("ARGB8888 blend",
                     [](const Case& c, bool plain, uint8* d)
                     {
                         (plain ? pixel24::blendArgb8888Plain : pixel24::blitArgb8888)(
                             d, stride, argb + c.offset, W * 4, c.width, c.height, c.alpha);
                     }) &&
         ok;
    ok = sameAsPlain("A4 glyph blend",
                     [](const Case& c, bool plain, uint8* d)
                     {
                         const auto rows = static_cast<int16>(c.height);
                         const auto columns = static_cast<int16>(c.width);
                         if (plain)
                         {
                             pixel24::blendGlyphPlain(d, 3, static_cast<int32>(stride), coverage,
                                                      c.offset * 4, W, 4, rows, columns, 0xFFFFFF, c.alpha);
                         }
                         else
                         {
                             pixel24::blendGlyph(d, 3, static_cast<int32>(stride), coverage, c.offset * 4, W,
                                                 4, rows, columns, 0xFFFFFF, c.alpha);
                         }
                     }) &&
         ok;
    ok = sameAsPlain("RGB888 bitmap spans",
                     [](const Case& c, bool plain, uint8* d) { spans(false, plain, c, d); }) &&
         ok;
    ok = sameAsPlain("ARGB8888 bitmap spans",
                     [](const Case& c, bool plain, uint8* d) { spans(true, plain, c, d); }) &&
         ok;
    return ok;
}

template <typename Op>
void measure(const char* name, Op op)
{
    uint32_t best = 0xFFFFFFFFu;
    for (int r = 0; r < RUNS; r++)
    {
        const uint32_t start = DWT_CYCCNT;
        op();
        const uint32_t cycles = DWT_CYCCNT - start;
        best = cycles < best ? cycles : best;
    }
    print(name);
    print(": ");
    printHundredths(static_cast<uint32_t>((static_cast<uint64_t>(best) * 100 + PIXELS / 2) / PIXELS));
    print(" cycles/pixel\n");
}
} // namespace

int main()
{
    DEMCR |= 1u << 24; // TRCENA
    DWT_CYCCNT = 0;
    DWT_CTRL |= 1u; // CYCCNTENA
    fillPattern(frame, sizeof frame, 1);
    fillPattern(rgb, sizeof rgb, 2);
    fillPattern(argb, sizeof argb, 3);
    // Transparent, opaque and translucent pixels, as in anti-aliased artwork.
    for (uint32 i = 0; i < PIXELS; i++)
    {
        argb[i * 4 + 3] = i % 3 == 0 ? 0 : i % 3 == 1 ? 255 : argb[i * 4 + 3];
    }
    fillPattern(coverage, sizeof coverage, 4);
    // A shape's coverage: mostly inside, anti-aliased edges, some gaps.
    fillPattern(covers, sizeof covers, 5);
    for (uint32 i = 0; i < PIXELS; i++)
    {
        const uint32 x = i % 100;
        covers[i] = x < 80 ? 255 : x < 90 ? covers[i] : 0;
    }

    if (!fastLoopsMatchPlainLoops())
    {
        exitWith(1);
    }
    print("fast loops: the same bytes as the plain loops\n");
    print("CPU drawing paths, ");
    printNumber(PIXELS);
    print(" pixels a run, DWT cycles:\n");
    const uint32 stride = W * 3;
    measure("opaque fill", [&] { pixel24::fill(frame, stride, W, H, 0x0A8AB7, 255); });
    measure("alpha fill", [&] { pixel24::fill(frame, stride, W, H, 0x0A8AB7, 128); });
    measure("RGB888 copy", [&] { pixel24::copyRgb888(frame, stride, rgb, stride, W, H, 255); });
    measure("RGB888 copy, alpha 128", [&] { pixel24::copyRgb888(frame, stride, rgb, stride, W, H, 128); });
    measure("ARGB8888 over, alpha 255",
            [&] { pixel24::blitArgb8888(frame, stride, argb, W * 4, W, H, 255); });
    measure("ARGB8888 over, alpha 200",
            [&] { pixel24::blitArgb8888(frame, stride, argb, W * 4, W, H, 200); });
    measure("A4 glyph blend",
            [&]
            {
                pixel24::blendGlyph(frame, 3, static_cast<int32>(stride), coverage, 0, W, 4,
                                    static_cast<int16>(H), static_cast<int16>(W), 0xFFFFFF, 255);
            });
    const Case frameCase = {0, W, H, 255};
    measure("painter bitmap spans, RGB888", [&] { spans(false, false, frameCase, frame); });
    measure("painter bitmap spans, ARGB8888", [&] { spans(true, false, frameCase, frame); });
    exitWith(0);
    for (;;)
    {
    }
}
