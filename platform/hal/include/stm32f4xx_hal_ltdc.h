// LTDC driver: the subset of the vendor's LTDC module that the board code uses, register-level and
// the same on both substrates. Init programs polarity, sync, porch, active and total registers and
// the background colour, enables the transfer-error and FIFO-underrun interrupts and switches the
// controller on; layer configuration and pitch changes take effect by an immediate shadow reload.
// The interrupt handler serves both LTDC vectors (global and error) and calls the weak callbacks.
#pragma once

#include "stm32f4xx_hal_def.h"
#include "device/ltdc.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

#define MAX_LAYER 2U

    typedef struct
    {
        uint8_t Blue;
        uint8_t Green;
        uint8_t Red;
        uint8_t Reserved;
    } LTDC_ColorTypeDef;

    typedef struct
    {
        uint32_t HSPolarity;         // LTDC_HSPOLARITY_AL or _AH
        uint32_t VSPolarity;         // LTDC_VSPOLARITY_AL or _AH
        uint32_t DEPolarity;         // LTDC_DEPOLARITY_AL or _AH
        uint32_t PCPolarity;         // LTDC_PCPOLARITY_IPC or _IIPC
        uint32_t HorizontalSync;     // sync width - 1, in pixel clocks
        uint32_t VerticalSync;       // sync height - 1, in lines
        uint32_t AccumulatedHBP;     // sync width + back porch - 1
        uint32_t AccumulatedVBP;     // sync height + back porch - 1
        uint32_t AccumulatedActiveW; // sync width + back porch + active width - 1
        uint32_t AccumulatedActiveH; // sync height + back porch + active height - 1
        uint32_t TotalWidth;         // clocks per line - 1
        uint32_t TotalHeigh;         // lines per frame - 1 (the vendor's spelling)
        LTDC_ColorTypeDef Backcolor;
    } LTDC_InitTypeDef;

    typedef struct
    {
        uint32_t WindowX0; // window in active-area pixels: first column
        uint32_t WindowX1; // one past the last column
        uint32_t WindowY0;
        uint32_t WindowY1;
        uint32_t PixelFormat; // LTDC_PIXEL_FORMAT_...
        uint32_t Alpha;       // constant alpha, 0..255
        uint32_t Alpha0;      // default colour alpha, 0..255
        uint32_t BlendingFactor1;
        uint32_t BlendingFactor2;
        uint32_t FBStartAdress; // the vendor's spelling
        uint32_t ImageWidth;    // frame-buffer line length in pixels
        uint32_t ImageHeight;   // number of lines
        LTDC_ColorTypeDef Backcolor;
    } LTDC_LayerCfgTypeDef;

    typedef enum
    {
        HAL_LTDC_STATE_RESET = 0x00U,
        HAL_LTDC_STATE_READY = 0x01U,
        HAL_LTDC_STATE_BUSY = 0x02U,
        HAL_LTDC_STATE_TIMEOUT = 0x03U,
        HAL_LTDC_STATE_ERROR = 0x04U
    } HAL_LTDC_StateTypeDef;

    typedef struct
    {
        LTDC_TypeDef* Instance;
        LTDC_InitTypeDef Init;
        LTDC_LayerCfgTypeDef LayerCfg[MAX_LAYER];
        HAL_LockTypeDef Lock;
        volatile HAL_LTDC_StateTypeDef State;
        volatile uint32_t ErrorCode;
    } LTDC_HandleTypeDef;

#define HAL_LTDC_ERROR_NONE 0x00000000U
#define HAL_LTDC_ERROR_TE 0x00000001U
#define HAL_LTDC_ERROR_FU 0x00000002U
#define HAL_LTDC_ERROR_TIMEOUT 0x00000020U
#define HAL_LTDC_ERROR_INVALID_CALLBACK 0x00000040U

#define LTDC_HSPOLARITY_AL 0x00000000U
#define LTDC_HSPOLARITY_AH LTDC_GCR_HSPOL
#define LTDC_VSPOLARITY_AL 0x00000000U
#define LTDC_VSPOLARITY_AH LTDC_GCR_VSPOL
#define LTDC_DEPOLARITY_AL 0x00000000U
#define LTDC_DEPOLARITY_AH LTDC_GCR_DEPOL
#define LTDC_PCPOLARITY_IPC 0x00000000U
#define LTDC_PCPOLARITY_IIPC LTDC_GCR_PCPOL

#define LTDC_PIXEL_FORMAT_ARGB8888 0x00000000U
#define LTDC_PIXEL_FORMAT_RGB888 0x00000001U
#define LTDC_PIXEL_FORMAT_RGB565 0x00000002U
#define LTDC_PIXEL_FORMAT_ARGB1555 0x00000003U
#define LTDC_PIXEL_FORMAT_ARGB4444 0x00000004U
#define LTDC_PIXEL_FORMAT_L8 0x00000005U
#define LTDC_PIXEL_FORMAT_AL44 0x00000006U
#define LTDC_PIXEL_FORMAT_AL88 0x00000007U

#define LTDC_BLENDING_FACTOR1_CA 0x00000400U
#define LTDC_BLENDING_FACTOR1_PAxCA 0x00000600U
#define LTDC_BLENDING_FACTOR2_CA 0x00000005U
#define LTDC_BLENDING_FACTOR2_PAxCA 0x00000007U

#define LTDC_IT_LI LTDC_IER_LIE
#define LTDC_IT_FU LTDC_IER_FUIE
#define LTDC_IT_TE LTDC_IER_TERRIE
#define LTDC_IT_RR LTDC_IER_RRIE

