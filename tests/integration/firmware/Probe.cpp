// The firmware in this process, with a probe that looks inside it while it runs (the simulator
// cannot: it only sees registers and pins). Scenario from argv[1]:
//   boot         after 800 ms: the task, the kernel, the clocks, the engine's frame buffers and
//                settings, the interrupt priority plan;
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
