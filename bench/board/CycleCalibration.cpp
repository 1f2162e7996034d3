// Calibration of the emulated board's cycle model: small loops of one instruction class or one kind
// of memory access, timed with the DWT cycle counter, printed as a table of the figure the Cortex-M4
// and STM32F429 facts give against the measured one. A loop is timed at two iteration counts and
// the difference divided by the difference of the counts, so the cost of starting, ending and
// timing the loop drops out. The image brings the board up as the firmware does (180 MHz from the
// PLL, flash latency 5 with the ART accelerator on, APB1 / 4, APB2 / 2, the SDRAM on the FMC, the
// LTDC scanning a 800 x 480 RGB888 frame for the rows that say so) with plain register writes.
// Exit status 0 when every measured figure is inside its expected range, 1 otherwise.
//
// Run it: tarnwick-emu --headless --run-ms 20000 build/host-release/bench/cycle_calibration.elf
#include <stdint.h>

#include "semihosting.hpp"

#define REG(a) (*(volatile uint32_t*)(a))
#define DEMCR REG(0xE000EDFC)
#define DWT_CTRL REG(0xE0001000)
#define DWT_CYCCNT REG(0xE0001004)
#define SCB_ICSR REG(0xE000ED04)
#define SCB_CPACR REG(0xE000ED88)
#define RCC_CR REG(0x40023800)
#define RCC_PLLCFGR REG(0x40023804)
#define RCC_CFGR REG(0x40023808)
#define RCC_AHB1ENR REG(0x40023830)
#define RCC_AHB3ENR REG(0x40023838)
#define RCC_APB1ENR REG(0x40023840)
#define RCC_APB2ENR REG(0x40023844)
#define RCC_PLLSAICFGR REG(0x40023888)
#define RCC_DCKCFGR REG(0x4002388C)
#define PWR_CR REG(0x40007000)
#define PWR_CSR REG(0x40007004)
#define FLASH_ACR REG(0x40023C00)
#define FMC_SDCR1 REG(0xA0000140)
#define FMC_SDCR2 REG(0xA0000144)
#define FMC_SDTR1 REG(0xA0000148)
#define FMC_SDTR2 REG(0xA000014C)
#define FMC_SDCMR REG(0xA0000150)
#define FMC_SDRTR REG(0xA0000154)
#define FMC_SDSR REG(0xA0000158)
#define LTDC(o) REG(0x40016800 + (o))
#define DMA2D(o) REG(0x4002B000 + (o))
#define TIM4_CR1 REG(0x40000800)

#define SDRAM 0xD0000000u
#define FRAME SDRAM
#define FRAME_BYTES (800u * 480u * 3u)

extern "C"
{
    extern uint32_t _estack;
    void Reset_Handler(void);
    void HardFault_Handler(void);
    void SVC_Handler(void);
    void PendSV_Handler(void);
    void SysTick_Handler(void);
}

__attribute__((section(".vectors"), used)) void (*const vectors[16])(void) = {(void (*)(void)) & _estack,
                                                                              Reset_Handler,
                                                                              0,
                                                                              HardFault_Handler,
                                                                              0,
                                                                              0,
                                                                              0,
                                                                              0,
                                                                              0,
                                                                              0,
                                                                              0,
                                                                              SVC_Handler,
                                                                              0,
                                                                              0,
                                                                              PendSV_Handler,
                                                                              SysTick_Handler};

static void print(const char* s)
{
    semihosting::write0(s);
}

__attribute__((noinline)) void HardFault_Handler(void)
{
    for (;;)
    {
    }
}

// Empty handlers; the SVC handler uses the FPU (lazy stacking of an extended frame).
__attribute__((naked)) void PendSV_Handler(void)
{
    __asm__ volatile("bx lr\n");
}
__attribute__((naked)) void SysTick_Handler(void)
{
    __asm__ volatile("bx lr\n");
}
__attribute__((naked)) void SVC_Handler(void)
{
    __asm__ volatile("vmov s1, r0\n bx lr\n");
}

// ---- Output ---------------------------------------------------------------------------------------

static char* put(char* p, const char* s)
{
    while (*s != 0)
    {
        *p++ = *s++;
    }
    return p;
}