#define LTDC_FLAG_LI LTDC_ISR_LIF
#define LTDC_FLAG_FU LTDC_ISR_FUIF
#define LTDC_FLAG_TE LTDC_ISR_TERRIF
#define LTDC_FLAG_RR LTDC_ISR_RRIF

#define LTDC_RELOAD_IMMEDIATE LTDC_SRCR_IMR
#define LTDC_RELOAD_VERTICAL_BLANKING LTDC_SRCR_VBR

// Layer block of a handle: layer index 0 is the hardware's layer 1. uintptr_t, because on the host
// the instance is a register mirror above 4 GiB.
#define LTDC_LAYER(__HANDLE__, __LAYER__)                                                                    \
    ((LTDC_Layer_TypeDef*)((uintptr_t)((__HANDLE__)->Instance) + 0x84U + (0x80U * (uintptr_t)(__LAYER__))))

#define __HAL_LTDC_RESET_HANDLE_STATE(__HANDLE__) ((__HANDLE__)->State = HAL_LTDC_STATE_RESET)
#define __HAL_LTDC_ENABLE(__HANDLE__) ((__HANDLE__)->Instance->GCR |= LTDC_GCR_LTDCEN)
#define __HAL_LTDC_DISABLE(__HANDLE__)                                                                       \
    ((__HANDLE__)->Instance->GCR &= (uint32_t) ~(uint32_t)(LTDC_GCR_LTDCEN))
#define __HAL_LTDC_LAYER_ENABLE(__HANDLE__, __LAYER__)                                                       \
    (LTDC_LAYER((__HANDLE__), (__LAYER__))->CR |= LTDC_LxCR_LEN)
#define __HAL_LTDC_LAYER_DISABLE(__HANDLE__, __LAYER__)                                                      \
    (LTDC_LAYER((__HANDLE__), (__LAYER__))->CR &= (uint32_t) ~(uint32_t)(LTDC_LxCR_LEN))
#define __HAL_LTDC_RELOAD_IMMEDIATE_CONFIG(__HANDLE__) ((__HANDLE__)->Instance->SRCR |= LTDC_SRCR_IMR)
#define __HAL_LTDC_VERTICAL_BLANKING_RELOAD_CONFIG(__HANDLE__) ((__HANDLE__)->Instance->SRCR |= LTDC_SRCR_VBR)
#define __HAL_LTDC_RELOAD_CONFIG(__HANDLE__) __HAL_LTDC_RELOAD_IMMEDIATE_CONFIG(__HANDLE__)
#define __HAL_LTDC_GET_FLAG(__HANDLE__, __FLAG__) (((__HANDLE__)->Instance->ISR & (__FLAG__)) != 0U)
#define __HAL_LTDC_CLEAR_FLAG(__HANDLE__, __FLAG__) ((__HANDLE__)->Instance->ICR = (__FLAG__))
#define __HAL_LTDC_ENABLE_IT(__HANDLE__, __INTERRUPT__) ((__HANDLE__)->Instance->IER |= (__INTERRUPT__))
#define __HAL_LTDC_DISABLE_IT(__HANDLE__, __INTERRUPT__)                                                     \
    ((__HANDLE__)->Instance->IER &= (uint32_t) ~(uint32_t)(__INTERRUPT__))
#define __HAL_LTDC_GET_IT_SOURCE(__HANDLE__, __INTERRUPT__)                                                  \
    (((__HANDLE__)->Instance->IER & (__INTERRUPT__)) != 0U)

    HAL_StatusTypeDef HAL_LTDC_Init(LTDC_HandleTypeDef* hltdc);
    HAL_StatusTypeDef HAL_LTDC_DeInit(LTDC_HandleTypeDef* hltdc);
    void HAL_LTDC_MspInit(LTDC_HandleTypeDef* hltdc);
    void HAL_LTDC_MspDeInit(LTDC_HandleTypeDef* hltdc);

    // Programs layer LayerIdx (0 or 1) from pLayerCfg, enables it and reloads at once.
    HAL_StatusTypeDef HAL_LTDC_ConfigLayer(LTDC_HandleTypeDef* hltdc, LTDC_LayerCfgTypeDef* pLayerCfg,
                                           uint32_t LayerIdx);
    // Sets the layer's frame-buffer pitch (bytes per line = pixels x bytes per pixel of its format).
    HAL_StatusTypeDef HAL_LTDC_SetPitch(LTDC_HandleTypeDef* hltdc, uint32_t LinePitchInPixels,
                                        uint32_t LayerIdx);
    // Disables the line interrupt, writes the line position, enables the line interrupt again.
    // HAL_BUSY while the handle is locked; HAL_ERROR for a line beyond the position field.
    HAL_StatusTypeDef HAL_LTDC_ProgramLineEvent(LTDC_HandleTypeDef* hltdc, uint32_t Line);

    // Serves, in order: transfer error, FIFO underrun, line, register reload.
    void HAL_LTDC_IRQHandler(LTDC_HandleTypeDef* hltdc);
    void HAL_LTDC_ErrorCallback(LTDC_HandleTypeDef* hltdc);
    void HAL_LTDC_LineEventCallback(LTDC_HandleTypeDef* hltdc);
    void HAL_LTDC_ReloadEventCallback(LTDC_HandleTypeDef* hltdc);

    HAL_LTDC_StateTypeDef HAL_LTDC_GetState(LTDC_HandleTypeDef* hltdc);
    uint32_t HAL_LTDC_GetError(LTDC_HandleTypeDef* hltdc);

#ifdef __cplusplus
}
#endif
