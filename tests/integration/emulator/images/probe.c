// Small images that exercise one behaviour of the emulated core each, selected by PROBE at build
// time. They print through semihosting and end the run with SYS_EXIT_EXTENDED.
#include <stdint.h>

#define REG(a) (*(volatile uint32_t*)(a))
#define SYST_CSR REG(0xE000E010)
#define SYST_RVR REG(0xE000E014)
#define SYST_CVR REG(0xE000E018)
#define SCB_ICSR REG(0xE000ED04)
#define SCB_SHPR3 REG(0xE000ED20)
#define SCB_CPACR REG(0xE000ED88)
#define DWT_CTRL REG(0xE0001000)
#define DWT_CYCCNT REG(0xE0001004)

extern uint32_t _estack;
void Reset_Handler(void);
void SysTick_Handler(void);
void PendSV_Handler(void);
void SVC_Handler(void);
void HardFault_Handler(void);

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

static int semihost(int op, const void* arg)
{
    register int r0 __asm__("r0") = op;
    register const void* r1 __asm__("r1") = arg;
    __asm__ volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}

__attribute__((unused)) static void print(const char* s)
{
    semihost(0x04, s);
}

__attribute__((unused)) static void __attribute__((noreturn)) exitWith(uint32_t code)
{
    const uint32_t block[2] = {0x20026, code};
    semihost(0x20, block);
    for (;;)
    {
    }
}

__attribute__((noinline)) void HardFault_Handler(void)
{
    for (;;)
    {
    }
}

volatile uint32_t ticks;
volatile uint32_t svcCalls;
volatile uint32_t pendsvCalls;
volatile uint32_t counter;
volatile uint32_t gpioOdr[5];
volatile uint32_t gpioDone;

void SysTick_Handler(void)
{
    // Clobbers the caller-saved core and FPU registers: the interrupted code must not notice.
    __asm__ volatile("mov r0, #0x11\n mov r1, #0x22\n mov r2, #0x33\n mov r3, #0x44\n mov r12, #0x55\n"
                     "vmov s0, r0\n vmov s1, r1\n vmov s15, r2\n vmov s14, r3\n" ::
                         : "r0", "r1", "r2", "r3", "r12", "s0", "s1", "s14", "s15");
    ++ticks;
}

#if PROBE == 6
// Returns with an EXC_RETURN value the architecture does not define.
__attribute__((naked)) void SVC_Handler(void)
{
    __asm__ volatile("ldr lr, =0xFFFFFFF5\n bx lr\n .ltorg");
}
#else
void SVC_Handler(void)
{
    ++svcCalls;
    SCB_ICSR = 1u << 28; // PendSV: lowest priority, taken after this handler returns
}
#endif

void PendSV_Handler(void)
{
    ++pendsvCalls;
}