// value / 100 with two decimals.
static char* putFixed(char* p, uint32_t hundredths)
{
    char digits[12];
    int d = 0;
    uint32_t whole = hundredths / 100;
    do
    {
        digits[d++] = (char)('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    while (d > 0)
    {
        *p++ = digits[--d];
    }
    *p++ = '.';
    *p++ = (char)('0' + hundredths / 10 % 10);
    *p++ = (char)('0' + hundredths % 10);
    return p;
}

static uint32_t failures;

// One row: the figure, the expected range in hundredths, the measurement in hundredths, a note.
static void row(const char* figure, uint32_t lo, uint32_t hi, uint32_t measured, const char* note)
{
    char line[256];
    char* p = put(line, "| ");
    p = put(p, figure);
    p = put(p, " | ");
    p = putFixed(p, lo);
    if (hi != lo)
    {
        p = put(p, hi == 0xFFFFFFFFu ? " or more" : " to ");
        if (hi != 0xFFFFFFFFu)
        {
            p = putFixed(p, hi);
        }
    }
    p = put(p, " | ");
    p = putFixed(p, measured);
    const int ok = measured >= lo && measured <= hi;
    p = put(p, ok ? " | " : " | OUTSIDE ");
    p = put(p, note);
    p = put(p, " |\n");
    *p = 0;
    print(line);
    failures += ok ? 0u : 1u;
}

// ---- Timing ---------------------------------------------------------------------------------------

typedef void (*Loop)(uint32_t n, uint32_t arg);

__attribute__((noinline)) static uint32_t timed(Loop f, uint32_t n, uint32_t arg)
{
    const uint32_t t0 = DWT_CYCCNT;
    f(n, arg);
    return DWT_CYCCNT - t0;
}

// Cycles of one iteration in hundredths, from runs of n and n + extra iterations.
static uint32_t perIteration(Loop f, uint32_t n, uint32_t extra, uint32_t arg)
{
    timed(f, n, arg); // the caches warm
    const uint32_t a = timed(f, n, arg);
    const uint32_t b = timed(f, n + extra, arg);
    return ((b - a) * 100u + extra / 2) / extra;
}

// The loops: r0 = iterations, r1 = an address or operand. Each iteration ends with SUBS and a taken
// BNE to a word-aligned 16-bit instruction: 1 + (1 + 1) = 3 cycles of loop overhead.
#define LOOP(name, setup, body)                                                                              \
    __attribute__((naked, noinline, aligned(16))) void name(uint32_t n __attribute__((unused)),              \
                                                            uint32_t arg __attribute__((unused)))            \
    {                                                                                                        \
        __asm__ volatile("push {r4-r11, lr}\n" setup "\n .balign 4\n1:\n" body                               \
                         "\n subs r0, r0, #1\n bne 1b\n pop {r4-r11, pc}\n4:\n b 4b\n .ltorg\n");            \
    }

LOOP(loopEmpty, "", "")
LOOP(loopAlu, "",
     "adds r2, r2, #1\n eors r3, r3, r2\n lsls r4, r2, #3\n orrs r4, r4, r3\n"
     "subs r5, r4, r2\n ands r5, r5, r3\n mov r6, r5\n add r7, r6, r2, lsl #2\n")
LOOP(loopNotTaken, "movs r2, #1", "cmp r2, #0\n beq 4f\n")
LOOP(loopCall, "", "bl callTarget\n")
LOOP(loopLdm8, "", "ldmia r1, {r4-r11}\n")
LOOP(loopUdiv, "movs r2, #7", "udiv r3, r1, r2\n")
LOOP(loopUdivBy1, "movs r2, #1", "udiv r3, r1, r2\n")
LOOP(loopVdiv, "vmov s1, r1\n vmov s2, r1", "vdiv.f32 s0, s1, s2\n")
LOOP(loopVmla, "vmov s1, r1\n vmov s2, r1", "vmla.f32 s0, s1, s2\n")
LOOP(loopVadd, "vmov s1, r1\n vmov s2, r1", "vadd.f32 s0, s1, s2\n")
LOOP(loopLdr4, "", "ldr r4, [r1]\n ldr r5, [r1, #4]\n ldr r6, [r1, #8]\n ldr r7, [r1, #12]\n")
LOOP(loopLoadUse, "", "adds r1, r1, #0\n ldr r4, [r1]\n")
LOOP(loopStrRegLdr, "movs r2, #0", "str r4, [r1, r2]\n ldr r5, [r1]\n")
LOOP(loopStore8, "",
     "str r4, [r1]\n str r4, [r1, #4]\n str r4, [r1, #8]\n str r4, [r1, #12]\n"
     "str r4, [r1, #16]\n str r4, [r1, #20]\n str r4, [r1, #24]\n str r4, [r1, #28]\n")
LOOP(loopLoad8, "",
     "ldr r4, [r1]\n ldr r5, [r1, #4]\n ldr r6, [r1, #8]\n ldr r7, [r1, #12]\n"
     "ldr r8, [r1, #16]\n ldr r9, [r1, #20]\n ldr r10, [r1, #24]\n ldr r11, [r1, #28]\n")
// Walking through memory: 32 bytes an iteration.
LOOP(loopStoreSeq, "",
     "str r4, [r1], #4\n str r4, [r1], #4\n str r4, [r1], #4\n str r4, [r1], #4\n"
     "str r4, [r1], #4\n str r4, [r1], #4\n str r4, [r1], #4\n str r4, [r1], #4\n")
LOOP(loopLoadSeq, "",
     "ldr r4, [r1], #4\n ldr r5, [r1], #4\n ldr r6, [r1], #4\n ldr r7, [r1], #4\n"
     "ldr r8, [r1], #4\n ldr r9, [r1], #4\n ldr r10, [r1], #4\n ldr r11, [r1], #4\n")
// A new 512-byte row of the same internal bank with every access: 4 KiB an iteration.
LOOP(loopLoadRows, "",
     "ldr r4, [r1]\n ldr r5, [r1, #512]\n ldr r6, [r1, #1024]\n ldr r7, [r1, #1536]\n"
     "ldr r8, [r1, #2048]\n ldr r9, [r1, #2560]\n ldr r10, [r1, #3072]\n"
     "ldr r11, [r1, #3584]\n add r1, r1, #4096\n")
LOOP(loopStoreRows, "",
     "str r4, [r1]\n str r4, [r1, #512]\n str r4, [r1, #1024]\n str r4, [r1, #1536]\n"
     "str r4, [r1, #2048]\n str r4, [r1, #2560]\n str r4, [r1, #3072]\n"
     "str r4, [r1, #3584]\n add r1, r1, #4096\n")
// A new 16-byte flash line with every load: 128 bytes an iteration.
LOOP(loopLoadLines, "",
     "ldr r4, [r1]\n ldr r5, [r1, #16]\n ldr r6, [r1, #32]\n ldr r7, [r1, #48]\n"
     "ldr r8, [r1, #64]\n ldr r9, [r1, #80]\n ldr r10, [r1, #96]\n ldr r11, [r1, #112]\n"
     "add r1, r1, #128\n")
// 64 NOPs aligned to a flash line: with the loop's end, 132 bytes in 9 lines.
#define NOP8 "nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n"
LOOP(loopFetch, ".balign 16", NOP8 NOP8 NOP8 NOP8 NOP8 NOP8 NOP8 NOP8)
// Exceptions: pend PendSV (and SysTick) through ICSR; SVC; the thread's FPU use.
LOOP(loopPendSv, "ldr r2, =0xE000ED04\n mov r3, #0x10000000", "str r3, [r2]\n")
LOOP(loopTailChain, "ldr r2, =0xE000ED04\n mov r3, #0x14000000", "str r3, [r2]\n")
LOOP(loopSvc, "", "svc 0\n")
LOOP(loopSvcFp, "", "vmov s0, r4\n svc 0\n")

// The call target of loopCall, returning at once.
extern "C" __attribute__((naked, used)) void callTarget(void)
{
    __asm__ volatile("bx lr\n");
}

// ---- Board bring-up -------------------------------------------------------------------------------

static void waitFor(volatile uint32_t* r, uint32_t mask)
{
    while ((*r & mask) == 0)
    {
    }
}

static void delayCycles(uint32_t n)
{
    const uint32_t t0 = DWT_CYCCNT;
    while (DWT_CYCCNT - t0 < n)
    {
    }
}

static void clocks(void)
{
    RCC_APB1ENR |= 1u << 28; // PWR
    PWR_CR |= 3u << 14;      // voltage scale 1
    RCC_CR |= 1u << 16;      // HSE (25 MHz)
    waitFor(&RCC_CR, 1u << 17);
    RCC_PLLCFGR = 25u | (360u << 6) | (0u << 16) | (1u << 22) | (4u << 24); // 25 / 25 x 360 / 2
    RCC_CR |= 1u << 24;
    waitFor(&RCC_CR, 1u << 25);
    PWR_CR |= 1u << 16; // over-drive
    waitFor(&PWR_CSR, 1u << 16);
    PWR_CR |= 1u << 17;
    waitFor(&PWR_CSR, 1u << 17);
    FLASH_ACR = 5u | (1u << 8) | (1u << 9) | (1u << 10);
    RCC_CFGR = (RCC_CFGR & ~0xFCF3u) | (5u << 10) | (4u << 13) | 2u; // APB1 / 4, APB2 / 2, PLL
    while ((RCC_CFGR & 0xCu) != 0x8u)
    {
    }
    RCC_PLLSAICFGR = (288u << 6) | (4u << 28) | (4u << 24); // 288 MHz / 4 = 72 MHz
    RCC_DCKCFGR = (RCC_DCKCFGR & ~(3u << 16)) | (2u << 16); // / 8: 9 MHz pixel clock
    RCC_CR |= 1u << 28;
    waitFor(&RCC_CR, 1u << 29);
}

static void sdramCommand(uint32_t mode, uint32_t refreshes, uint32_t modeRegister)
{
    while ((FMC_SDSR & (1u << 5)) != 0)
    {
    }
    FMC_SDCMR = mode | (1u << 3) | ((refreshes - 1u) << 5) | (modeRegister << 9); // bank 2
    while ((FMC_SDSR & (1u << 5)) != 0)
    {
    }
}

static void sdram(void)
{
    RCC_AHB3ENR |= 1u;                                           // FMC
    RCC_AHB1ENR |= 1u << 23;                                     // DMA2D
    FMC_SDCR1 = (2u << 10) | (1u << 13) | 0x2D0u;                // SDCLK HCLK / 2, RPIPE 1
    FMC_SDCR2 = (2u << 2) | (1u << 4) | (1u << 6) | (3u << 7);   // 8/13 bits, 16-bit, 4 banks, CAS 3
    FMC_SDTR1 = 0xFFFu | (4u << 12) | (1u << 20) | (0xFu << 24); // TRC 5, TRP 2
    FMC_SDTR2 = 1u | (6u << 4) | (3u << 8) | (4u << 12) | (2u << 16) | (1u << 20) | (1u << 24);
    sdramCommand(1, 1, 0); // clock enable
    delayCycles(180000);   // 1 ms
    sdramCommand(2, 1, 0); // precharge all
    sdramCommand(3, 4, 0); // auto-refresh
    sdramCommand(4, 1, 0x230);
    FMC_SDRTR = 1386u << 1;
}

static void ltdc(int on)
{
    if (!on)
    {
        LTDC(0x18) &= ~1u; // GCR.LTDCEN
        return;
    }
    RCC_APB2ENR |= 1u << 26;
    LTDC(0x08) = 0;                     // SSCR
    LTDC(0x0C) = (46u << 16) | 23u;     // BPCR
    LTDC(0x10) = (846u << 16) | 503u;   // AWCR
    LTDC(0x14) = (868u << 16) | 525u;   // TWCR
    LTDC(0x2C) = 0;                     // BCCR
    LTDC(0x88) = (846u << 16) | 47u;    // L1WHPCR
    LTDC(0x8C) = (503u << 16) | 24u;    // L1WVPCR
    LTDC(0x94) = 1;                     // L1PFCR: RGB888
    LTDC(0x98) = 255;                   // L1CACR
    LTDC(0xA0) = (4u << 8) | 5u;        // L1BFCR
    LTDC(0xAC) = FRAME;                 // L1CFBAR
    LTDC(0xB0) = (2400u << 16) | 2403u; // L1CFBLR
    LTDC(0xB4) = 480;                   // L1CFBLNR
    LTDC(0x84) = 1;                     // L1CR.LEN
    LTDC(0x24) = 1;                     // SRCR.IMR
    LTDC(0x18) |= 1u;                   // GCR.LTDCEN
    delayCycles(10000000);              // let a frame begin
}

// ---- DMA2D --------------------------------------------------------------------------------------

// Cycles per byte written, in hundredths, of a transfer of the whole frame size; mode 3: a fill
// with a register colour, mode 0: a copy from source.
static uint32_t dma2d(uint32_t mode, uint32_t source, uint32_t out)
{
    DMA2D(0x00) = mode << 16;          // CR
    DMA2D(0x0C) = source;              // FGMAR
    DMA2D(0x10) = 0;                   // FGOR
    DMA2D(0x1C) = 1;                   // FGPFCCR: RGB888
    DMA2D(0x34) = 1;                   // OPFCCR: RGB888
    DMA2D(0x38) = 0x123456;            // OCOLR
    DMA2D(0x3C) = out;                 // OMAR
    DMA2D(0x40) = 0;                   // OOR
    DMA2D(0x44) = (800u << 16) | 480u; // NLR
    DMA2D(0x08) = 0x3F;                // IFCR
    const uint32_t t0 = DWT_CYCCNT;
    DMA2D(0x00) |= 1u; // START
    while ((DMA2D(0x04) & 2u) == 0)
    {
    }
    const uint32_t t = DWT_CYCCNT - t0;
    return (t * 100u + FRAME_BYTES / 2) / FRAME_BYTES;
}

// The frame size in words stored by the CPU, in cycles.
static uint32_t cpuFill(uint32_t out)
{
    const uint32_t t0 = DWT_CYCCNT;
    loopStoreSeq(FRAME_BYTES / 32u, out);
    return DWT_CYCCNT - t0;
}

// ---- The table ------------------------------------------------------------------------------------

static uint32_t sramBuffer[64];
__attribute__((aligned(16))) static const uint32_t flashTable[2048] = {1, 2, 3, 4};

// Core classes: per iteration less the loop's 3 cycles, divided among the instructions measured.
static uint32_t body(Loop f, uint32_t arg, uint32_t instructions)
{
    const uint32_t c = perIteration(f, 8, 64, arg);
    return (c - 300u) / instructions;
}

void Reset_Handler(void)
{
    SCB_CPACR |= 0xFu << 20;
    DEMCR |= 1u << 24;
    DWT_CTRL |= 1u;
    clocks();
    sdram();
    const uint32_t sram = (uint32_t)sramBuffer;
    const uint32_t flash = (uint32_t)flashTable;

    print("| Figure | Expected (cycles) | Measured (cycles) | Rule |\n|---|---|---|---|\n");
    // Exceptions first: the thread must not have used the FPU yet (no extended frame).
    const uint32_t pendsv = perIteration(loopPendSv, 8, 64, 0) - 100u - 100u - 200u - 100u;
    row("exception entry + return (PendSV, empty handler)", 2200, 2200, pendsv,
        "entry 12 + return 10 (less SUBS, BNE, the store to ICSR, BX LR; the entry replaces BNE's refill)");
    const uint32_t chain = perIteration(loopTailChain, 8, 64, 0) - 100u - 100u - 200u - 200u;
    row("two exceptions tail-chained", 2800, 2800, chain, "entry 12 + tail-chain 6 + return 10");
    const uint32_t svc = perIteration(loopSvc, 8, 64, 0);
    const uint32_t svcFp = perIteration(loopSvcFp, 8, 64, 0);
    row("lazy FP stacking, handler using the FPU", 3400, 3400, svcFp - svc - 100u,
        "17 words stacked on first FP use + 17 unstacked");

    row("loop: SUBS + BNE taken", 300, 300, perIteration(loopEmpty, 8, 64, 0), "1 + (1 + P), P = 1");
    row("ALU operation (8 kinds)", 100, 100, body(loopAlu, 0, 8), "1");
    row("conditional branch not taken (with CMP)", 200, 200, body(loopNotTaken, 0, 1), "1 + 1");
    row("BL + BX LR", 500, 500, body(loopCall, 0, 1), "(1 + P) + (1 + P), P = 1 direct, 2 indirect");
    row("LDM of 8 registers (SRAM)", 900, 900, body(loopLdm8, sram, 1), "1 + N");
    row("UDIV 1000000 / 7 (18-bit quotient)", 800, 800, body(loopUdiv, 1000000, 1),
        "2 + 10 x quotient bits / 32, rounded up");
    row("UDIV 0xFFFFFFFF / 1", 1200, 1200, body(loopUdivBy1, 0xFFFFFFFFu, 1), "12");
    row("UDIV 5 / 7 (quotient 0)", 200, 200, body(loopUdiv, 5, 1), "2");
    row("VADD.F32", 100, 100, body(loopVadd, 0x3F800000u, 1), "1");
    row("VMLA.F32", 300, 300, body(loopVmla, 0x3F800000u, 1), "3");
    row("VDIV.F32", 1400, 1400, body(loopVdiv, 0x3F800000u, 1), "14");
    row("4 independent LDR (SRAM)", 500, 500, body(loopLdr4, sram, 1), "N + 1");
    row("ALU + LDR using its result", 400, 400, body(loopLoadUse, sram, 1), "1 + 2 + 1 wait");
    row("STR register offset + LDR", 400, 400, body(loopStrRegLdr, sram, 1), "2 + 2, no pipelining");

    print("\n| Memory, per word | Expected (cycles) | Measured (cycles) | Rule |\n|---|---|---|---|\n");
    row("SRAM: 8 stores", 112, 112, body(loopStore8, sram, 8), "(N + 1) / N");
    row("SRAM: 8 loads", 112, 112, body(loopLoad8, sram, 8), "(N + 1) / N");
    row("CCM: 8 loads", 112, 112, body(loopLoad8, 0x10000000u, 8), "(N + 1) / N");
    row("flash, cached: 8 loads of one line", 112, 112, body(loopLoad8, flash, 8), "(N + 1) / N");
    row("flash, uncached: a new line each load", 612, 625, body(loopLoadLines, flash, 8),
        "(N + 1) / N + 5 wait states (+ 1 for the address add)");
    row("SDRAM: sequential stores", 400, 425, perIteration(loopStoreSeq, 64, 4096, SDRAM + 0x200000u) / 8u,
        "2 beats of 2 HCLK, row changes and refreshes");
    row("SDRAM: sequential loads", 1100, 1300, perIteration(loopLoadSeq, 64, 4096, SDRAM + 0x200000u) / 8u,
        "CAS 6 + read pipe 1 + 2 beats of 2 HCLK");
    row("SDRAM: loads across rows", 1900, 2100,
        (perIteration(loopLoadRows, 64, 1024, SDRAM + 0x400000u) - 500u) / 8u, "+ precharge 4 + activate 4");
    row("SDRAM: stores across rows", 1800, 1950,
        perIteration(loopStoreRows, 64, 1024, SDRAM + 0x400000u) / 8u,
        "precharge 4 + write recovery 6 + activate 4 + 2 beats (the core waits for the FIFO)");

    print("\n| Instruction fetch, loop of 64 NOPs in 9 flash lines | Expected (cycles) | Measured (cycles) | "
          "Rule |\n"
          "|---|---|---|---|\n");
    row("ART instruction cache on", 6700, 6700, perIteration(loopFetch, 8, 64, 0), "66 instructions + P");
    FLASH_ACR = 5u | (1u << 8) | (1u << 11); // prefetch only; the instruction cache off and emptied
    row("prefetch only", 7200, 7200, perIteration(loopFetch, 8, 64, 0), "+ 5 for the branch target's line");
    FLASH_ACR = 5u | (1u << 10);
    row("no cache, no prefetch", 11200, 11200, perIteration(loopFetch, 8, 64, 0), "+ 5 for each of 9 lines");
    FLASH_ACR = 5u | (1u << 8) | (1u << 9) | (1u << 10);

    print("\n| Bus masters, per byte | Expected (cycles) | Measured (cycles) | Rule |\n|---|---|---|---|\n");
    row("DMA2D fill (R2M) into SDRAM", 100, 110, dma2d(3, 0, SDRAM + 0x200000u),
        "1 byte a cycle at most (180 MB/s)");
    row("DMA2D copy (M2M) SDRAM to SDRAM", 200, 220, dma2d(0, SDRAM + 0x400000u, SDRAM + 0x200000u),
        "read and write: 2 bytes of bus a byte");
    row("DMA2D copy (M2M) flash to SDRAM", 230, 245, dma2d(0, flash & ~0xFFFFu, SDRAM + 0x200000u),
        "1 AHB cycle a byte read + 5 waits a 16-byte line + write");
    const uint32_t idleFill = cpuFill(SDRAM + 0x200000u);
    ltdc(1);
    row("DMA2D fill, LTDC scanning", 110, 130, dma2d(3, 0, SDRAM + 0x200000u),
        "the LTDC takes 27 MB/s of 180");
    row("DMA2D copy SDRAM to SDRAM, LTDC scanning", 220, 260, dma2d(0, SDRAM + 0x400000u, SDRAM + 0x200000u),
        "the LTDC takes 27 MB/s of 180");
    const uint32_t busyFill = cpuFill(SDRAM + 0x200000u);
    ltdc(0);
    print(
        "\n| CPU fills a frame buffer (1152000 bytes) | Expected (M cycles) | Measured (M cycles) | Rule |\n"
        "|---|---|---|---|\n");
    row("word stores into SDRAM", 115, 125, (idleFill + 5000u) / 10000u, "at least 1.15 M: 180 MB/s");
    row("word stores into SDRAM, LTDC scanning", 125, 150, (busyFill + 5000u) / 10000u,
        "more: the LTDC's share");
    print(failures == 0 ? "calibration: every figure inside its range\n"
                        : "calibration: figures outside their range\n");
    semihosting::exit(failures == 0 ? 0 : 1);
}
