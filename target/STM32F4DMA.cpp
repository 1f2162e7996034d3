/*
 * Turns the GUI engine's blit operations into DMA2D transfers that run without the CPU.
 * setupDataCopy and setupDataFill each describe one operation in the shared handle hdma2d, program
 * the registers from it and start the transfer, then return without waiting. The transfer ends in
 * an interrupt, and both the completion and the error callback report to the engine through
 * signalDMAInterrupt. initialize must run before the first blit, as it sets the peripheral and the
 * callbacks. The handle keeps its layer settings between blits, so each setup has to write the
 * fields its mode depends on.
 */
#include "STM32F4DMA.hpp"

#include "tw/hal/HAL.hpp"
#include "tw/lcd/LCD.hpp"

DMA2D_HandleTypeDef hdma2d;
// While true, getBlitCaps reports no operations. The setup methods do not look at it, so an
// operation already handed over still runs.
volatile bool disableBlitter = false;

namespace
{
// Each operation listed here must be handled by setupDataCopy or setupDataFill; an unknown one
// given to setupDataCopy would run as a plain copy.
constexpr tw::uint32 CAPABILITIES = tw::BLIT_OP_COPY | tw::BLIT_OP_FILL | tw::BLIT_OP_COPY_WITH_ALPHA |
                                    tw::BLIT_OP_FILL_WITH_ALPHA | tw::BLIT_OP_COPY_ARGB8888 |
                                    tw::BLIT_OP_COPY_ARGB8888_WITH_ALPHA | tw::BLIT_OP_COPY_A4 |
                                    tw::BLIT_OP_COPY_A8;
static_assert(CAPABILITIES == 0x1EF, "the DMA2D offers everything but transparent-key copies");

// These are status-register names, yet the mask is written to the clear register IFCR; each flag
// has the same bit position in both.
constexpr uint32_t ALL_FLAGS =
    DMA2D_ISR_TEIF | DMA2D_ISR_TCIF | DMA2D_ISR_TWIF | DMA2D_ISR_CAEIF | DMA2D_ISR_CTCIF | DMA2D_ISR_CEIF;

// Volatile because the error callback changes it in interrupt context while other code reads it.
// initialize does not reset it.
volatile tw::uint32 transferErrors = 0;

// The DMA2D's colour mode of the frame buffer (input and output codes are the same numbers).
uint32_t frameBufferColorMode()
{
    return tw::HAL::getInstance()->lcd().bitDepth() == 16 ? DMA2D_OUTPUT_RGB565 : DMA2D_OUTPUT_RGB888;
}

// A colour as the DMA2D's 0xAARRGGBB: a 24-bpp colour is used as it is; an RGB565 colour is
// expanded to 8 bits per channel.
uint32_t argbOf(tw::colortype color, tw::uint8 alpha)
{
    const uint32_t c = color.getColor32();
    const uint32_t a = static_cast<uint32_t>(alpha) << 24;
    if (tw::HAL::getInstance()->lcd().bitDepth() != 16)
    {
        // The mask keeps stray upper bits of the colour out of the alpha byte.
        return (c & 0x00FFFFFFU) | a;
    }
    // Scaling by 255/31 and 255/63 maps full intensity to exactly 255. For example, 0xFC00 with
    // alpha 0x80 has red 31, green 32 and blue 0, giving 255, 129 and 0, so the result is
    // 0x80FF8100.
    const uint32_t red = ((c >> 11) & 0x1FU) * 255U / 31U;
    const uint32_t green = ((c >> 5) & 0x3FU) * 255U / 63U;
    const uint32_t blue = (c & 0x1FU) * 255U / 31U;
    return a | (red << 16) | (green << 8) | blue;
}

uint32_t busAddress(const void* p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

void DMA2D_XferCpltCallback(DMA2D_HandleTypeDef* handle)
{
    (void)handle;
    tw::HAL::getInstance()->signalDMAInterrupt();
}

// The driver leaves the handle locked and in error and the failed operation at the head of the
// queue. Make the engine usable again (stop it if it still runs, clear its flags, release the
// handle) and retire the operation as a completion would, so the queue advances and the frame
// buffer is given back when it runs empty.
void DMA2D_XferErrorCallback(DMA2D_HandleTypeDef* handle)
{
    transferErrors = transferErrors + 1U;
    DMA2D_TypeDef* d = handle->Instance;
    // START clears once the abort has taken effect; the next operation's settings must not be
    // written before that.
    if ((static_cast<uint32_t>(d->CR) & DMA2D_CR_START) != 0U)
    {
        d->CR = static_cast<uint32_t>(d->CR) | DMA2D_CR_ABORT;
        while ((static_cast<uint32_t>(d->CR) & DMA2D_CR_START) != 0U)
        {
        }
    }
    d->CR = static_cast<uint32_t>(d->CR) & ~(DMA2D_IT_TC | DMA2D_IT_TE | DMA2D_IT_CE);
    d->IFCR = ALL_FLAGS;
    // A handle left locked would make the next start return HAL_BUSY. No transfer would then run,
    // no interrupt would follow, and the queue would stand still.
    handle->ErrorCode = HAL_DMA2D_ERROR_NONE;
    handle->State = HAL_DMA2D_STATE_READY;
    __HAL_UNLOCK(handle);
    // Must stay last: the resets above would otherwise hit an operation started from within this
    // call.
    tw::HAL::getInstance()->signalDMAInterrupt();
}
} // namespace

// Writes the output settings that HAL_DMA2D_Init would write, without its handle-state changes, so
// they can differ for each blit. Only the masked fields change, and the values come from the
// arguments, not from handle->Init.
HAL_StatusTypeDef HAL_DMA2D_SetMode(DMA2D_HandleTypeDef* handle, uint32_t mode, uint32_t color,
                                    uint32_t offset)
{
    DMA2D_TypeDef* d = handle->Instance;
    d->CR = (static_cast<uint32_t>(d->CR) & ~DMA2D_CR_MODE) | (mode & DMA2D_CR_MODE);
    d->OPFCCR = (static_cast<uint32_t>(d->OPFCCR) & ~DMA2D_OPFCCR_CM) | (color & DMA2D_OPFCCR_CM);
    d->OOR = (static_cast<uint32_t>(d->OOR) & ~DMA2D_OOR_LO) | (offset & DMA2D_OOR_LO);
    return HAL_OK;
}

// The base class is constructed before dma_queue, so it may keep the reference but must not use
// the queue yet.
STM32F4DMA::STM32F4DMA() : tw::DMA_Interface(dma_queue), dma_queue(queue_storage, QUEUE_ENTRIES) {}

STM32F4DMA::~STM32F4DMA()
{
    (void)HAL_DMA2D_DeInit(&hdma2d);
    NVIC_DisableIRQ(DMA2D_IRQn);
}

tw::BlitOperations STM32F4DMA::getBlitCaps()
{
    return static_cast<tw::BlitOperations>(disableBlitter ? 0U : CAPABILITIES);
}

void STM32F4DMA::initialize()
{
    // HAL_DMA2D_MspInit compares the instance before enabling the clock, so it is set first. Mode,
    // colour mode and output offset can wait, as each blit sets them.
    hdma2d.Instance = DMA2D;
    (void)HAL_DMA2D_Init(&hdma2d);
    hdma2d.XferCpltCallback = DMA2D_XferCpltCallback;
    hdma2d.XferErrorCallback = DMA2D_XferErrorCallback;
    NVIC_EnableIRQ(DMA2D_IRQn);
}

tw::uint32 STM32F4DMA::getTransferErrorCount()
{
    return transferErrors;
}

void STM32F4DMA::setupDataCopy(const tw::BlitOp& blitOp)
{
    const tw::uint32 op = blitOp.operation;
    const bool blendingImage = op == tw::BLIT_OP_COPY_WITH_ALPHA || op == tw::BLIT_OP_COPY_ARGB8888 ||
                               op == tw::BLIT_OP_COPY_ARGB8888_WITH_ALPHA;
    const bool blendingText = op == tw::BLIT_OP_COPY_A4 || op == tw::BLIT_OP_COPY_A8;
    const bool blending = blendingImage || blendingText;
    const uint32_t fbMode = frameBufferColorMode();

    uint32_t mode = DMA2D_M2M_BLEND;
    uint32_t foregroundMode = fbMode;
    switch (op)
    {
    case tw::BLIT_OP_COPY_ARGB8888:
    case tw::BLIT_OP_COPY_ARGB8888_WITH_ALPHA:
        foregroundMode = DMA2D_INPUT_ARGB8888;
        break;
    case tw::BLIT_OP_COPY_A4:
        foregroundMode = DMA2D_INPUT_A4;
        break;
    case tw::BLIT_OP_COPY_A8:
        foregroundMode = DMA2D_INPUT_A8;
        break;
    case tw::BLIT_OP_COPY_WITH_ALPHA:
        break;
    default:
        // A plain copy; the foreground colour mode is not used by memory-to-memory transfers.
        mode = DMA2D_M2M;
        break;
    }

    hdma2d.Init.Mode = mode;
    hdma2d.Init.ColorMode = fbMode;
    // Offsets count the pixels skipped after each line: a blit 100 pixels wide on a stride of 800
    // gives 700.
    hdma2d.Init.OutputOffset = static_cast<uint32_t>(blitOp.dstLoopStride - blitOp.nSteps);
    (void)HAL_DMA2D_SetMode(&hdma2d, hdma2d.Init.Mode, hdma2d.Init.ColorMode, hdma2d.Init.OutputOffset);

    DMA2D_LayerCfgTypeDef& foreground = hdma2d.LayerCfg[DMA2D_FOREGROUND_LAYER];
    foreground.InputColorMode = foregroundMode;
    foreground.InputOffset = static_cast<uint32_t>(blitOp.srcLoopStride - blitOp.nSteps);

    if (blending)
    {
        // Combining multiplies each pixel's own alpha by the global one. This depends on the alpha
        // value alone, whichever blending operation was requested.
        if (blitOp.alpha < 255)
        {
            foreground.AlphaMode = DMA2D_COMBINE_ALPHA;
            foreground.InputAlpha = blitOp.alpha;
        }
        else
        {
            // The alpha value is ignored in this mode and keeps what it held.
            foreground.AlphaMode = DMA2D_NO_MODIF_ALPHA;
        }
        // Has to follow the branch above, whose plain InputAlpha it replaces. With alpha 128 and
        // colour 0x123456 at 24 bpp, the field becomes 0x80123456.
        if (blendingText)
        {
            // The glyph colour in the low 24 bits, the global alpha in the top byte.
            foreground.InputAlpha = argbOf(blitOp.color, blitOp.alpha);
        }

        // The background is the destination itself, read with the offset it is written with, so
        // each result lands on the pixel it was blended from.
        DMA2D_LayerCfgTypeDef& background = hdma2d.LayerCfg[DMA2D_BACKGROUND_LAYER];
        background.InputOffset = static_cast<uint32_t>(blitOp.dstLoopStride - blitOp.nSteps);
        background.InputColorMode = fbMode;
        (void)HAL_DMA2D_ConfigLayer(&hdma2d, DMA2D_BACKGROUND_LAYER);
    }
    (void)HAL_DMA2D_ConfigLayer(&hdma2d, DMA2D_FOREGROUND_LAYER);

    if (blending)
    {
        (void)HAL_DMA2D_BlendingStart_IT(&hdma2d, busAddress(blitOp.pSrc), busAddress(blitOp.pDst),
                                         busAddress(blitOp.pDst), blitOp.nSteps, blitOp.nLoops);
    }
    else
    {
        (void)HAL_DMA2D_Start_IT(&hdma2d, busAddress(blitOp.pSrc), busAddress(blitOp.pDst), blitOp.nSteps,
                                 blitOp.nLoops);
    }
}

void STM32F4DMA::setupDataFill(const tw::BlitOp& blitOp)
{
    const uint32_t color = argbOf(blitOp.color, blitOp.alpha);
    const bool blending = blitOp.operation == tw::BLIT_OP_FILL_WITH_ALPHA;
    const uint32_t fbMode = frameBufferColorMode();

    // An opaque fill needs no source, so register-to-memory mode writes the colour directly; a
    // translucent one must read the destination back and blend.
    hdma2d.Init.Mode = blending ? DMA2D_M2M_BLEND : DMA2D_R2M;
    hdma2d.Init.ColorMode = fbMode;
    hdma2d.Init.OutputOffset = static_cast<uint32_t>(blitOp.dstLoopStride - blitOp.nSteps);
    (void)HAL_DMA2D_SetMode(&hdma2d, hdma2d.Init.Mode, hdma2d.Init.ColorMode, hdma2d.Init.OutputOffset);

    DMA2D_LayerCfgTypeDef& foreground = hdma2d.LayerCfg[DMA2D_FOREGROUND_LAYER];
    if (blending)
    {
        // The constant colour and alpha replace whatever the foreground fetches.
        foreground.AlphaMode = DMA2D_REPLACE_ALPHA;
        foreground.InputAlpha = color;
        // A8 makes the foreground colour come from the low 24 bits of InputAlpha; an RGB mode
        // would take it from memory.
        foreground.InputColorMode = DMA2D_INPUT_A8;

        DMA2D_LayerCfgTypeDef& background = hdma2d.LayerCfg[DMA2D_BACKGROUND_LAYER];
        background.InputOffset = static_cast<uint32_t>(blitOp.dstLoopStride - blitOp.nSteps);
        background.InputColorMode = fbMode;
        (void)HAL_DMA2D_ConfigLayer(&hdma2d, DMA2D_BACKGROUND_LAYER);
    }
    else
    {
        foreground.InputOffset = 0;
        foreground.InputColorMode = fbMode;
    }
    (void)HAL_DMA2D_ConfigLayer(&hdma2d, DMA2D_FOREGROUND_LAYER);

    // The blend still fetches a foreground, so pDst serves as a readable address for it. In the
    // opaque case the source argument is the colour itself, which the HAL packs into the output
    // format: green 129 becomes 32 again in RGB565.
    if (blending)
    {
        (void)HAL_DMA2D_BlendingStart_IT(&hdma2d, busAddress(blitOp.pDst), busAddress(blitOp.pDst),
                                         busAddress(blitOp.pDst), blitOp.nSteps, blitOp.nLoops);
    }
    else
    {
        (void)HAL_DMA2D_Start_IT(&hdma2d, color, busAddress(blitOp.pDst), blitOp.nSteps, blitOp.nLoops);
    }
}
