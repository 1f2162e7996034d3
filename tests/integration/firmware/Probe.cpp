// The firmware in this process, with a probe that looks inside it while it runs (the simulator
// cannot: it only sees registers and pins). Scenario from argv[1]:
//   boot         after 800 ms: the task, the kernel, the clocks, the engine's frame buffers and
//                settings, the interrupt priority plan, the pins, the SDRAM and LCD registers;
//   dma2d-error  with the third DMA2D transfer failing: the error is counted and retired, the frame
//                loop and the blit queue keep going.
// Exit status 0 when every check holds; each failed check is printed.
#include <cstdio>
#include <cstring>

// The virtual board's headers first: the device header's register macros (LTDC, DMA2D, ...) would
// otherwise clash with its names.
#include "vboard/core.hpp"
#include "vboard/graphics.hpp"

#include "cmsis_os.h"
#include "task.h"

#include "STM32F4DMA.hpp"
#include "main.h"
#include "tw/hal/HAL.hpp"

extern osThreadId defaultTaskHandle;

namespace
{
// Constant-initialised: the probe starts from .init_array, before dynamic initialisers may have run.
const char* scenario = "boot";
int failures = 0;

void check(bool ok, const char* what, unsigned long actual)
{
    std::printf("%s %s (found %lu / 0x%lX)\n", ok ? "ok  " : "FAIL", what, actual, actual);
    failures += ok ? 0 : 1;
}

unsigned long addressOf(const void* p)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p));
}

// Pin set-up as the hardware holds it (modes: 0 input, 1 output, 2 alternate; speeds: 0 low,
// 3 very high): the board's plain pins, the touch bus, the SDRAM and the LCD controller.
struct PinGroup
{
    const char* name;
    GPIO_TypeDef* port;
    uint32_t pins;
    uint32_t mode, openDrain, speed, pull, af;
};

void checkPins(const PinGroup& g)
{
    for (uint32_t n = 0; n < 16; ++n)
    {
        if ((g.pins & (1u << n)) == 0)
        {
            continue;
        }
        const uint32_t mode = (static_cast<uint32_t>(g.port->MODER) >> (2 * n)) & 3u;
        const uint32_t od = (static_cast<uint32_t>(g.port->OTYPER) >> n) & 1u;
        const uint32_t speed = (static_cast<uint32_t>(g.port->OSPEEDR) >> (2 * n)) & 3u;
        const uint32_t pull = (static_cast<uint32_t>(g.port->PUPDR) >> (2 * n)) & 3u;
        const uint32_t af = (static_cast<uint32_t>(g.port->AFR[n / 8]) >> (4 * (n % 8))) & 0xFu;
        const bool ok = mode == g.mode && pull == g.pull &&
                        (g.mode == 0 || (od == g.openDrain && speed == g.speed)) &&
                        (g.mode != 2 || af == g.af);
        char what[64];
        std::snprintf(what, sizeof what, "%s pin %u set-up", g.name, static_cast<unsigned>(n));
        check(ok, what, (mode << 16) | (od << 12) | (speed << 8) | (pull << 4) | af);
    }
}

void probePins()
{
    const uint32_t fmcF = 0xF83Fu, fmcG = 0x8137u, fmcE = 0xFF83u, fmcD = 0xC703u;
    const PinGroup groups[] = {
        {"PD4/PD7", GPIOD, (1u << 4) | (1u << 7), 1, 0, 0, 0, 0},
        {"PA0", GPIOA, 1u << 0, 0, 0, 0, 0, 0},
        {"I2C2 PH", GPIOH, (1u << 4) | (1u << 5), 2, 1, 3, 0, 4},
        {"FMC PF", GPIOF, fmcF, 2, 0, 3, 0, 12},
        {"FMC PC", GPIOC, 1u << 0, 2, 0, 3, 0, 12},
        {"FMC PG", GPIOG, fmcG, 2, 0, 3, 0, 12},
        {"FMC PE", GPIOE, fmcE, 2, 0, 3, 0, 12},
        {"FMC PH", GPIOH, (1u << 6) | (1u << 7), 2, 0, 3, 0, 12},
        {"FMC PD", GPIOD, fmcD, 2, 0, 3, 0, 12},
        {"LTDC PE", GPIOE, 0x0070u, 2, 0, 0, 0, 14},
        {"LTDC PI", GPIOI, 0x0615u, 2, 0, 0, 0, 14},
        {"LTDC PF", GPIOF, 1u << 10, 2, 0, 0, 0, 14},
        {"LTDC PH", GPIOH, 0xA10Cu, 2, 0, 0, 0, 14},
        {"LTDC PA", GPIOA, 0x1808u, 2, 0, 0, 0, 14},
        {"LTDC PB", GPIOB, 0x0003u, 2, 0, 0, 0, 9},
        {"LTDC PG", GPIOG, 0x18C0u, 2, 0, 0, 0, 14},
        {"LTDC PC", GPIOC, 1u << 7, 2, 0, 0, 0, 14},
        {"LTDC PD", GPIOD, 1u << 6, 2, 0, 0, 0, 14},
        {"LTDC PG10", GPIOG, 1u << 10, 2, 0, 0, 0, 9},
        {"LTDC PB", GPIOB, 0x0300u, 2, 0, 0, 0, 14},
    };
    for (const PinGroup& g : groups)
    {
        checkPins(g);
    }
    check((static_cast<uint32_t>(GPIOD->ODR) & 0x90u) == 0x90u, "PD4/PD7 driven high", GPIOD->ODR);
}

