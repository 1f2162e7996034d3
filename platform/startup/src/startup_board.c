// The board's vector table in flash (section .isr_vector, placed at 0x08000000 by the linker
// script) with weak defaults that stop in an endless loop. The reset handler belongs to the
// board's run-time start-up; until it is linked, reset also lands in the default.
#include <stdint.h>

#include "device/irqn.h"
#include "startup/vectors.h"

typedef void (*tw_vector_t)(void);

// Top of the main stack, defined by the linker script.
extern uint32_t _estack;

void Default_Handler(void);
void Default_Handler(void)
{
    for (;;)
    {
    }
}

void Reset_Handler(void) __attribute__((weak, alias("Default_Handler")));
#define TW_WEAK_SYSTEM_HANDLER(name, number) void name(void) __attribute__((weak, alias("Default_Handler")));
#define TW_WEAK_DEVICE_HANDLER(line)                                                                         \
    void line##_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
TW_SYSTEM_VECTORS(TW_WEAK_SYSTEM_HANDLER)
TW_DEVICE_VECTORS(TW_WEAK_DEVICE_HANDLER)

#define TW_SYSTEM_ENTRY(name, number) [number] = name,
#define TW_DEVICE_ENTRY(line) [16 + line##_IRQn] = line##_IRQHandler,

__attribute__((section(".isr_vector"), used)) const tw_vector_t tw_vector_table[TW_VECTOR_COUNT] = {
    [0] = (tw_vector_t)(uintptr_t)&_estack,
    [1] = Reset_Handler,
    TW_SYSTEM_VECTORS(TW_SYSTEM_ENTRY) TW_DEVICE_VECTORS(TW_DEVICE_ENTRY)};
