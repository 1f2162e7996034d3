// The board configuration unit of the GUI: builds and configures the frame engine (STM32F4HAL) with
// this product's display geometry, frame-buffer layout and engine settings, and is the body of the
// one application task. GRAPHICS_Init runs in the reset context; the rest in the GUI task.
#pragma once

#include "tw/hal/HAL.hpp"

namespace tw
{
class DMA_Interface;
class LCD;
class TouchController;

// The engine-generic set-up: constructs the HAL once (first call), initialises it, registers the
// bitmap database, texts and fonts, builds the application's static memory and makes the
// application the HAL's event listener. Later calls repeat all but the construction.
template <class HALType>
HAL& tw_generic_init(DMA_Interface& dma, LCD& display, TouchController& tc, int16 width, int16 height,
                     uint16* bitmapCache, uint32 bitmapCacheSize, uint32 numberOfDynamicBitmaps);

// tw_generic_init<STM32F4HAL> followed by the frame buffers at 0xD0000000 (double buffered, with
// animation storage) and the engine settings of this firmware.
void tw_init();
} // namespace tw

void GRAPHICS_Init(void);
// Enters the frame loop on the HAL; does not return.
void GRAPHICS_MainTask(void);
// Entry of "defaultTask".
void StartDefaultTask(void const* argument);
