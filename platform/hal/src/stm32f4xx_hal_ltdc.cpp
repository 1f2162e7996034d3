// LTDC driver (see the header for the contract).
#include "stm32f4xx_hal_ltdc.h"

namespace
{
// Drives the LTDC display controller: initialisation writes the panel timing and turns the
// controller on, then layers are given a window, a pixel format and a framebuffer. Layer set-up
// reads the back porches from BPCR, so initialisation must come first. The handle keeps a copy of
// each layer's configuration, from which a later pitch change takes the pixel size. Layer changes
// land in shadow registers and take effect through a reload request. The interrupt handler turns
// off each source it serves before calling the matching callback.
uint32_t bytesPerPixel(uint32_t pixelFormat)
{
    switch (pixelFormat)
    {
    case LTDC_PIXEL_FORMAT_ARGB8888:
        return 4U;
    case LTDC_PIXEL_FORMAT_RGB888:
        return 3U;
    case LTDC_PIXEL_FORMAT_RGB565:
    case LTDC_PIXEL_FORMAT_ARGB1555:
    case LTDC_PIXEL_FORMAT_ARGB4444:
    case LTDC_PIXEL_FORMAT_AL88:
        return 2U;
    default:
        return 1U; // L8, AL44
    }
}

// Replaces the bits under mask with one read and one write of the register. The value must already
// be shifted into place; bits of it outside the mask are dropped.
void setField(tw_reg32_t& reg, uint32_t mask, uint32_t value)
{
    reg = (static_cast<uint32_t>(reg) & ~mask) | (value & mask);
}

// Register programming of one layer; the window is given in active-area pixels and placed after the
// accumulated back porches, as the controller counts from the start of the sync pulses.
void programLayer(LTDC_HandleTypeDef* hltdc, const LTDC_LayerCfgTypeDef* cfg, uint32_t layerIdx)
{
    LTDC_Layer_TypeDef* layer = LTDC_LAYER(hltdc, layerIdx);
    // The porches are read back from the hardware, so they are the ones the controller is running
    // with.
    const uint32_t bpcr = hltdc->Instance->BPCR;
    const uint32_t ahbp = (bpcr & LTDC_BPCR_AHBP) >> LTDC_BPCR_AHBP_Pos;
    const uint32_t avbp = (bpcr & LTDC_BPCR_AVBP) >> LTDC_BPCR_AVBP_Pos;

    // X1 is exclusive while the stop position is inclusive, hence the + 1 on the start only. With
    // AHBP 42 and a window from 0 to 240 the start is 43 and the stop 282, which is 240 pixels.
    layer->WHPCR = (((cfg->WindowX0 + ahbp + 1U) << LTDC_LxWHPCR_WHSTPOS_Pos) & LTDC_LxWHPCR_WHSTPOS) |
                   (((cfg->WindowX1 + ahbp) << LTDC_LxWHPCR_WHSPPOS_Pos) & LTDC_LxWHPCR_WHSPPOS);
    layer->WVPCR = (((cfg->WindowY0 + avbp + 1U) << LTDC_LxWVPCR_WVSTPOS_Pos) & LTDC_LxWVPCR_WVSTPOS) |
                   (((cfg->WindowY1 + avbp) << LTDC_LxWVPCR_WVSPPOS_Pos) & LTDC_LxWVPCR_WVSPPOS);
    layer->PFCR = cfg->PixelFormat & LTDC_LxPFCR_PF;
    // The layer's default colour is packed as ARGB with blue in the lowest byte; Alpha0 is its
    // alpha, separate from the constant alpha of the whole layer below.
    layer->DCCR = static_cast<uint32_t>(cfg->Backcolor.Blue) |
                  (static_cast<uint32_t>(cfg->Backcolor.Green) << 8U) |
                  (static_cast<uint32_t>(cfg->Backcolor.Red) << 16U) | ((cfg->Alpha0 & 0xFFU) << 24U);
    layer->CACR = cfg->Alpha & LTDC_LxCACR_CONSTA;
    layer->BFCR = (cfg->BlendingFactor1 & LTDC_LxBFCR_BF1) | (cfg->BlendingFactor2 & LTDC_LxBFCR_BF2);
    // Only the address is handed over. The controller keeps fetching pixels from it, so the buffer
    // must outlive the layer's use.
    layer->CFBAR = cfg->FBStartAdress;

    // The pitch comes from the image width and the line length from the window, so a window may
    // show part of a wider image. For RGB565, an 800-pixel image and a 240-pixel window give a
    // pitch of 1600 and a length of 480 + 3 = 483.
    const uint32_t bpp = bytesPerPixel(cfg->PixelFormat);
    // Line length is the window's bytes plus 3, as the controller's FIFO requires.
    layer->CFBLR = (((cfg->ImageWidth * bpp) << LTDC_LxCFBLR_CFBP_Pos) & LTDC_LxCFBLR_CFBP) |
                   ((((cfg->WindowX1 - cfg->WindowX0) * bpp) + 3U) & LTDC_LxCFBLR_CFBLL);
    layer->CFBLNR = cfg->ImageHeight & LTDC_LxCFBLNR_CFBLNBR;
    // The other CR bits are kept, so enabling the layer does not disturb features set there
    // elsewhere.
    layer->CR = static_cast<uint32_t>(layer->CR) | LTDC_LxCR_LEN;
}
} // namespace