// The SDRAM controller and the LCD controller as the bring-up programmed them, field by field of the
// hardware's registers (timings are stored minus one; the shared fields sit in bank 1's registers).
void probeMemoryAndDisplay()
{
    const uint32_t sdcr1 = FMC_Bank5_6->SDCR[0], sdcr2 = FMC_Bank5_6->SDCR[1];
    const uint32_t sdtr1 = FMC_Bank5_6->SDTR[0], sdtr2 = FMC_Bank5_6->SDTR[1];
    // 8 column bits, 13 row bits, 16-bit bus, 4 banks, CAS 3, writable.
    check((sdcr2 & 0x3FFu) == 0x1D8u, "SDRAM bank 2 geometry and CAS latency", sdcr2);
    // SDCLK = HCLK / 2, no read burst, read pipe delay 1.
    check((sdcr1 & 0x7C00u) == 0x2800u, "SDRAM clock, burst and pipe delay", sdcr1);
    // TMRD 2, TXSR 7, TRAS 4, TWR 3, TRCD 2; TRC 5, TRP 2.
    check((sdtr2 & 0x0F0F0FFFu) == 0x01020361u, "SDRAM bank 2 timing", sdtr2);
    check((sdtr1 & 0x00F0F000u) == 0x00104000u, "SDRAM shared timing", sdtr1);
    check(((static_cast<uint32_t>(FMC_Bank5_6->SDRTR) >> 1) & 0x1FFFu) == 1386u, "SDRAM refresh count",
          FMC_Bank5_6->SDRTR);

    check((static_cast<uint32_t>(LTDC->GCR) & 0xF0000000u) == 0, "LTDC polarities", LTDC->GCR);
    check(LTDC->SSCR == 0u, "LTDC sync widths", LTDC->SSCR);
    check(LTDC->BPCR == ((46u << 16) | 23u), "LTDC back porch", LTDC->BPCR);
    check(LTDC->AWCR == ((846u << 16) | 503u), "LTDC active width", LTDC->AWCR);
    check(LTDC->TWCR == ((868u << 16) | 525u), "LTDC total width", LTDC->TWCR);
    check((static_cast<uint32_t>(LTDC->BCCR) & 0xFFFFFFu) == 0u, "LTDC background black", LTDC->BCCR);
    check(LTDC_Layer1->PFCR == 1u, "layer RGB888", LTDC_Layer1->PFCR);
    check(LTDC_Layer1->CACR == 255u, "layer constant alpha 255", LTDC_Layer1->CACR);
    check(LTDC_Layer1->DCCR == 0xFF000000u, "layer default colour black, alpha 255", LTDC_Layer1->DCCR);
    check(LTDC_Layer1->BFCR == 0x405u, "layer blending by constant alpha", LTDC_Layer1->BFCR);
    check((static_cast<uint32_t>(LTDC_Layer1->CFBLR) >> 16) == 2400u, "layer pitch 800 pixels",
          LTDC_Layer1->CFBLR);
    check(LTDC_Layer1->CFBLNR == 480u, "layer 480 lines", LTDC_Layer1->CFBLNR);
    check(LTDC_Layer1->WHPCR == ((846u << 16) | 47u), "layer window x 0 to 800", LTDC_Layer1->WHPCR);
    check(LTDC_Layer1->WVPCR == ((503u << 16) | 24u), "layer window y 0 to 480", LTDC_Layer1->WVPCR);
    check(LTDC->LIPCR == 22u || LTDC->LIPCR == 502u, "line event at the sync or the porch line", LTDC->LIPCR);
}

