// The board's frame engine: binds tw::HAL to the LCD controller (shown frame-buffer address, current
// scan line, the line interrupt that alternates between the vertical-sync line and the porch line)
// and to the interrupt controller (LTDC and DMA2D lines). After a DMA2D transfer error it redraws
// the whole display in the next two frames, so that neither buffer keeps the area the failed blit
// left undrawn.
//
// Contexts: the overrides run in the GUI task, except getTFTFrameBuffer and setTFTFrameBuffer, which
// the LTDC line interrupt also reaches through swapFrameBuffers().
#pragma once

#include "tw/hal/HAL.hpp"

class STM32F4HAL : public tw::HAL
{
public:
    STM32F4HAL(tw::DMA_Interface& dma, tw::LCD& display, tw::TouchController& tc, tw::uint16 width,
               tw::uint16 height)
        : tw::HAL(dma, display, tc, width, height)
    {
    }

    virtual ~STM32F4HAL() {}

    // Layer 1's colour frame-buffer address.
    virtual tw::uint16* getTFTFrameBuffer() const;
    // The DMA2D and LTDC line priorities: 9.
    virtual void configureInterrupts();
    // LTDC, DMA2D and LTDC error lines, in this order.
    virtual void enableInterrupts();
    virtual void disableInterrupts();
    // Computes the sync and porch lines from the controller's timing and arms the line interrupt.
    virtual void enableLCDControllerInterrupt();
    // Line within the active area; 0 during sync and back porch.
    virtual tw::uint16 getTFTCurrentLine();
    // Writes layer 1's address with an immediate shadow reload: it applies at once.
    virtual void setTFTFrameBuffer(tw::uint16* adr);
    // The frame's end, with the whole-display redraws that follow a transfer error.
    virtual void endFrame();
};
