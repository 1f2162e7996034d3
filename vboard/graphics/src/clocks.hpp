// What the graphics models need from the clock tree and the memory controller. Answered by the RCC
// and FMC models when they are linked (VBOARD_GRAPHICS_HAS_RCC); otherwise by a stand-in that
// reports the board's configured values (clocks on, 9 MHz pixel clock, SDRAM ready).
#pragma once

#include <cstdint>

#if defined(VBOARD_GRAPHICS_HAS_RCC)
#include "vboard/rcc.hpp"
#endif

namespace vboard
{
namespace gfxclock
{
#if defined(VBOARD_GRAPHICS_HAS_RCC)
inline bool ltdcOn()
{
    return peripheralClockOn(PeriphClock::LTDC);
}
inline bool dma2dOn()
{
    return peripheralClockOn(PeriphClock::DMA2D);
}
inline uint32_t pixelClockHz()
{
    return ltdcPixelClockHz();
}
inline bool sdramUsable()
{
    return sdramReady();
}
#else
inline bool ltdcOn()
{
    return true;
}
inline bool dma2dOn()
{
    return true;
}
inline uint32_t pixelClockHz()
{
    return 9000000U;
}
inline bool sdramUsable()
{
    return true;
}
#endif
} // namespace gfxclock
} // namespace vboard
