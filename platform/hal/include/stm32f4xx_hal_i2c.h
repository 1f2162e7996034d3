// I2C master driver, polling subset: initialisation from PCLK1 and the bus speed, and blocking
// master transmit and receive with 7-bit addresses. Each transfer drives the peripheral's master
// state machine through its flags (SB, ADDR, TXE, RXNE, BTF, AF, BUSY) and gives up after Timeout
// ticks of the HAL time base. Results: HAL_OK; HAL_ERROR when the slave does not acknowledge
// (ErrorCode HAL_I2C_ERROR_AF, a STOP is sent), when another master wins the bus (ARLO) or on a bus
// error (BERR, a STOP is sent), at once; HAL_TIMEOUT when a flag does not come in time
// (ErrorCode HAL_I2C_ERROR_TIMEOUT); HAL_BUSY when the bus stays busy for 25 ms before the start
// or the handle is in use.
#pragma once

#include "stm32f4xx_hal_def.h"

#ifdef __cplusplus
extern "C"
{
#endif

    typedef struct
    {
        uint32_t ClockSpeed; // SCL frequency in Hz, up to 400 kHz
        uint32_t DutyCycle;  // fast mode: I2C_DUTYCYCLE_2 or I2C_DUTYCYCLE_16_9
        uint32_t OwnAddress1;
        uint32_t AddressingMode;  // I2C_ADDRESSINGMODE_7BIT or _10BIT
        uint32_t DualAddressMode; // I2C_DUALADDRESS_...
        uint32_t OwnAddress2;
        uint32_t GeneralCallMode; // I2C_GENERALCALL_...
        uint32_t NoStretchMode;   // I2C_NOSTRETCH_...
    } I2C_InitTypeDef;

    typedef enum
    {
        HAL_I2C_STATE_RESET = 0x00U,
        HAL_I2C_STATE_READY = 0x20U,
        HAL_I2C_STATE_BUSY = 0x24U,
        HAL_I2C_STATE_BUSY_TX = 0x21U,
        HAL_I2C_STATE_BUSY_RX = 0x22U,
        HAL_I2C_STATE_LISTEN = 0x28U,
        HAL_I2C_STATE_ABORT = 0x60U,
        HAL_I2C_STATE_TIMEOUT = 0xA0U,
        HAL_I2C_STATE_ERROR = 0xE0U
    } HAL_I2C_StateTypeDef;

    typedef enum
    {
        HAL_I2C_MODE_NONE = 0x00U,
        HAL_I2C_MODE_MASTER = 0x10U,
        HAL_I2C_MODE_SLAVE = 0x20U,
        HAL_I2C_MODE_MEM = 0x40U
    } HAL_I2C_ModeTypeDef;

#define HAL_I2C_ERROR_NONE 0x00000000U
#define HAL_I2C_ERROR_BERR 0x00000001U
#define HAL_I2C_ERROR_ARLO 0x00000002U
#define HAL_I2C_ERROR_AF 0x00000004U
#define HAL_I2C_ERROR_OVR 0x00000008U
#define HAL_I2C_ERROR_TIMEOUT 0x00000020U
#define HAL_I2C_ERROR_SIZE 0x00000040U

    typedef struct
    {
        I2C_TypeDef* Instance;
        I2C_InitTypeDef Init;
        uint8_t* pBuffPtr;
        uint16_t XferSize;
        volatile uint16_t XferCount;
        volatile uint32_t XferOptions;
        volatile uint32_t PreviousState;
        HAL_LockTypeDef Lock;
        volatile HAL_I2C_StateTypeDef State;
        volatile HAL_I2C_ModeTypeDef Mode;
        volatile uint32_t ErrorCode;
        volatile uint32_t Devaddress;
        volatile uint32_t Memaddress;
        volatile uint32_t MemaddSize;
        volatile uint32_t EventCount;
    } I2C_HandleTypeDef;

#define I2C_DUTYCYCLE_2 0x00000000U
#define I2C_DUTYCYCLE_16_9 I2C_CCR_DUTY
#define I2C_ADDRESSINGMODE_7BIT 0x00004000U
#define I2C_ADDRESSINGMODE_10BIT (I2C_OAR1_ADDMODE | 0x00004000U)
#define I2C_DUALADDRESS_DISABLE 0x00000000U
#define I2C_DUALADDRESS_ENABLE I2C_OAR2_ENDUAL
#define I2C_GENERALCALL_DISABLE 0x00000000U
#define I2C_GENERALCALL_ENABLE I2C_CR1_ENGC
#define I2C_NOSTRETCH_DISABLE 0x00000000U
#define I2C_NOSTRETCH_ENABLE I2C_CR1_NOSTRETCH

// Time the bus may stay busy before a transfer gives up, ms.
#define I2C_TIMEOUT_BUSY_FLAG 25U

    HAL_StatusTypeDef HAL_I2C_Init(I2C_HandleTypeDef* hi2c);
    HAL_StatusTypeDef HAL_I2C_DeInit(I2C_HandleTypeDef* hi2c);
    void HAL_I2C_MspInit(I2C_HandleTypeDef* hi2c);
    void HAL_I2C_MspDeInit(I2C_HandleTypeDef* hi2c);
    // DevAddress is the 8-bit form: the 7-bit address shifted left by one.
    HAL_StatusTypeDef HAL_I2C_Master_Transmit(I2C_HandleTypeDef* hi2c, uint16_t DevAddress, uint8_t* pData,
                                              uint16_t Size, uint32_t Timeout);
    HAL_StatusTypeDef HAL_I2C_Master_Receive(I2C_HandleTypeDef* hi2c, uint16_t DevAddress, uint8_t* pData,
                                             uint16_t Size, uint32_t Timeout);
    HAL_I2C_StateTypeDef HAL_I2C_GetState(I2C_HandleTypeDef* hi2c);
    uint32_t HAL_I2C_GetError(I2C_HandleTypeDef* hi2c);

#ifdef __cplusplus
}
#endif