extern "C"
{

    HAL_StatusTypeDef HAL_LTDC_Init(LTDC_HandleTypeDef* hltdc)
    {
        if (hltdc == nullptr)
        {
            return HAL_ERROR;
        }
        // The board hook runs only from the reset state, and before the first register access. A
        // repeated call reprograms the timing without running it again.
        if (hltdc->State == HAL_LTDC_STATE_RESET)
        {
            hltdc->Lock = HAL_UNLOCKED;
            HAL_LTDC_MspInit(hltdc);
        }
        hltdc->State = HAL_LTDC_STATE_BUSY;

        LTDC_TypeDef* ltdc = hltdc->Instance;
        const LTDC_InitTypeDef& init = hltdc->Init;
        // The polarities share GCR with the enable bit, so only their four bits are replaced.
        setField(ltdc->GCR, LTDC_GCR_HSPOL | LTDC_GCR_VSPOL | LTDC_GCR_DEPOL | LTDC_GCR_PCPOL,
                 init.HSPolarity | init.VSPolarity | init.DEPolarity | init.PCPolarity);
        ltdc->SSCR = ((init.HorizontalSync << LTDC_SSCR_HSW_Pos) & LTDC_SSCR_HSW) |
                     (init.VerticalSync & LTDC_SSCR_VSH);
        // The accumulated values are written as given, without adjustment. The back porches stored
        // here also become the origin of every layer window.
        ltdc->BPCR = ((init.AccumulatedHBP << LTDC_BPCR_AHBP_Pos) & LTDC_BPCR_AHBP) |
                     (init.AccumulatedVBP & LTDC_BPCR_AVBP);
        ltdc->AWCR = ((init.AccumulatedActiveW << LTDC_AWCR_AAW_Pos) & LTDC_AWCR_AAW) |
                     (init.AccumulatedActiveH & LTDC_AWCR_AAH);
        ltdc->TWCR = ((init.TotalWidth << LTDC_TWCR_TOTALW_Pos) & LTDC_TWCR_TOTALW) |
                     (init.TotalHeigh & LTDC_TWCR_TOTALH);
        ltdc->BCCR = static_cast<uint32_t>(init.Backcolor.Blue) |
                     (static_cast<uint32_t>(init.Backcolor.Green) << 8U) |
                     (static_cast<uint32_t>(init.Backcolor.Red) << 16U);
        // Only the two error interrupts start enabled; the line interrupt is armed by
        // HAL_LTDC_ProgramLineEvent.
        __HAL_LTDC_ENABLE_IT(hltdc, LTDC_IT_TE | LTDC_IT_FU);
        __HAL_LTDC_ENABLE(hltdc);

        hltdc->ErrorCode = HAL_LTDC_ERROR_NONE;
        hltdc->State = HAL_LTDC_STATE_READY;
        return HAL_OK;
    }

    // Touches no register: the board calls it while the controller's clock may still be off.
    HAL_StatusTypeDef HAL_LTDC_DeInit(LTDC_HandleTypeDef* hltdc)
    {
        if (hltdc == nullptr)
        {
            return HAL_ERROR;
        }
        HAL_LTDC_MspDeInit(hltdc);
        hltdc->ErrorCode = HAL_LTDC_ERROR_NONE;
        // Back in the reset state, the next HAL_LTDC_Init runs the board hook again.
        hltdc->State = HAL_LTDC_STATE_RESET;
        __HAL_UNLOCK(hltdc);
        return HAL_OK;
    }

    // Weak default that does nothing; a strong definition elsewhere replaces it at link time.
    __weak void HAL_LTDC_MspInit(LTDC_HandleTypeDef* hltdc)
    {
        UNUSED(hltdc);
    }

    __weak void HAL_LTDC_MspDeInit(LTDC_HandleTypeDef* hltdc)
    {
        UNUSED(hltdc);
    }

    HAL_StatusTypeDef HAL_LTDC_ConfigLayer(LTDC_HandleTypeDef* hltdc, LTDC_LayerCfgTypeDef* pLayerCfg,
                                           uint32_t LayerIdx)
    {
        // The window order is checked because the unsigned X1 - X0 would wrap and give a
        // meaningless line length. Equal values pass.
        if (hltdc == nullptr || pLayerCfg == nullptr || LayerIdx >= MAX_LAYER ||
            pLayerCfg->WindowX1 < pLayerCfg->WindowX0)
        {
            return HAL_ERROR;
        }
        __HAL_LOCK(hltdc);
        hltdc->State = HAL_LTDC_STATE_BUSY;
        // HAL_LTDC_SetPitch later needs the pixel format from this copy.
        hltdc->LayerCfg[LayerIdx] = *pLayerCfg;
        programLayer(hltdc, pLayerCfg, LayerIdx);
        // Asks for an immediate reload: the shadow registers become active at once instead of at
        // the next vertical blanking.
        hltdc->Instance->SRCR = LTDC_SRCR_IMR;
        hltdc->State = HAL_LTDC_STATE_READY;
        __HAL_UNLOCK(hltdc);
        return HAL_OK;
    }

    // Changes the distance between line starts and leaves the visible line length alone. The layer
    // must have been configured before, since its stored format gives the bytes per pixel. The
    // stored ImageWidth is not updated, so another HAL_LTDC_ConfigLayer sets the pitch from its
    // own configuration again.
    HAL_StatusTypeDef HAL_LTDC_SetPitch(LTDC_HandleTypeDef* hltdc, uint32_t LinePitchInPixels,
                                        uint32_t LayerIdx)
    {
        if (hltdc == nullptr || LayerIdx >= MAX_LAYER)
        {
            return HAL_ERROR;
        }
        __HAL_LOCK(hltdc);
        hltdc->State = HAL_LTDC_STATE_BUSY;
        const uint32_t pitch = LinePitchInPixels * bytesPerPixel(hltdc->LayerCfg[LayerIdx].PixelFormat);
        setField(LTDC_LAYER(hltdc, LayerIdx)->CFBLR, LTDC_LxCFBLR_CFBP, pitch << LTDC_LxCFBLR_CFBP_Pos);
        hltdc->Instance->SRCR = LTDC_SRCR_IMR;
        hltdc->State = HAL_LTDC_STATE_READY;
        __HAL_UNLOCK(hltdc);
        return HAL_OK;
    }

    HAL_StatusTypeDef HAL_LTDC_ProgramLineEvent(LTDC_HandleTypeDef* hltdc, uint32_t Line)
    {
        if (hltdc == nullptr || Line > LTDC_LIPCR_LIPOS)
        {
            return HAL_ERROR;
        }
        __HAL_LOCK(hltdc);
        hltdc->State = HAL_LTDC_STATE_BUSY;
        // The line interrupt is off while the position changes and is armed again with the new
        // line in place.
        __HAL_LTDC_DISABLE_IT(hltdc, LTDC_IT_LI);
        hltdc->Instance->LIPCR = Line;
        __HAL_LTDC_ENABLE_IT(hltdc, LTDC_IT_LI);
        hltdc->State = HAL_LTDC_STATE_READY;
        __HAL_UNLOCK(hltdc);
        return HAL_OK;
    }

    void HAL_LTDC_IRQHandler(LTDC_HandleTypeDef* hltdc)
    {
        // Both registers are read once, so every test below works on the same snapshot. Several
        // sources can be served in one call, and two errors call the error callback twice.
        const uint32_t flags = hltdc->Instance->ISR;
        const uint32_t enabled = hltdc->Instance->IER;

        // Errors: acknowledged and their interrupt left off, so a persistent fault cannot flood the core.
        if ((flags & LTDC_FLAG_TE) != 0U && (enabled & LTDC_IT_TE) != 0U)
        {
            __HAL_LTDC_DISABLE_IT(hltdc, LTDC_IT_TE);
            __HAL_LTDC_CLEAR_FLAG(hltdc, LTDC_FLAG_TE);
            // Error bits accumulate in ErrorCode until the handle is initialised or
            // de-initialised. A line or reload event sets State back to ready but leaves them.
            hltdc->ErrorCode |= HAL_LTDC_ERROR_TE;
            hltdc->State = HAL_LTDC_STATE_ERROR;
            HAL_LTDC_ErrorCallback(hltdc);
        }
        if ((flags & LTDC_FLAG_FU) != 0U && (enabled & LTDC_IT_FU) != 0U)
        {
            __HAL_LTDC_DISABLE_IT(hltdc, LTDC_IT_FU);
            __HAL_LTDC_CLEAR_FLAG(hltdc, LTDC_FLAG_FU);
            hltdc->ErrorCode |= HAL_LTDC_ERROR_FU;
            hltdc->State = HAL_LTDC_STATE_ERROR;
            HAL_LTDC_ErrorCallback(hltdc);
        }
        // The handle is unlocked before the callback so that it may program the next line event.
        if ((flags & LTDC_FLAG_LI) != 0U && (enabled & LTDC_IT_LI) != 0U)
        {
            // A line event fires once per arming. The interrupt is turned off before the callback,
            // so a callback that calls HAL_LTDC_ProgramLineEvent leaves it enabled for the next
            // event.
            __HAL_LTDC_DISABLE_IT(hltdc, LTDC_IT_LI);
            __HAL_LTDC_CLEAR_FLAG(hltdc, LTDC_FLAG_LI);
            hltdc->State = HAL_LTDC_STATE_READY;
            __HAL_UNLOCK(hltdc);
            HAL_LTDC_LineEventCallback(hltdc);
        }
        // Also one-shot: whoever wants another reload event must enable its interrupt again.
        if ((flags & LTDC_FLAG_RR) != 0U && (enabled & LTDC_IT_RR) != 0U)
        {
            __HAL_LTDC_DISABLE_IT(hltdc, LTDC_IT_RR);
            __HAL_LTDC_CLEAR_FLAG(hltdc, LTDC_FLAG_RR);
            hltdc->State = HAL_LTDC_STATE_READY;
            __HAL_UNLOCK(hltdc);
            HAL_LTDC_ReloadEventCallback(hltdc);
        }
    }

    __weak void HAL_LTDC_ErrorCallback(LTDC_HandleTypeDef* hltdc)
    {
        UNUSED(hltdc);
    }

    // Runs inside the interrupt handler, so an override should be short.
    __weak void HAL_LTDC_LineEventCallback(LTDC_HandleTypeDef* hltdc)
    {
        UNUSED(hltdc);
    }

    __weak void HAL_LTDC_ReloadEventCallback(LTDC_HandleTypeDef* hltdc)
    {
        UNUSED(hltdc);
    }

    HAL_LTDC_StateTypeDef HAL_LTDC_GetState(LTDC_HandleTypeDef* hltdc)
    {
        return hltdc->State;
    }

    uint32_t HAL_LTDC_GetError(LTDC_HandleTypeDef* hltdc)
    {
        return hltdc->ErrorCode;
    }

} // extern "C"