__attribute__((noreturn)) void Reset_Handler(void)
{
    SCB_CPACR |= 0xFu << 20;
#if PROBE == 0
    // Semihosting output and the exit status.
    print("hello from the board\n");
    const char c = '!';
    semihost(0x03, &c);
    const uint32_t write[3] = {1, (uint32_t) "written\n", 8};
    semihost(0x05, write);
    exitWith(7);
#elif PROBE == 1
    // Interrupts preempt code that keeps values in caller-saved and FPU registers; SVC and PendSV.
    SCB_SHPR3 = 0xF0u << 16; // PendSV lowest
    SYST_RVR = 999;          // every 1000 cycles: 60000 cycles of loop (SUBS 1 + taken BNE 2)
    SYST_CVR = 0;
    SYST_CSR = 7;
    DWT_CTRL = 1;
    const uint32_t c0 = DWT_CYCCNT;
    uint32_t bad = 0;
    __asm__ volatile("vmov.f32 s0, #1.0\n vmov.f32 s1, #2.0\n vmov.f32 s14, #3.0\n vmov.f32 s15, #4.0\n"
                     "mov r0, #0\n mov r1, #1\n mov r2, #2\n mov r3, #3\n mov r12, #12\n"
                     "movw r4, #20000\n"
                     "1: subs r4, #1\n bne 1b\n"
                     "cmp r0, #0\n it ne\n addne %0, #1\n cmp r1, #1\n it ne\n addne %0, #1\n"
                     "cmp r2, #2\n it ne\n addne %0, #1\n cmp r3, #3\n it ne\n addne %0, #1\n"
                     "cmp r12, #12\n it ne\n addne %0, #1\n"
                     "vmov r0, s0\n movw r1, #0\n movt r1, #0x3f80\n cmp r0, r1\n it ne\n addne %0, #1\n"
                     "vmov r0, s15\n movw r1, #0\n movt r1, #0x4080\n cmp r0, r1\n it ne\n addne %0, #1\n"
                     : "+r"(bad)
                     :
                     : "r0", "r1", "r2", "r3", "r4", "r12", "s0", "s1", "s14", "s15", "cc");
    const uint32_t cycles = DWT_CYCCNT - c0;
    SYST_CSR = 0;
    __asm__ volatile("svc 0");
    print(bad == 0 ? "registers kept\n" : "registers corrupted\n");
    print(ticks >= 55 && ticks <= 70 ? "ticks counted\n" : "wrong tick count\n");
    const char n[4] = {(char)('0' + ticks / 100 % 10), (char)('0' + ticks / 10 % 10),
                       (char)('0' + ticks % 10), 0};
    print(n);
    print(svcCalls == 1 && pendsvCalls == 1 ? "svc then pendsv\n" : "svc or pendsv missing\n");
    print(cycles >= 40000 ? "cycles counted\n" : "cycle counter stuck\n");
    exitWith(0);
#elif PROBE == 2
    __asm__ volatile(".short 0xde00"); // UDF
    exitWith(0);
#elif PROBE == 3
    (void)REG(0x60000000); // no memory there
    exitWith(0);
#elif PROBE == 4
    REG(0x08000100) = 1; // flash is not writable by a store
    exitWith(0);
#elif PROBE == 5
    HardFault_Handler(); // entering a fault handler ends the run
    exitWith(0);
#elif PROBE == 7
    // Stores next to stack pushes in one block, for a debugger's watchpoint on the counter: the
    // emulator must not execute a block twice when a watchpoint stops it.
    uint32_t sp0 = 0, sp1 = 0;
    __asm__ volatile("mov %0, sp" : "=r"(sp0));
    for (int i = 0; i < 10; ++i)
    {
        __asm__ volatile(
            "push {r4, r5}\n ldr r4, [%0]\n adds r4, #1\n str r4, [%0]\n pop {r4, r5}\n" ::"r"(&counter)
            : "r4", "r5", "memory");
    }
    __asm__ volatile("mov %0, sp" : "=r"(sp1));
    print(counter == 10 ? "counted 10\n" : "counted wrong\n");
    print(sp0 == sp1 ? "stack kept\n" : "stack moved\n");
    exitWith(0);
#elif PROBE == 8
    // WFI sleeps until the next interrupt: the core executes almost nothing while time goes on.
    SYST_RVR = 99999; // every 100,000 cycles
    SYST_CVR = 0;
    SYST_CSR = 7;
    DWT_CTRL = 1;
    const uint32_t t0 = DWT_CYCCNT;
    while (ticks < 3)
    {
        __asm__ volatile("wfi");
    }
    const uint32_t slept = DWT_CYCCNT - t0;
    SYST_CSR = 0;
    print(slept >= 250000 && slept <= 320000 ? "slept until the third tick\n" : "did not sleep as long\n");
    exitWith(0);
#elif PROBE == 9
    // A DMA2D fill and a CPU fill of the same area. Started together, the transfer writes its lines
    // one after the other: the lines it wrote before the CPU got there keep the CPU's bytes, the later
    // ones are overwritten, the race the chip has (a model that wrote everything at the end would
    // overwrite them all). Waiting for the transfer's end first leaves the CPU's fill whole.
    enum
    {
        kWidth = 100,
        kLines = 200
    };
    static uint8_t area[kWidth * kLines * 3] __attribute__((aligned(16)));
    _Static_assert(sizeof area % 16 == 0, "the CPU's fill stores 16 bytes at a time");
    REG(0x40023830) |= 1u << 23; // RCC AHB1ENR: DMA2D clock
    for (int wait = 0; wait < 2; ++wait)
    {
        REG(0x4002B008) = 0x3Fu;                   // IFCR: clear the flags
        REG(0x4002B034) = 1u;                      // OPFCCR: RGB888
        REG(0x4002B038) = 0x0000FFu;               // OCOLR: blue
        REG(0x4002B03C) = (uint32_t)area;          // OMAR
        REG(0x4002B040) = 0;                       // OOR
        REG(0x4002B044) = (kWidth << 16) | kLines; // NLR
        REG(0x4002B000) = (3u << 16) | 1u;         // CR: register to memory, START
        if (wait)
        {
            while ((REG(0x4002B004) & 2u) == 0) // ISR.TCIF
            {
            }
        }
        // The CPU's fill, 16 bytes a store from the last line backwards: much faster than the
        // transfer, it reaches the first lines after the transfer has written them.
        uint8_t* at = area + sizeof area;
        uint32_t stores = sizeof area / 16;
        __asm__ volatile("movw r1, #0x5555\n movt r1, #0x5555\n mov r2, r1\n mov r3, r1\n mov r4, r1\n"
                         "1: stmdb %0!, {r1-r4}\n subs %1, #1\n bne 1b\n"
                         : "+r"(at), "+r"(stores)
                         :
                         : "r1", "r2", "r3", "r4", "memory", "cc");
        while ((REG(0x4002B004) & 2u) == 0)
        {
        }
        unsigned overwritten = 0;
        for (int line = 0; line < kLines; ++line)
        {
            overwritten += area[line * kWidth * 3] == 0xFF ? 1u : 0u; // blue: its first byte
        }
        print(wait ? "waiting: " : "racing: ");
        print(overwritten == 0        ? "no line of the CPU's fill overwritten\n"
              : overwritten == kLines ? "every line overwritten\n"
                                      : "some lines overwritten by the transfer\n");
    }
    exitWith(0);
#elif PROBE == 10
    // Word, halfword and byte stores to GPIOG's BSRR and ODR; ODR after each one, then a spin (the
    // test reads the results from memory while the run goes on).
    REG(0x40023830) |= 1u << 6;   // RCC AHB1ENR: GPIOG clock
    REG(0x40021800) = 0x00555555; // MODER: pins 0-11 outputs
    REG(0x40021818) = 0x00F0u;    // BSRR: set pins 4-7
    gpioOdr[0] = REG(0x40021814);
    REG(0x40021814) = 0x080Fu; // ODR
    gpioOdr[1] = REG(0x40021814);
    *(volatile uint16_t*)0x4002181A = 0x0001u; // BSRR's reset half: pin 0
    gpioOdr[2] = REG(0x40021814);
    *(volatile uint8_t*)0x40021818 = 0x80u; // BSRR's lowest lane: set pin 7
    gpioOdr[3] = REG(0x40021814);
    *(volatile uint8_t*)0x4002181B = 0x08u; // BSRR's top lane: reset pin 11
    gpioOdr[4] = REG(0x40021814);
    gpioDone = 1;
    for (;;)
    {
    }
#elif PROBE == 6
    __asm__ volatile("svc 0");
    exitWith(0);
#endif
}
