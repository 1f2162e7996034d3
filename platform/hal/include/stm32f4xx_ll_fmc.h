// FMC SDRAM controller, low layer: configuration and timing registers, command and refresh rate.
#pragma once

#include "stm32f4xx_hal_def.h"

#ifdef __cplusplus
extern "C"
{
#endif

    typedef FMC_Bank5_6_TypeDef FMC_SDRAM_TypeDef;
#define FMC_SDRAM_DEVICE FMC_Bank5_6

    typedef struct
    {
        uint32_t SDBank;             // FMC_SDRAM_BANK1 or FMC_SDRAM_BANK2
        uint32_t ColumnBitsNumber;   // FMC_SDRAM_COLUMN_BITS_NUM_x
        uint32_t RowBitsNumber;      // FMC_SDRAM_ROW_BITS_NUM_x
        uint32_t MemoryDataWidth;    // FMC_SDRAM_MEM_BUS_WIDTH_x
        uint32_t InternalBankNumber; // FMC_SDRAM_INTERN_BANKS_NUM_x
        uint32_t CASLatency;         // FMC_SDRAM_CAS_LATENCY_x
        uint32_t WriteProtection;    // FMC_SDRAM_WRITE_PROTECTION_...
        uint32_t SDClockPeriod; // FMC_SDRAM_CLOCK_PERIOD_x: SDRAM clock = HCLK / x (shared by both banks)
        uint32_t ReadBurst;     // FMC_SDRAM_RBURST_... (shared)
        uint32_t ReadPipeDelay; // FMC_SDRAM_RPIPE_DELAY_x (shared)
    } FMC_SDRAM_InitTypeDef;

    // Delays in SDRAM clock cycles, 1..16.
    typedef struct
    {
        uint32_t LoadToActiveDelay;    // TMRD
        uint32_t ExitSelfRefreshDelay; // TXSR
        uint32_t SelfRefreshTime;      // TRAS
        uint32_t RowCycleDelay;        // TRC (shared by both banks)
        uint32_t WriteRecoveryTime;    // TWR
        uint32_t RPDelay;              // TRP (shared)
        uint32_t RCDDelay;             // TRCD
    } FMC_SDRAM_TimingTypeDef;

    typedef struct
    {
        uint32_t CommandMode;            // FMC_SDRAM_CMD_...
        uint32_t CommandTarget;          // FMC_SDRAM_CMD_TARGET_...
        uint32_t AutoRefreshNumber;      // 1..16 auto-refresh cycles
        uint32_t ModeRegisterDefinition; // SDRAM mode register value for the load-mode command
    } FMC_SDRAM_CommandTypeDef;

#define FMC_SDRAM_BANK1 0x00000000U
#define FMC_SDRAM_BANK2 0x00000001U
#define FMC_SDRAM_COLUMN_BITS_NUM_8 0x00000000U
#define FMC_SDRAM_COLUMN_BITS_NUM_9 0x00000001U
#define FMC_SDRAM_COLUMN_BITS_NUM_10 0x00000002U
#define FMC_SDRAM_COLUMN_BITS_NUM_11 0x00000003U
#define FMC_SDRAM_ROW_BITS_NUM_11 0x00000000U
#define FMC_SDRAM_ROW_BITS_NUM_12 0x00000004U
#define FMC_SDRAM_ROW_BITS_NUM_13 0x00000008U
#define FMC_SDRAM_MEM_BUS_WIDTH_8 0x00000000U
#define FMC_SDRAM_MEM_BUS_WIDTH_16 0x00000010U
#define FMC_SDRAM_MEM_BUS_WIDTH_32 0x00000020U
#define FMC_SDRAM_INTERN_BANKS_NUM_2 0x00000000U
#define FMC_SDRAM_INTERN_BANKS_NUM_4 0x00000040U
#define FMC_SDRAM_CAS_LATENCY_1 0x00000080U
#define FMC_SDRAM_CAS_LATENCY_2 0x00000100U
#define FMC_SDRAM_CAS_LATENCY_3 0x00000180U
#define FMC_SDRAM_WRITE_PROTECTION_DISABLE 0x00000000U
#define FMC_SDRAM_WRITE_PROTECTION_ENABLE 0x00000200U
#define FMC_SDRAM_CLOCK_DISABLE 0x00000000U
#define FMC_SDRAM_CLOCK_PERIOD_2 0x00000800U
#define FMC_SDRAM_CLOCK_PERIOD_3 0x00000C00U
#define FMC_SDRAM_RBURST_DISABLE 0x00000000U
#define FMC_SDRAM_RBURST_ENABLE 0x00001000U
#define FMC_SDRAM_RPIPE_DELAY_0 0x00000000U
#define FMC_SDRAM_RPIPE_DELAY_1 0x00002000U
#define FMC_SDRAM_RPIPE_DELAY_2 0x00004000U

#define FMC_SDRAM_CMD_NORMAL_MODE 0x00000000U
#define FMC_SDRAM_CMD_CLK_ENABLE 0x00000001U
#define FMC_SDRAM_CMD_PALL 0x00000002U
#define FMC_SDRAM_CMD_AUTOREFRESH_MODE 0x00000003U
#define FMC_SDRAM_CMD_LOAD_MODE 0x00000004U
#define FMC_SDRAM_CMD_SELFREFRESH_MODE 0x00000005U
#define FMC_SDRAM_CMD_POWERDOWN_MODE 0x00000006U
#define FMC_SDRAM_CMD_TARGET_BANK2 FMC_SDCMR_CTB2
#define FMC_SDRAM_CMD_TARGET_BANK1 FMC_SDCMR_CTB1
#define FMC_SDRAM_CMD_TARGET_BANK1_2 (FMC_SDCMR_CTB1 | FMC_SDCMR_CTB2)

    // Bank 2's clock, burst and pipe settings and its row-cycle and precharge delays live in the bank 1
    // registers: the controller shares them between the two banks.
    HAL_StatusTypeDef FMC_SDRAM_Init(FMC_SDRAM_TypeDef* Device, FMC_SDRAM_InitTypeDef* Init);
    HAL_StatusTypeDef FMC_SDRAM_Timing_Init(FMC_SDRAM_TypeDef* Device, FMC_SDRAM_TimingTypeDef* Timing,
                                            uint32_t Bank);
    // Writes the command and waits until the controller is no longer busy (HAL_TIMEOUT after Timeout ms).
    HAL_StatusTypeDef FMC_SDRAM_SendCommand(FMC_SDRAM_TypeDef* Device, FMC_SDRAM_CommandTypeDef* Command,
                                            uint32_t Timeout);
    HAL_StatusTypeDef FMC_SDRAM_ProgramRefreshRate(FMC_SDRAM_TypeDef* Device, uint32_t RefreshRate);

#ifdef __cplusplus
}
#endif
