// The board's run-time start-up, reached from the reset vector: the FPU is made accessible (the
// firmware is built for hard float), initialised data is copied from flash, the rest of the static
// data zeroed, the language runtime's static constructors run, then main. Main stack: the top of
// RAM (_estack), 1,024 bytes reserved by the linker script.
#include <stdint.h>

#include "startup/vectors.h"

// Symbols of the linker script.
extern uint32_t _sidata; // load address of .data in flash
extern uint32_t _sdata;
extern uint32_t _edata;
extern uint32_t _sbss;
extern uint32_t _ebss;

extern void __libc_init_array(void);
extern int main(void);

// Coprocessor access control: full access to CP10 and CP11 (the FPU).
#define TW_SCB_CPACR (*(volatile uint32_t*)0xE000ED88UL)
#define TW_CPACR_FPU_FULL (0xFUL << 20)

void Reset_Handler(void)
{
    TW_SCB_CPACR |= TW_CPACR_FPU_FULL;
    __asm volatile("dsb\n isb" ::: "memory");

    const uint32_t* src = &_sidata;
    for (uint32_t* dst = &_sdata; dst < &_edata;)
    {
        *dst++ = *src++;
    }
    for (uint32_t* dst = &_sbss; dst < &_ebss;)
    {
        *dst++ = 0;
    }

    __libc_init_array();
    (void)main();
    for (;;)
    {
    }
}
