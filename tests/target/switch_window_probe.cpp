// The board port's context switch against an interrupt of kernel priority that arrives while the
// switch chooses the next task. The image is linked so that the PendSV handler's call of the
// kernel's choice goes through __wrap_vTaskSwitchContext() below, which raises such an interrupt
// right there and notes BASEPRI. The switch must hold the interrupt off until it has chosen (the interrupt's
// from-interrupt call changes the very ready lists the choice reads); afterwards the interrupt
// runs, wakes the more urgent task, and both tasks go on with their registers intact. The log goes
// out through the kernel scenarios' board side; kernel_port_emu_test compares it.
#include "FreeRTOS.h"
#include "core_cm4.h"
#include "kernel_port_board.hpp"
#include "kernel_scenarios.hpp"
#include "semphr.h"
#include "task.h"

extern "C" void __real_vTaskSwitchContext(void);

namespace
{
constexpr IRQn_Type kIrq = EXTI1_IRQn;
constexpr uint32_t kIrqPriority = 6; // may call the kernel, more urgent than PendSV
constexpr int kRounds = 20;

SemaphoreHandle_t wake;
volatile bool inSwitch = false;
volatile bool armed = false;
volatile uint32_t raisedInSwitch = 0;
volatile uint32_t takenInSwitch = 0;
volatile uint32_t basepriLowest = 0xFFu;
volatile uint32_t basepriHighest = 0;
volatile uint32_t highWakes = 0;

// Eight sums live across each round's yield, in callee-saved registers: a switch that restores
// the wrong context, or half of one, changes the result.
__attribute__((noinline)) uint32_t chain(uint32_t seed, void (*between)(int))
{
    uint32_t a = seed, b = seed ^ 0x9E3779B9u, c = seed * 3u, d = seed + 7u;
    uint32_t e = seed << 3, f = seed >> 1, g = ~seed, h = seed * 0x01000193u;
    for (int i = 0; i < kRounds; ++i)
    {
        a = a * 0x01000193u + b;
        b = (b ^ c) + 0x7F4A7C15u;
        c = c * 5u + d;
        d = (d << 7 | d >> 25) ^ e;
        e = e + f * 3u;
        f = f ^ (g + 0x2545F491u);
        g = g * 9u + h;
        h = (h >> 3 | h << 29) + a;
        if (between != nullptr)
        {
            between(i);
        }
    }
    return a ^ b ^ c ^ d ^ e ^ f ^ g ^ h;
}

void yieldWithTheInterruptArmed(int)
{
    armed = true;
    taskYIELD();
}

[[noreturn]] void blockForEver()
{
    for (;;)
    {
        vTaskDelay(portMAX_DELAY);
    }
}
} // namespace

extern "C" void __wrap_vTaskSwitchContext(void)
{
    inSwitch = true;
    const uint32_t basepri = __get_BASEPRI();
    if (basepri < basepriLowest)
    {
        basepriLowest = basepri;
    }
    if (basepri > basepriHighest)
    {
        basepriHighest = basepri;
    }
    if (armed)
    {
        armed = false;
        raisedInSwitch = raisedInSwitch + 1;
        NVIC_SetPendingIRQ(kIrq);
        __DSB();
        __ISB();
    }
    __real_vTaskSwitchContext();
    inSwitch = false;
}

extern "C" void EXTI1_IRQHandler(void)
{
    if (inSwitch)
    {
        takenInSwitch = takenInSwitch + 1;
    }
    BaseType_t woken = pdFALSE;
    xSemaphoreGiveFromISR(wake, &woken);
    portYIELD_FROM_ISR(woken);
}

int main()
{
    kport::startBoard();
    NVIC_SetPriorityGrouping(3);
    NVIC_SetPriority(kIrq, kIrqPriority);
    NVIC_EnableIRQ(kIrq);
    wake = xSemaphoreCreateBinary();
    xTaskCreate(
        [](void*)
        {
            for (;;)
            {
                xSemaphoreTake(wake, portMAX_DELAY);
                highWakes = highWakes + 1;
            }
        },
        "H", 256, nullptr, 2, nullptr);
    xTaskCreate(
        [](void*)
        {
            const uint32_t reference = chain(0x1234567u, nullptr);
            const uint32_t result = chain(0x1234567u, yieldWithTheInterruptArmed);
            kport::note("BASEPRI inside the switch: lowest 0x%02X, highest 0x%02X",
                        static_cast<unsigned>(basepriLowest), static_cast<unsigned>(basepriHighest));
            kport::note("interrupts raised inside the switch: %u, taken inside it: %u",
                        static_cast<unsigned>(raisedInSwitch), static_cast<unsigned>(takenInSwitch));
            kport::note("H woken %u times, L's registers intact: %s", static_cast<unsigned>(highWakes),
                        result == reference ? "yes" : "no");
            kport::finish();
            blockForEver();
        },
        "L", 256, nullptr, 1, nullptr);
    vTaskStartScheduler();
    kport::note("scheduler did not start");
    kport::finish();
}