void probeBoot()
{
    tw::HAL* hal = tw::HAL::getInstance();
    check(hal != nullptr, "the HAL exists", hal != nullptr);
    check(xTaskGetSchedulerState() == taskSCHEDULER_RUNNING, "the scheduler runs", xTaskGetSchedulerState());
    check(xTaskGetCurrentTaskHandle() == defaultTaskHandle ||
              xTaskGetCurrentTaskHandle() == xTaskGetIdleTaskHandle(),
          "the running task is defaultTask or idle", 0);
    check(std::strcmp(pcTaskGetName(defaultTaskHandle), "defaultTask") == 0, "task name defaultTask", 0);
    check(uxTaskPriorityGet(defaultTaskHandle) == 3, "defaultTask at kernel priority 3",
          uxTaskPriorityGet(defaultTaskHandle));
    check(SystemCoreClock == 180000000u, "core clock 180 MHz", SystemCoreClock);
    check(HAL_GetTickPrio() == 0, "time base at priority 0", HAL_GetTickPrio());
    check(NVIC_GetPriority(TIM4_IRQn) == 0, "TIM4 priority 0", NVIC_GetPriority(TIM4_IRQn));
    check(NVIC_GetPriority(LTDC_IRQn) == 9, "LTDC priority 9", NVIC_GetPriority(LTDC_IRQn));
    check(NVIC_GetPriority(DMA2D_IRQn) == 9, "DMA2D priority 9", NVIC_GetPriority(DMA2D_IRQn));
    check(NVIC_GetPriority(LTDC_ER_IRQn) == 5, "LTDC error priority 5", NVIC_GetPriority(LTDC_ER_IRQn));
    check(NVIC_GetPriority(PendSV_IRQn) == 15, "PendSV priority 15", NVIC_GetPriority(PendSV_IRQn));
    check(NVIC_GetPriority(SysTick_IRQn) == 15, "SysTick priority 15", NVIC_GetPriority(SysTick_IRQn));
    if (hal == nullptr)
    {
        return;
    }
    const unsigned long shown = addressOf(hal->getTFTFrameBuffer());
    const unsigned long client = addressOf(hal->getClientFrameBuffer());
    check(shown == 0xD0000000ul || shown == 0xD0119400ul, "shown buffer is one of the two", shown);
    check(client + shown == 0xD0000000ul + 0xD0119400ul, "the draw buffer is the other one", client);
    check(addressOf(hal->getAnimationStorage()) == 0xD0232800ul, "animation storage",
          addressOf(hal->getAnimationStorage()));
    check(tw::HAL::DISPLAY_WIDTH == 800 && tw::HAL::DISPLAY_HEIGHT == 480, "display 800 x 480",
          tw::HAL::DISPLAY_WIDTH);
    check(tw::HAL::USE_DOUBLE_BUFFERING, "double buffering", tw::HAL::USE_DOUBLE_BUFFERING);
    check(hal->getTouchSampleRate() == 2, "touch sampled every second frame", hal->getTouchSampleRate());
    check(hal->getBlitCaps() == 0x1EF, "blitter capabilities 0x1EF", hal->getBlitCaps());
    check(STM32F4DMA::getTransferErrorCount() == 0, "no DMA2D errors", STM32F4DMA::getTransferErrorCount());
    probePins();
    probeMemoryAndDisplay();
}

void probeAfterError()
{
    const vboard::Dma2dStats s = vboard::dma2dStats();
    check(s.transferErrors == 1, "the DMA2D reported one transfer error", s.transferErrors);
    check(STM32F4DMA::getTransferErrorCount() == 1, "the error was counted once",
          STM32F4DMA::getTransferErrorCount());
    // The third transfer failed; every other one ran to completion and the queue drained.
    check(s.started > 3, "blits continued after the error", s.started);
    check(s.completed == s.started - 1, "all the others completed", s.completed);
    check(hdma2d.State == HAL_DMA2D_STATE_READY || hdma2d.State == HAL_DMA2D_STATE_BUSY, "handle usable",
          hdma2d.State);
    check(vboard::ltdcStats().frames > 10, "frames kept coming", vboard::ltdcStats().frames);
}

void finish()
{
    std::printf("%s: %d failed\n", scenario, failures);
    std::fflush(stdout);
    vboard::endRun(failures == 0 ? 0 : 1);
}

uint64_t at(uint64_t ms)
{
    // The clock runs at 180 MHz from the first milliseconds of start-up on.
    return ms * 180000ull;
}

void start(int argc, char** argv, char** envp)
{
    (void)envp;
    if (argc > 1)
    {
        scenario = argv[1];
    }
    vboard::installGraphics();
    if (std::strcmp(scenario, "dma2d-error") == 0)
    {
        vboard::setFault("dma2d-error=3");
        vboard::schedule(at(900),
                         []
                         {
                             probeAfterError();
                             finish();
                         });
    }
    else
    {
        vboard::schedule(at(800),
                         []
                         {
                             probeBoot();
                             finish();
                         });
    }
}

__attribute__((section(".init_array"), used)) void (*probeEntry)(int, char**, char**) = start;
} // namespace
