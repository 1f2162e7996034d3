// Declarations of every handler of the vector table, with C linkage. Firmware that defines a
// handler includes this so that its definition replaces the start-up code's weak default (a
// definition with C++ linkage would silently not). Unhandled interrupts reach a default that stops
// the firmware: an endless loop on the board; on the host the run ends, naming the interrupt.
#pragma once

#include "startup/vector_list.h"

#ifdef __cplusplus
extern "C"
{
#endif

    void Reset_Handler(void);
#define TW_DECLARE_SYSTEM_HANDLER(name, number) void name(void);
#define TW_DECLARE_DEVICE_HANDLER(line) void line##_IRQHandler(void);
    TW_SYSTEM_VECTORS(TW_DECLARE_SYSTEM_HANDLER)
    TW_DEVICE_VECTORS(TW_DECLARE_DEVICE_HANDLER)
#undef TW_DECLARE_SYSTEM_HANDLER
#undef TW_DECLARE_DEVICE_HANDLER

#ifdef __cplusplus
}
#endif
