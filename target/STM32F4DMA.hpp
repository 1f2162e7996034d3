// The DMA2D blit engine of the board: owns the 96-entry blit queue, announces the operations the
// DMA2D can do (0x1EF: copies, blended copies, ARGB8888 copies, A4/A8 glyphs, opaque and blended
// fills) and programs one operation at a time with its completion interrupt enabled. Completions
// retire the operation and start the next one from inside the DMA2D interrupt (priority 9).
//
// A transfer or configuration error reported by the DMA2D is handled like a completion: the engine
// is made usable again and the failed operation is retired (its pixels are missing from that
// frame), so the queue keeps moving and the GUI task is never left waiting for the frame buffer.
#pragma once

#include "stm32f4xx_hal.h"
#include "tw/hal/DMA.hpp"

// The DMA2D driver handle; its vector is served in the board's interrupt handlers.
extern DMA2D_HandleTypeDef hdma2d;
// When true getBlitCaps() reports nothing and every renderer draws with the CPU (a debug switch).
extern volatile bool disableBlitter;

// Rewrites only the mode (CR bits 17:16), the output colour mode (OPFCCR bits 2:0) and the output
// line offset (OOR bits 13:0): cheaper than a full driver init per blit. Always HAL_OK.
HAL_StatusTypeDef HAL_DMA2D_SetMode(DMA2D_HandleTypeDef* hdma2d, uint32_t mode, uint32_t color,
                                    uint32_t offset);

class STM32F4DMA : public tw::DMA_Interface
{
public:
    static const tw::uint32 QUEUE_ENTRIES = 96;

    STM32F4DMA();
    virtual ~STM32F4DMA();

    virtual tw::BlitOperations getBlitCaps();
    // Driver init of the handle, the completion and error callbacks, the interrupt line.
    virtual void initialize();
    // DMA2D interrupt: the running operation is done (or failed); start the next.
    virtual void signalDMAInterrupt() { executeCompleted(); }

    // Transfer and configuration errors seen since start-up.
    static tw::uint32 getTransferErrorCount();

protected:
    virtual void setupDataCopy(const tw::BlitOp& blitOp);
    virtual void setupDataFill(const tw::BlitOp& blitOp);

private:
    tw::LockFreeDMA_Queue dma_queue;
    tw::BlitOp queue_storage[QUEUE_ENTRIES];
};
