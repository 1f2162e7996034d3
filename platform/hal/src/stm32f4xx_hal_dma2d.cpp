// DMA2D driver (see the header for the contract).
#include "stm32f4xx_hal.h"
#include "stm32f4xx_hal_dma2d.h"

#include "hal_wait.h"

namespace
{
// Runs DMA2D transfers through a handle: initialisation programs the mode and output side, layer
// configuration the input side, and a start call the addresses and size before it sets the start
// bit. The end is then noticed either by polling or by the interrupt handler, and both report
// through State and ErrorCode. A start takes the handle's lock and returns with it still held;
// completion, a polled failure or de-initialisation releases it. Layers therefore have to be
// configured before the start.
constexpr uint32_t ALL_FLAGS =
    DMA2D_ISR_TEIF | DMA2D_ISR_TCIF | DMA2D_ISR_TWIF | DMA2D_ISR_CAEIF | DMA2D_ISR_CTCIF | DMA2D_ISR_CEIF;

// Replaces only the masked bits, and value must already be shifted into place. With mask 0xFF, a
// register holding 0x1234 and value 0x156 end as 0x1256.
void setField(tw_reg32_t& reg, uint32_t mask, uint32_t value)
{
    reg = (static_cast<uint32_t>(reg) & ~mask) | (value & mask);
}

// The register-to-memory colour in the output format; argb is 0xAARRGGBB.
uint32_t outputColor(uint32_t argb, uint32_t colorMode)
{
    const uint32_t a = (argb >> 24U) & 0xFFU;
    const uint32_t r = (argb >> 16U) & 0xFFU;
    const uint32_t g = (argb >> 8U) & 0xFFU;
    const uint32_t b = argb & 0xFFU;
    switch (colorMode)
    {
    case DMA2D_OUTPUT_ARGB8888:
        return argb;
    case DMA2D_OUTPUT_RGB888:
        return argb & 0x00FFFFFFU;
    case DMA2D_OUTPUT_RGB565:
        // Each channel keeps its top bits: 0xFFFF8040 gives 31, 32 and 8, packed as 0xFC08.
        return ((r >> 3U) << 11U) | ((g >> 2U) << 5U) | (b >> 3U);
    case DMA2D_OUTPUT_ARGB1555:
        // Alpha shrinks to one bit: 0x80 and above gives 1, 0x7F and below gives 0.
        return ((a >> 7U) << 15U) | ((r >> 3U) << 10U) | ((g >> 3U) << 5U) | (b >> 3U);
    default: // ARGB4444
        return ((a >> 4U) << 12U) | ((r >> 4U) << 8U) | ((g >> 4U) << 4U) | (b >> 4U);
    }
}

// Output address, size and, by mode, the source address or the register-to-memory colour.
void setConfig(DMA2D_HandleTypeDef* hdma2d, uint32_t pdata, uint32_t dstAddress, uint32_t width,
               uint32_t height)
{
    DMA2D_TypeDef* d = hdma2d->Instance;
    // Pixels per line go in the upper field, the number of lines in the lower. Values too large
    // for a field are cut by the mask, not rejected.
    d->NLR = ((width << DMA2D_NLR_PL_Pos) & DMA2D_NLR_PL) | (height & DMA2D_NLR_NL);
    d->OMAR = dstAddress;
    if (hdma2d->Init.Mode == DMA2D_R2M)
    {
        // In this mode nothing is read from memory, so pdata is a colour and not an address.
        d->OCOLR = outputColor(pdata, hdma2d->Init.ColorMode);
    }
    else
    {
        d->FGMAR = pdata;
    }
}

// Claims the handle, programs the transfer (a blend also reads the background from bgAddress) and
// starts it.
HAL_StatusTypeDef startTransfer(DMA2D_HandleTypeDef* hdma2d, const uint32_t* bgAddress, uint32_t pdata,
                                uint32_t dstAddress, uint32_t width, uint32_t height, bool withInterrupts)
{
    // The macro returns HAL_BUSY from this function when the handle is already locked, so the
    // registers of a running transfer stay untouched.
    __HAL_LOCK(hdma2d);
    hdma2d->State = HAL_DMA2D_STATE_BUSY;
    // The address comes by pointer so that "no background" differs from a background at address 0.
    if (bgAddress != nullptr)
    {
        hdma2d->Instance->BGMAR = *bgAddress;
    }
    setConfig(hdma2d, pdata, dstAddress, width, height);
    if (withInterrupts)
    {
        // The enable bits are set ahead of the start bit, so the transfer begins with its
        // interrupts armed.
        __HAL_DMA2D_ENABLE_IT(hdma2d, DMA2D_IT_TC | DMA2D_IT_TE | DMA2D_IT_CE);
    }
    // This goes last because the engine works from the addresses, size and colours programmed
    // above.
    __HAL_DMA2D_ENABLE(hdma2d);
    return HAL_OK;
}

// An enabled error interrupt: it is switched off, its flag cleared and the error reported. The
// handle stays locked: nothing may start on a handle in error until it is initialised again.
void raiseError(DMA2D_HandleTypeDef* hdma2d, uint32_t flags, uint32_t enabled, uint32_t flag, uint32_t it,
                uint32_t error)
{
    // Both the flag and its enable bit are needed; a flag whose interrupt is off stays set for
    // HAL_DMA2D_PollForTransfer to find.
    if ((flags & flag) == 0U || (enabled & it) == 0U)
    {
        return;
    }
    __HAL_DMA2D_DISABLE_IT(hdma2d, it);
    __HAL_DMA2D_CLEAR_FLAG(hdma2d, flag);
    // ORed, because one interrupt can report both error kinds. The callback then runs twice, the
    // second time with both bits set.
    hdma2d->ErrorCode |= error;
    hdma2d->State = HAL_DMA2D_STATE_ERROR;
    if (hdma2d->XferErrorCallback != nullptr)
    {
        hdma2d->XferErrorCallback(hdma2d);
    }
}
} // namespace

