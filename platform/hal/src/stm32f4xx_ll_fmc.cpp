// FMC SDRAM controller, low layer.
#include "stm32f4xx_hal.h"

#include "hal_wait.h"

namespace
{
// Both banks share these fields, and the hardware takes them from the bank 1 register only.
constexpr uint32_t kSharedControl = FMC_SDCR1_SDCLK | FMC_SDCR1_RBURST | FMC_SDCR1_RPIPE;
constexpr uint32_t kBankControl =
    FMC_SDCR1_NC | FMC_SDCR1_NR | FMC_SDCR1_MWID | FMC_SDCR1_NB | FMC_SDCR1_CAS | FMC_SDCR1_WP;
// The row cycle and precharge delays are likewise shared and taken from the bank 1 timing
// register.
constexpr uint32_t kSharedTiming = FMC_SDTR1_TRC | FMC_SDTR1_TRP;
constexpr uint32_t kBankTiming =
    FMC_SDTR1_TMRD | FMC_SDTR1_TXSR | FMC_SDTR1_TRAS | FMC_SDTR1_TWR | FMC_SDTR1_TRCD;
} // namespace

extern "C"
{

    // Merges the settings into the control registers. The Init values must already sit at their
    // register positions, since they are combined without shifting or masking.
    HAL_StatusTypeDef FMC_SDRAM_Init(FMC_SDRAM_TypeDef* Device, FMC_SDRAM_InitTypeDef* Init)
    {
        const uint32_t bankBits = Init->ColumnBitsNumber | Init->RowBitsNumber | Init->MemoryDataWidth |
                                  Init->InternalBankNumber | Init->CASLatency | Init->WriteProtection;
        const uint32_t sharedBits = Init->SDClockPeriod | Init->ReadBurst | Init->ReadPipeDelay;
        if (Init->SDBank == FMC_SDRAM_BANK1)
        {
            Device->SDCR[FMC_SDRAM_BANK1] =
                (Device->SDCR[FMC_SDRAM_BANK1] & ~(kSharedControl | kBankControl)) | sharedBits | bankBits;
        }
        else
        {
            // Setting up bank 2 also writes the shared fields to the bank 1 register, leaving bank
            // 1's own fields alone. The shared values therefore apply to both banks, and the last
            // call wins.
            Device->SDCR[FMC_SDRAM_BANK1] = (Device->SDCR[FMC_SDRAM_BANK1] & ~kSharedControl) | sharedBits;
            Device->SDCR[FMC_SDRAM_BANK2] =
                (Device->SDCR[FMC_SDRAM_BANK2] & ~(kSharedControl | kBankControl)) | bankBits;
        }
        return HAL_OK;
    }

    HAL_StatusTypeDef FMC_SDRAM_Timing_Init(FMC_SDRAM_TypeDef* Device, FMC_SDRAM_TimingTypeDef* Timing,
                                            uint32_t Bank)
    {
        // Delays are given in clock cycles and stored minus one, so 7 becomes 6. Each must be 1 to
        // 16: the mask applied later covers the combined fields, so a larger value would spill
        // into its neighbour and 0 would wrap.
        const uint32_t bankBits = ((Timing->LoadToActiveDelay - 1U) << FMC_SDTR1_TMRD_Pos) |
                                  ((Timing->ExitSelfRefreshDelay - 1U) << FMC_SDTR1_TXSR_Pos) |
                                  ((Timing->SelfRefreshTime - 1U) << FMC_SDTR1_TRAS_Pos) |
                                  ((Timing->WriteRecoveryTime - 1U) << FMC_SDTR1_TWR_Pos) |
                                  ((Timing->RCDDelay - 1U) << FMC_SDTR1_TRCD_Pos);
        const uint32_t sharedBits = ((Timing->RowCycleDelay - 1U) << FMC_SDTR1_TRC_Pos) |
                                    ((Timing->RPDelay - 1U) << FMC_SDTR1_TRP_Pos);
        if (Bank == FMC_SDRAM_BANK1)
        {
            Device->SDTR[FMC_SDRAM_BANK1] = (Device->SDTR[FMC_SDRAM_BANK1] & ~(kSharedTiming | kBankTiming)) |
                                            (sharedBits & kSharedTiming) | (bankBits & kBankTiming);
        }
        else
        {
            // As with the control register, the shared delays go to bank 1 even when bank 2 is
            // being set up, and bank 1's own delays survive.
            Device->SDTR[FMC_SDRAM_BANK1] =
                (Device->SDTR[FMC_SDRAM_BANK1] & ~kSharedTiming) | (sharedBits & kSharedTiming);
            Device->SDTR[FMC_SDRAM_BANK2] =
                (Device->SDTR[FMC_SDRAM_BANK2] & ~(kSharedTiming | kBankTiming)) | (bankBits & kBankTiming);
        }
        return HAL_OK;
    }

    // Issues the command, then waits for the controller to finish. A timeout does not take the
    // command back; it has already been written.
    HAL_StatusTypeDef FMC_SDRAM_SendCommand(FMC_SDRAM_TypeDef* Device, FMC_SDRAM_CommandTypeDef* Command,
                                            uint32_t Timeout)
    {
        // Writing this register starts the command, so all fields go in with a single write. The
        // refresh count is stored minus one: 8 becomes 7.
        Device->SDCMR = (Command->CommandMode & FMC_SDCMR_MODE) |
                        (Command->CommandTarget & (FMC_SDCMR_CTB1 | FMC_SDCMR_CTB2)) |
                        (((Command->AutoRefreshNumber - 1U) << FMC_SDCMR_NRFS_Pos) & FMC_SDCMR_NRFS) |
                        ((Command->ModeRegisterDefinition << FMC_SDCMR_MRD_Pos) & FMC_SDCMR_MRD);
        const uint32_t tickstart = HAL_GetTick();
        while ((Device->SDSR & FMC_SDSR_BUSY) != 0U)
        {
            // HAL_MAX_DELAY waits without limit. A Timeout of 0 fails at the first busy reading,
            // and 5 gives up once 6 ticks have passed.
            if (Timeout != HAL_MAX_DELAY && (Timeout == 0U || (HAL_GetTick() - tickstart) > Timeout))
            {
                return HAL_TIMEOUT;
            }
            tw_hal::pollWait();
        }
        return HAL_OK;
    }

    HAL_StatusTypeDef FMC_SDRAM_ProgramRefreshRate(FMC_SDRAM_TypeDef* Device, uint32_t RefreshRate)
    {
        // Replaces only the count and keeps the other bits. The field has 13 bits, so the mask
        // would turn 8192 into 0.
        Device->SDRTR =
            (Device->SDRTR & ~FMC_SDRTR_COUNT) | ((RefreshRate << FMC_SDRTR_COUNT_Pos) & FMC_SDRTR_COUNT);
        return HAL_OK;
    }

} // extern "C"
