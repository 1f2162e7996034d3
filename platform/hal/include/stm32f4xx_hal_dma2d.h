// DMA2D driver: the subset of the vendor's DMA2D module that the board code uses, register-level and
// the same on both substrates. A start takes the handle's lock; the interrupt handler releases it on
// transfer complete before calling XferCpltCallback, so the callback may start the next transfer.
// A transfer or configuration error leaves the handle locked and in error and calls
// XferErrorCallback; recovery is the caller's (de-init and init again).
#pragma once

#include "stm32f4xx_hal_def.h"
#include "device/dma2d.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

#define MAX_DMA2D_LAYER 2U

    typedef struct
    {
        uint32_t Mode;         // DMA2D_M2M, DMA2D_M2M_PFC, DMA2D_M2M_BLEND, DMA2D_R2M
        uint32_t ColorMode;    // DMA2D_OUTPUT_...
        uint32_t OutputOffset; // pixels skipped at the end of each output line, 0..0x3FFF
    } DMA2D_InitTypeDef;

    typedef struct
    {
        uint32_t InputOffset;    // pixels skipped at the end of each input line, 0..0x3FFF
        uint32_t InputColorMode; // DMA2D_INPUT_...
        uint32_t AlphaMode;      // DMA2D_NO_MODIF_ALPHA, DMA2D_REPLACE_ALPHA, DMA2D_COMBINE_ALPHA
        // Alpha value 0..255; for A8 and A4 input: alpha in bits 31:24 and the fixed colour (0xRRGGBB)
        // in bits 23:0.
        uint32_t InputAlpha;
    } DMA2D_LayerCfgTypeDef;

    typedef enum
    {
        HAL_DMA2D_STATE_RESET = 0x00U,
        HAL_DMA2D_STATE_READY = 0x01U,
        HAL_DMA2D_STATE_BUSY = 0x02U,
        HAL_DMA2D_STATE_TIMEOUT = 0x03U,
        HAL_DMA2D_STATE_ERROR = 0x04U,
        HAL_DMA2D_STATE_SUSPEND = 0x05U
    } HAL_DMA2D_StateTypeDef;

    typedef struct __DMA2D_HandleTypeDef
    {
        DMA2D_TypeDef* Instance;
        DMA2D_InitTypeDef Init;
        void (*XferCpltCallback)(struct __DMA2D_HandleTypeDef* hdma2d);
        void (*XferErrorCallback)(struct __DMA2D_HandleTypeDef* hdma2d);
        DMA2D_LayerCfgTypeDef LayerCfg[MAX_DMA2D_LAYER]; // index 0 background, 1 foreground
        HAL_LockTypeDef Lock;
        volatile HAL_DMA2D_StateTypeDef State;
        volatile uint32_t ErrorCode;
    } DMA2D_HandleTypeDef;

#define HAL_DMA2D_ERROR_NONE 0x00000000U
#define HAL_DMA2D_ERROR_TE 0x00000001U
#define HAL_DMA2D_ERROR_CE 0x00000002U
#define HAL_DMA2D_ERROR_CAE 0x00000004U
#define HAL_DMA2D_ERROR_TIMEOUT 0x00000020U

#define DMA2D_BACKGROUND_LAYER 0x00000000U
#define DMA2D_FOREGROUND_LAYER 0x00000001U

#define DMA2D_M2M 0x00000000U
#define DMA2D_M2M_PFC DMA2D_CR_MODE_0
#define DMA2D_M2M_BLEND DMA2D_CR_MODE_1
#define DMA2D_R2M DMA2D_CR_MODE

#define DMA2D_OUTPUT_ARGB8888 0x00000000U
#define DMA2D_OUTPUT_RGB888 0x00000001U
#define DMA2D_OUTPUT_RGB565 0x00000002U
#define DMA2D_OUTPUT_ARGB1555 0x00000003U
#define DMA2D_OUTPUT_ARGB4444 0x00000004U

#define DMA2D_INPUT_ARGB8888 0x00000000U
#define DMA2D_INPUT_RGB888 0x00000001U
#define DMA2D_INPUT_RGB565 0x00000002U
#define DMA2D_INPUT_ARGB1555 0x00000003U
#define DMA2D_INPUT_ARGB4444 0x00000004U
#define DMA2D_INPUT_L8 0x00000005U
#define DMA2D_INPUT_AL44 0x00000006U
#define DMA2D_INPUT_AL88 0x00000007U
#define DMA2D_INPUT_L4 0x00000008U
#define DMA2D_INPUT_A8 0x00000009U
#define DMA2D_INPUT_A4 0x0000000AU

#define DMA2D_NO_MODIF_ALPHA 0x00000000U
#define DMA2D_REPLACE_ALPHA 0x00000001U
#define DMA2D_COMBINE_ALPHA 0x00000002U

#define DMA2D_IT_CE DMA2D_CR_CEIE
#define DMA2D_IT_CTC DMA2D_CR_CTCIE
#define DMA2D_IT_CAE DMA2D_CR_CAEIE
#define DMA2D_IT_TW DMA2D_CR_TWIE
#define DMA2D_IT_TC DMA2D_CR_TCIE
#define DMA2D_IT_TE DMA2D_CR_TEIE