extern "C"
{

    HAL_StatusTypeDef HAL_DMA2D_Init(DMA2D_HandleTypeDef* hdma2d)
    {
        if (hdma2d == nullptr)
        {
            return HAL_ERROR;
        }
        if (hdma2d->State == HAL_DMA2D_STATE_RESET)
        {
            hdma2d->Lock = HAL_UNLOCKED;
            // The board hook runs before the first register access, as it is the place to switch
            // on the peripheral clock; without the clock the writes below would be lost.
            HAL_DMA2D_MspInit(hdma2d);
        }
        hdma2d->State = HAL_DMA2D_STATE_BUSY;
        DMA2D_TypeDef* d = hdma2d->Instance;
        setField(d->CR, DMA2D_CR_MODE, hdma2d->Init.Mode);
        setField(d->OPFCCR, DMA2D_OPFCCR_CM, hdma2d->Init.ColorMode);
        setField(d->OOR, DMA2D_OOR_LO, hdma2d->Init.OutputOffset);
        hdma2d->ErrorCode = HAL_DMA2D_ERROR_NONE;
        hdma2d->State = HAL_DMA2D_STATE_READY;
        return HAL_OK;
    }

    HAL_StatusTypeDef HAL_DMA2D_DeInit(DMA2D_HandleTypeDef* hdma2d)
    {
        if (hdma2d == nullptr)
        {
            return HAL_ERROR;
        }
        // Registers are only touched when an init has run, that is while the clock is known to be on.
        if (hdma2d->State != HAL_DMA2D_STATE_RESET)
        {
            DMA2D_TypeDef* d = hdma2d->Instance;
            if ((static_cast<uint32_t>(d->CR) & DMA2D_CR_START) != 0U)
            {
                d->CR = static_cast<uint32_t>(d->CR) | DMA2D_CR_ABORT;
            }
            d->CR = 0U;
            // Flags are cleared by writing 1. One left set would make the next poll take an old
            // completion for a new one.
            d->IFCR = ALL_FLAGS;
        }
        // Called after the register writes, since the hook may switch the clock off.
        HAL_DMA2D_MspDeInit(hdma2d);
        hdma2d->ErrorCode = HAL_DMA2D_ERROR_NONE;
        hdma2d->State = HAL_DMA2D_STATE_RESET;
        // Frees the lock even if a start or an error left it held.
        __HAL_UNLOCK(hdma2d);
        return HAL_OK;
    }

    // An empty default; a board's own non-weak definition replaces it at link time.
    __weak void HAL_DMA2D_MspInit(DMA2D_HandleTypeDef* hdma2d)
    {
        UNUSED(hdma2d);
    }

    __weak void HAL_DMA2D_MspDeInit(DMA2D_HandleTypeDef* hdma2d)
    {
        UNUSED(hdma2d);
    }

    HAL_StatusTypeDef HAL_DMA2D_ConfigLayer(DMA2D_HandleTypeDef* hdma2d, uint32_t LayerIdx)
    {
        if (hdma2d == nullptr || LayerIdx >= MAX_DMA2D_LAYER)
        {
            return HAL_ERROR;
        }
        __HAL_LOCK(hdma2d);
        hdma2d->State = HAL_DMA2D_STATE_BUSY;

        const DMA2D_LayerCfgTypeDef& cfg = hdma2d->LayerCfg[LayerIdx];
        // With InputAlpha 0x80FF0000 an A8 layer gets alpha 0x80 and colour 0xFF0000, while a
        // layer in a colour format takes its alpha, here 0x00, from the low byte.
        const bool alphaOnly = cfg.InputColorMode == DMA2D_INPUT_A8 || cfg.InputColorMode == DMA2D_INPUT_A4;
        // A8/A4 carry the fixed colour in the low 24 bits of InputAlpha and the alpha in its top byte.
        const uint32_t alpha = alphaOnly ? (cfg.InputAlpha >> 24U) : (cfg.InputAlpha & 0xFFU);
        const uint32_t pfccr = ((cfg.InputColorMode << DMA2D_FGPFCCR_CM_Pos) & DMA2D_FGPFCCR_CM) |
                               ((cfg.AlphaMode << DMA2D_FGPFCCR_AM_Pos) & DMA2D_FGPFCCR_AM) |
                               (alpha << DMA2D_FGPFCCR_ALPHA_Pos);
        // The foreground masks and positions also serve the background register below, which has
        // the same layout.
        const uint32_t pfccrMask = DMA2D_FGPFCCR_CM | DMA2D_FGPFCCR_AM | DMA2D_FGPFCCR_ALPHA;

        DMA2D_TypeDef* d = hdma2d->Instance;
        if (LayerIdx == DMA2D_BACKGROUND_LAYER)
        {
            setField(d->BGPFCCR, pfccrMask, pfccr);
            setField(d->BGOR, DMA2D_BGOR_LO, cfg.InputOffset);
            if (alphaOnly)
            {
                // Written for A8 and A4 only, whose pixels carry no colour; other formats leave
                // the register as it was.
                d->BGCOLR = cfg.InputAlpha & 0x00FFFFFFU;
            }
        }
        else
        {
            setField(d->FGPFCCR, pfccrMask, pfccr);
            setField(d->FGOR, DMA2D_FGOR_LO, cfg.InputOffset);
            if (alphaOnly)
            {
                d->FGCOLR = cfg.InputAlpha & 0x00FFFFFFU;
            }
        }

        hdma2d->State = HAL_DMA2D_STATE_READY;
        __HAL_UNLOCK(hdma2d);
        return HAL_OK;
    }

    // Returns as soon as the transfer is started. HAL_DMA2D_PollForTransfer must follow, as it
    // releases the lock that would otherwise refuse the next start.
    HAL_StatusTypeDef HAL_DMA2D_Start(DMA2D_HandleTypeDef* hdma2d, uint32_t pdata, uint32_t DstAddress,
                                      uint32_t Width, uint32_t Height)
    {
        return startTransfer(hdma2d, nullptr, pdata, DstAddress, Width, Height, false);
    }

    // Completion arrives through HAL_DMA2D_IRQHandler, which the board's interrupt vector has to
    // call.
    HAL_StatusTypeDef HAL_DMA2D_Start_IT(DMA2D_HandleTypeDef* hdma2d, uint32_t pdata, uint32_t DstAddress,
                                         uint32_t Width, uint32_t Height)
    {
        return startTransfer(hdma2d, nullptr, pdata, DstAddress, Width, Height, true);
    }

    // SrcAddress1 is the foreground and SrcAddress2 the background. This only supplies the second
    // address; whether the layers are blended depends on Init.Mode.
    HAL_StatusTypeDef HAL_DMA2D_BlendingStart(DMA2D_HandleTypeDef* hdma2d, uint32_t SrcAddress1,
                                              uint32_t SrcAddress2, uint32_t DstAddress, uint32_t Width,
                                              uint32_t Height)
    {
        return startTransfer(hdma2d, &SrcAddress2, SrcAddress1, DstAddress, Width, Height, false);
    }

    HAL_StatusTypeDef HAL_DMA2D_BlendingStart_IT(DMA2D_HandleTypeDef* hdma2d, uint32_t SrcAddress1,
                                                 uint32_t SrcAddress2, uint32_t DstAddress, uint32_t Width,
                                                 uint32_t Height)
    {
        return startTransfer(hdma2d, &SrcAddress2, SrcAddress1, DstAddress, Width, Height, true);
    }

    HAL_StatusTypeDef HAL_DMA2D_PollForTransfer(DMA2D_HandleTypeDef* hdma2d, uint32_t Timeout)
    {
        DMA2D_TypeDef* d = hdma2d->Instance;
        const uint32_t start = HAL_GetTick();
        for (;;)
        {
            // CR before ISR: a transfer that ends between the two reads has its flag seen.
            const bool running = (static_cast<uint32_t>(d->CR) & DMA2D_CR_START) != 0U;
            const uint32_t flags = d->ISR;
            // Errors are tested before completion, because a failed transfer may have stopped too
            // and would otherwise pass as finished.
            if ((flags & (DMA2D_FLAG_TE | DMA2D_FLAG_CE)) != 0U)
            {
                if ((flags & DMA2D_FLAG_TE) != 0U)
                {
                    hdma2d->ErrorCode |= HAL_DMA2D_ERROR_TE;
                }
                if ((flags & DMA2D_FLAG_CE) != 0U)
                {
                    hdma2d->ErrorCode |= HAL_DMA2D_ERROR_CE;
                }
                d->IFCR = flags & (DMA2D_FLAG_TE | DMA2D_FLAG_CE);
                hdma2d->State = HAL_DMA2D_STATE_ERROR;
                __HAL_UNLOCK(hdma2d);
                return HAL_ERROR;
            }
            // Done when the completion flag is up, or when nothing runs any more.
            if ((flags & DMA2D_FLAG_TC) != 0U || !running)
            {
                break;
            }
            // The unsigned difference survives a tick wrap: from 0xFFFFFFF0 to 0x10 is 32 ms. The
            // time must exceed Timeout, so even 0 allows a wait until the tick moves.
            if (Timeout != HAL_MAX_DELAY && (HAL_GetTick() - start) > Timeout)
            {
                hdma2d->ErrorCode |= HAL_DMA2D_ERROR_TIMEOUT;
                hdma2d->State = HAL_DMA2D_STATE_TIMEOUT;
                __HAL_UNLOCK(hdma2d);
                return HAL_TIMEOUT;
            }
            tw_hal::pollWait();
        }
        // Cleared so that the next poll does not end at once on this transfer's flag.
        d->IFCR = DMA2D_FLAG_TC;
        hdma2d->State = HAL_DMA2D_STATE_READY;
        __HAL_UNLOCK(hdma2d);
        return HAL_OK;
    }

    void HAL_DMA2D_IRQHandler(DMA2D_HandleTypeDef* hdma2d)
    {
        // Both registers are read once, so all the checks below judge the same moment although the
        // handling itself changes them.
        const uint32_t flags = hdma2d->Instance->ISR;
        const uint32_t enabled = hdma2d->Instance->CR;

        raiseError(hdma2d, flags, enabled, DMA2D_FLAG_TE, DMA2D_IT_TE, HAL_DMA2D_ERROR_TE);
        raiseError(hdma2d, flags, enabled, DMA2D_FLAG_CE, DMA2D_IT_CE, HAL_DMA2D_ERROR_CE);
        // Unlocked before the callback so that it may start the next transfer from here.
        if ((flags & DMA2D_FLAG_TC) != 0U && (enabled & DMA2D_IT_TC) != 0U)
        {
            // Each interrupt-driven start sets this enable bit again.
            __HAL_DMA2D_DISABLE_IT(hdma2d, DMA2D_IT_TC);
            __HAL_DMA2D_CLEAR_FLAG(hdma2d, DMA2D_FLAG_TC);
            hdma2d->State = HAL_DMA2D_STATE_READY;
            __HAL_UNLOCK(hdma2d);
            if (hdma2d->XferCpltCallback != nullptr)
            {
                hdma2d->XferCpltCallback(hdma2d);
            }
        }
    }

    // Reports the driver's record, not the hardware: it stays BUSY after the transfer ends until
    // the poll or the interrupt handler has run.
    HAL_DMA2D_StateTypeDef HAL_DMA2D_GetState(DMA2D_HandleTypeDef* hdma2d)
    {
        return hdma2d->State;
    }

    // Error bits accumulate over transfers; only HAL_DMA2D_Init and HAL_DMA2D_DeInit reset them,
    // so an old error can still show after a later success.
    uint32_t HAL_DMA2D_GetError(DMA2D_HandleTypeDef* hdma2d)
    {
        return hdma2d->ErrorCode;
    }

} // extern "C"
