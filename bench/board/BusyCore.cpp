// A board image that keeps the core busy: the engine's pixel loops (the board build) over buffers in
// SRAM, round after round, with no peripheral access at all (not even the system control block: it
// has its own start-up code), no interrupt and no idle time, then a checksum of the buffers. It is the
// one workload that bare Unicorn (bench/BareUnicorn.cpp: flash and RAM as plain memory, no hook) and
// tarnwick-emu (with its cycle model) both run, so that their rates of emulated instructions can be
// compared. The work ends in tw_busy_done: the bare harness stops when the core reaches it; there,
// on the emulator, the image prints the checksum and exits through semihosting with status 0.
//
// Run it: tarnwick-emu --headless --stats build/target/bench/tw_busy_core
//         build/host-release/bench/tw_bare_unicorn build/target/bench/tw_busy_core
#include <stdint.h>

#include "semihosting.hpp"
#include "tw/lcd/PixelOps24.hpp"

using namespace tw;

namespace
{
const uint16 W = 96;
const uint16 H = 24;
const uint32 PIXELS = static_cast<uint32>(W) * H;
const uint32 STRIDE = W * 3;

uint8 frame[PIXELS * 3];
uint8 rgb[PIXELS * 3];
uint8 argb[PIXELS * 4];
uint8 coverage[PIXELS / 2];
uint8 covers[PIXELS];

void fillPattern(uint8* p, uint32 n, uint32 seed)
{
    for (uint32 i = 0; i < n; i++)
    {
        seed = seed * 1664525u + 1013904223u;
        p[i] = static_cast<uint8>(seed >> 24);
    }
}

uint32_t checksum(const uint8* p, uint32 n)
{
    uint32_t h = 2166136261u; // FNV-1a
    for (uint32 i = 0; i < n; i++)
    {
        h = (h ^ p[i]) * 16777619u;
    }
    return h;
}

void printHex(uint32_t v)
{
    char text[11] = {'0', 'x'};
    for (int i = 0; i < 8; i++)
    {
        const uint32_t digit = (v >> (28 - 4 * i)) & 0xFu;
        text[2 + i] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
    }
    text[10] = 0;
    semihosting::write0(text);
}
} // namespace

extern "C"
{
    // Rounds of work (about 0.32 M instructions each); in .data, so that a harness may set it before
    // the run.
    volatile uint32_t tw_busy_rounds = 128;
    uint32_t tw_busy_checksum;
    void tw_busy_work(void);
    void tw_busy_done(void);
    void Reset_Handler(void);
    void HardFault_Handler(void);
    // Symbols of the linker script.
    extern uint32_t _estack, _sidata, _sdata, _edata, _sbss, _ebss;
}

// The vector table: only what a core without interrupts needs. No FPU access is enabled (that is a
// register of the system control block): the work is integer code.
__attribute__((section(".isr_vector"), used)) void (*const tw_busy_vectors[4])(void) = {
    reinterpret_cast<void (*)(void)>(&_estack), Reset_Handler, HardFault_Handler, HardFault_Handler};

__attribute__((noinline, used)) void HardFault_Handler(void)
{
    for (;;)
    {
    }
}

int main();

void Reset_Handler(void)
{
    const uint32_t* src = &_sidata;
    for (uint32_t* dst = &_sdata; dst < &_edata;)
    {
        *dst++ = *src++;
    }
    for (uint32_t* dst = &_sbss; dst < &_ebss;)
    {
        *dst++ = 0;
    }
    main();
}

__attribute__((noinline, used)) void tw_busy_work(void)
{
    fillPattern(frame, sizeof frame, 1);
    fillPattern(rgb, sizeof rgb, 2);
    fillPattern(argb, sizeof argb, 3);
    fillPattern(coverage, sizeof coverage, 4);
    fillPattern(covers, sizeof covers, 5);
    for (uint32 i = 0; i < PIXELS; i++)
    {
        // Transparent, opaque and translucent pixels; a shape's coverage with edges and gaps.
        argb[i * 4 + 3] = i % 3 == 0 ? 0 : i % 3 == 1 ? 255 : argb[i * 4 + 3];
        const uint32 x = i % 50;
        covers[i] = x < 40 ? 255 : x < 45 ? covers[i] : 0;
    }
    for (uint32_t r = 0; r < tw_busy_rounds; r++)
    {
        const uint8 alpha = static_cast<uint8>(64 + (r * 37) % 190);
        pixel24::fill(frame, STRIDE, W, H, 0x0A8AB7 + r, alpha);
        pixel24::copyRgb888(frame, STRIDE, rgb, STRIDE, W, H, alpha);
        pixel24::blitArgb8888(frame, STRIDE, argb, W * 4, W, H, 255);
        pixel24::blitArgb8888(frame, STRIDE, argb, W * 4, W, H, alpha);
        pixel24::blendGlyph(frame, 3, static_cast<int32>(STRIDE), coverage, 0, W, 4, static_cast<int16>(H),
                            static_cast<int16>(W), 0xFFFFFF, alpha);
        for (uint32 y = 0; y < H; y++)
        {
            pixel24::blendSpanRgb888(frame + y * STRIDE, rgb + y * STRIDE, covers + y * W, W, alpha);
            pixel24::blendSpanArgb8888(frame + y * STRIDE, argb + y * W * 4, covers + y * W, W, 255);
        }
        // The result feeds the next round: nothing here can be skipped.
        rgb[r % sizeof rgb] ^= frame[(r * 7) % sizeof frame];
    }
    tw_busy_checksum = checksum(frame, sizeof frame);
}

__attribute__((noinline, used)) void tw_busy_done(void)
{
    semihosting::write0("busy core: ");
    printHex(tw_busy_checksum);
    semihosting::write0("\n");
    semihosting::exit(0);
}

int main()
{
    tw_busy_work();
    tw_busy_done();
}