#define DMA2D_FLAG_CE DMA2D_ISR_CEIF
#define DMA2D_FLAG_CTC DMA2D_ISR_CTCIF
#define DMA2D_FLAG_CAE DMA2D_ISR_CAEIF
#define DMA2D_FLAG_TW DMA2D_ISR_TWIF
#define DMA2D_FLAG_TC DMA2D_ISR_TCIF
#define DMA2D_FLAG_TE DMA2D_ISR_TEIF

#define __HAL_DMA2D_RESET_HANDLE_STATE(__HANDLE__) ((__HANDLE__)->State = HAL_DMA2D_STATE_RESET)
#define __HAL_DMA2D_ENABLE(__HANDLE__) ((__HANDLE__)->Instance->CR |= DMA2D_CR_START)
#define __HAL_DMA2D_GET_FLAG(__HANDLE__, __FLAG__) (((__HANDLE__)->Instance->ISR & (__FLAG__)) != 0U)
#define __HAL_DMA2D_CLEAR_FLAG(__HANDLE__, __FLAG__) ((__HANDLE__)->Instance->IFCR = (__FLAG__))
#define __HAL_DMA2D_ENABLE_IT(__HANDLE__, __INTERRUPT__) ((__HANDLE__)->Instance->CR |= (__INTERRUPT__))
#define __HAL_DMA2D_DISABLE_IT(__HANDLE__, __INTERRUPT__)                                                    \
    ((__HANDLE__)->Instance->CR &= (uint32_t) ~(uint32_t)(__INTERRUPT__))
#define __HAL_DMA2D_GET_IT_SOURCE(__HANDLE__, __INTERRUPT__)                                                 \
    (((__HANDLE__)->Instance->CR & (__INTERRUPT__)) != 0U)

    // Applies Init (mode, output colour mode, output offset); the first time (state reset) it unlocks
    // the handle and calls HAL_DMA2D_MspInit.
    HAL_StatusTypeDef HAL_DMA2D_Init(DMA2D_HandleTypeDef* hdma2d);
    // Aborts a running transfer, calls HAL_DMA2D_MspDeInit and returns the handle to its reset state.
    HAL_StatusTypeDef HAL_DMA2D_DeInit(DMA2D_HandleTypeDef* hdma2d);
    void HAL_DMA2D_MspInit(DMA2D_HandleTypeDef* hdma2d);
    void HAL_DMA2D_MspDeInit(DMA2D_HandleTypeDef* hdma2d);

    // Writes layer LayerIdx (0 background, 1 foreground) from hdma2d->LayerCfg[LayerIdx].
    HAL_StatusTypeDef HAL_DMA2D_ConfigLayer(DMA2D_HandleTypeDef* hdma2d, uint32_t LayerIdx);

    // pdata: the source address, or for DMA2D_R2M the colour as 0xAARRGGBB. Width in pixels per line,
    // Height in lines. Start leaves the handle locked until HAL_DMA2D_PollForTransfer (or the interrupt
    // handler) sees the end of the transfer; Start_IT enables the transfer-complete, transfer-error and
    // configuration-error interrupts.
    HAL_StatusTypeDef HAL_DMA2D_Start(DMA2D_HandleTypeDef* hdma2d, uint32_t pdata, uint32_t DstAddress,
                                      uint32_t Width, uint32_t Height);
    HAL_StatusTypeDef HAL_DMA2D_Start_IT(DMA2D_HandleTypeDef* hdma2d, uint32_t pdata, uint32_t DstAddress,
                                         uint32_t Width, uint32_t Height);
    // As the starts, with SrcAddress1 the foreground and SrcAddress2 the background.
    HAL_StatusTypeDef HAL_DMA2D_BlendingStart(DMA2D_HandleTypeDef* hdma2d, uint32_t SrcAddress1,
                                              uint32_t SrcAddress2, uint32_t DstAddress, uint32_t Width,
                                              uint32_t Height);
    HAL_StatusTypeDef HAL_DMA2D_BlendingStart_IT(DMA2D_HandleTypeDef* hdma2d, uint32_t SrcAddress1,
                                                 uint32_t SrcAddress2, uint32_t DstAddress, uint32_t Width,
                                                 uint32_t Height);
    // Waits for the end of a transfer started without interrupts, Timeout in ticks (HAL_GetTick).
    HAL_StatusTypeDef HAL_DMA2D_PollForTransfer(DMA2D_HandleTypeDef* hdma2d, uint32_t Timeout);

    // Serves, in order: transfer error, configuration error, transfer complete.
    void HAL_DMA2D_IRQHandler(DMA2D_HandleTypeDef* hdma2d);

    HAL_DMA2D_StateTypeDef HAL_DMA2D_GetState(DMA2D_HandleTypeDef* hdma2d);
    uint32_t HAL_DMA2D_GetError(DMA2D_HandleTypeDef* hdma2d);

#ifdef __cplusplus
}
#endif
