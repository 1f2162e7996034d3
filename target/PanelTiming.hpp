// The panel's geometry and timing as the LCD controller takes them: 800 x 480, horizontal sync
// 1 clock, back porch 46, front porch 22; vertical sync 1 line, back porch 23, front porch 22. The
// controller counts each edge as an accumulated value minus one. The frame buffer is the first one
// in the external SDRAM.
#pragma once

#include <cstdint>

#include "stm32f4xx_hal.h"

namespace panel_timing
{
constexpr uint32_t kWidth = 800;
constexpr uint32_t kHeight = 480;
constexpr uint32_t kHorizontalSync = 0;
constexpr uint32_t kVerticalSync = 0;
constexpr uint32_t kAccumulatedHBP = 46;
constexpr uint32_t kAccumulatedVBP = 23;
constexpr uint32_t kAccumulatedActiveW = kAccumulatedHBP + kWidth;
constexpr uint32_t kAccumulatedActiveH = kAccumulatedVBP + kHeight;
constexpr uint32_t kTotalWidth = kAccumulatedActiveW + 22;
constexpr uint32_t kTotalHeight = kAccumulatedActiveH + 22;
constexpr uint32_t kFrameBufferStart = 0xD0000000;

// The controller's timing and signal polarities for this panel; the background colour and the layer
// are the caller's.
inline void configure(LTDC_InitTypeDef& init)
{
    init.HSPolarity = LTDC_HSPOLARITY_AL;
    init.VSPolarity = LTDC_VSPOLARITY_AL;
    init.DEPolarity = LTDC_DEPOLARITY_AL;
    init.PCPolarity = LTDC_PCPOLARITY_IPC;
    init.HorizontalSync = kHorizontalSync;
    init.VerticalSync = kVerticalSync;
    init.AccumulatedHBP = kAccumulatedHBP;
    init.AccumulatedVBP = kAccumulatedVBP;
    init.AccumulatedActiveW = kAccumulatedActiveW;
    init.AccumulatedActiveH = kAccumulatedActiveH;
    init.TotalWidth = kTotalWidth;
    init.TotalHeigh = kTotalHeight;
}
} // namespace panel_timing
