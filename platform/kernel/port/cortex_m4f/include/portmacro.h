// Kernel port for the STM32F429 (Cortex-M4F): PendSV context switch with lazy FPU stacking, SysTick.
#pragma once

#include "portmacro_cm4.h"

// One turn of a firmware busy-wait loop: a plain busy-wait on the board.
#define portSPIN_WAIT() ((void)0)
// One turn of the idle task: the board simply loops.
#define portIDLE_WAIT() ((void)0)

// Words of the initial exception frame of a new task (r4-r11, EXC_RETURN, r0-r3, r12, lr, pc, xPSR).
#define portINITIAL_FRAME_WORDS 17
