#include "STM32F4HAL.hpp"

#include "STM32F4DMA.hpp"
#include "stm32f4xx_hal.h"
#include "tw/Application.hpp"
#include "tw/hal/GPIO.hpp"
#include "tw/hal/OSWrappers.hpp"

#include "HW_Init.hpp"

// Line of the vertical-sync event (two lines before the active area) and of the porch event (the
// last active line); 0 until enableLCDControllerInterrupt() reads the timing.
tw::uint16 lcd_int_active_line = 0;
tw::uint16 lcd_int_porch_line = 0;

namespace
{
// Transfer errors already answered with redraws, and the whole-display redraws still due (one per
// frame buffer).
tw::uint32 errorsAnswered = 0;
tw::uint8 wholeRedrawsDue = 0;

void noteTransferErrors()
{
    const tw::uint32 errors = STM32F4DMA::getTransferErrorCount();
    if (errors != errorsAnswered)
    {
        errorsAnswered = errors;
        wholeRedrawsDue = 2;
    }
}
} // namespace

namespace
{
constexpr tw::uint32 LINE_FIELD = 0x7FF; // vertical values of BPCR / AWCR, bits 10:0
constexpr tw::uint32 POSITION_FIELD = 0xFFFF;
constexpr tw::uint32 GRAPHICS_PRIORITY = 9;
} // namespace

tw::uint16* STM32F4HAL::getTFTFrameBuffer() const
{
    return reinterpret_cast<tw::uint16*>(static_cast<uintptr_t>(static_cast<tw::uint32>(LTDC_Layer1->CFBAR)));
}

void STM32F4HAL::setTFTFrameBuffer(tw::uint16* adr)
{
    LTDC_Layer1->CFBAR = static_cast<tw::uint32>(reinterpret_cast<uintptr_t>(adr));
    LTDC->SRCR = LTDC_SRCR_IMR;
}

tw::uint16 STM32F4HAL::getTFTCurrentLine()
{
    const tw::uint32 curr = static_cast<tw::uint32>(LTDC->CPSR) & POSITION_FIELD;
    const tw::uint32 backPorchY = (static_cast<tw::uint32>(LTDC->BPCR) & LINE_FIELD) + 1U;
    if (curr < backPorchY)
    {
        return 0;
    }
    return static_cast<tw::uint16>(curr - backPorchY);
}

void STM32F4HAL::configureInterrupts()
{
    NVIC_SetPriority(DMA2D_IRQn, GRAPHICS_PRIORITY);
    NVIC_SetPriority(LTDC_IRQn, GRAPHICS_PRIORITY);
}

void STM32F4HAL::enableInterrupts()
{
    NVIC_EnableIRQ(LTDC_IRQn);
    NVIC_EnableIRQ(DMA2D_IRQn);
    NVIC_EnableIRQ(LTDC_ER_IRQn);
}

void STM32F4HAL::disableInterrupts()
{
    // NVIC_DisableIRQ completes each with a data and an instruction barrier.
    NVIC_DisableIRQ(LTDC_IRQn);
    NVIC_DisableIRQ(DMA2D_IRQn);
    NVIC_DisableIRQ(LTDC_ER_IRQn);
}

void STM32F4HAL::enableLCDControllerInterrupt()
{
    lcd_int_active_line = static_cast<tw::uint16>((static_cast<tw::uint32>(LTDC->BPCR) & LINE_FIELD) - 1U);
    lcd_int_porch_line = static_cast<tw::uint16>((static_cast<tw::uint32>(LTDC->AWCR) & LINE_FIELD) - 1U);
    LTDC->LIPCR = lcd_int_active_line;
    LTDC->IER = static_cast<tw::uint32>(LTDC->IER) | LTDC_IER_LIE | LTDC_IER_FUIE;
}

// LTDC line interrupt: alternates between the sync line (count the sync, wake the GUI task, show a
// finished frame) and the porch line (let held-back blits run).
void HAL_LTDC_LineEventCallback(LTDC_HandleTypeDef* handle)
{
    tw::HAL* hal = tw::HAL::getInstance();
    if (static_cast<tw::uint32>(LTDC->LIPCR) == lcd_int_active_line)
    {
        (void)HAL_LTDC_ProgramLineEvent(handle, lcd_int_porch_line);
        hal->vSync();
        tw::OSWrappers::signalVSync();
        hal->swapFrameBuffers();
        tw::GPIO::set(tw::GPIO::VSYNC_FREQ);
    }
    else
    {
        (void)HAL_LTDC_ProgramLineEvent(handle, lcd_int_active_line);
        tw::GPIO::clear(tw::GPIO::VSYNC_FREQ);
        hal->frontPorchEntered();
    }
}

// A failed blit is retired without its pixels (STM32F4DMA), and the engine redraws an area in both
// buffers only when the widgets change: without help the hole would stay on the display. Once the
// frame's blits have ended, a frame that met errors, and the one after it (the other buffer), is
// drawn whole; errors during such a redraw start the count again.
void STM32F4HAL::endFrame()
{
    flushDMA();
    noteTransferErrors();
    if (wholeRedrawsDue > 0 && isDrawing)
    {
        --wholeRedrawsDue;
        tw::Application::getInstance()->draw();
        flushDMA();
        noteTransferErrors();
    }
    tw::HAL::endFrame();
}
