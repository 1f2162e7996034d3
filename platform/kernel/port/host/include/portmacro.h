// Kernel port for the virtual board: the Cortex-M4F definitions run on the virtual core, and a
// busy-wait turn lets interrupts in by waiting for the next event.
#pragma once

#include "portmacro_cm4.h"

// One turn of a firmware busy-wait loop: on the one-core host nothing else would ever run, so the
// core waits for the next event and takes the interrupts it raises.
#define portSPIN_WAIT() twhook::waitForInterrupt()
// One turn of the idle task.
#define portIDLE_WAIT() twhook::waitForInterrupt()

// Words the port places at the top of a new task's stack (the host keeps there the record of the
// task's carrier; the task itself runs on its carrier's host stack).
#define portINITIAL_FRAME_WORDS 8
