// Board set-up for the peripheral tests, with the values the board's firmware uses. The time base
// (HAL_InitTick, htim4) and the low-level init of the system and of I2C2 are the firmware's own
// (Core/Src); what the firmware keeps beside main() or with the graphics bring-up is repeated here.
#include "vboard/board.hpp"
#include "vboard/core.hpp"

// After the models' headers: the device header defines LTDC, TIM4, ... as macros.
#include "board_setup.hpp"
#include "device/tw_host_hook.h"

I2C_HandleTypeDef hi2c2;
SDRAM_HandleTypeDef hsdram1;

extern "C"
{

    // The links between TIM4 and the millisecond counter (in the firmware: its main and interrupt
    // units).
    void HAL_TIM_PeriodElapsedCallback(TIM_HandleTypeDef* htim)
    {
        if (htim->Instance == TIM4)
        {
            HAL_IncTick();
        }
    }

    void TIM4_IRQHandler(void)
    {
        HAL_TIM_IRQHandler(&htim4);
    }

    // The SDRAM controller's clock; the firmware also configures its pins (target/HW_Init.cpp).
    void HAL_SDRAM_MspInit(SDRAM_HandleTypeDef* hsdram)
    {
        (void)hsdram;
        __HAL_RCC_FMC_CLK_ENABLE();
    }

} // extern "C"

namespace periph_test
{
void i2c2Init()
{
    hi2c2.Instance = I2C2;
    hi2c2.Init.ClockSpeed = 100000;
    hi2c2.Init.DutyCycle = I2C_DUTYCYCLE_2;
    hi2c2.Init.OwnAddress1 = 0;
    hi2c2.Init.AddressingMode = I2C_ADDRESSINGMODE_7BIT;
    hi2c2.Init.DualAddressMode = I2C_DUALADDRESS_DISABLE;
    hi2c2.Init.OwnAddress2 = 0;
    hi2c2.Init.GeneralCallMode = I2C_GENERALCALL_DISABLE;
    hi2c2.Init.NoStretchMode = I2C_NOSTRETCH_DISABLE;
    ASSERT_EQ(HAL_I2C_Init(&hi2c2), HAL_OK);
    ASSERT_EQ(HAL_I2CEx_ConfigAnalogFilter(&hi2c2, I2C_ANALOGFILTER_ENABLE), HAL_OK);
    ASSERT_EQ(HAL_I2CEx_ConfigDigitalFilter(&hi2c2, 0), HAL_OK);
}

void fmcInit()
{
    hsdram1.Instance = FMC_SDRAM_DEVICE;
    hsdram1.Init.SDBank = FMC_SDRAM_BANK2;
    hsdram1.Init.ColumnBitsNumber = FMC_SDRAM_COLUMN_BITS_NUM_8;
    hsdram1.Init.RowBitsNumber = FMC_SDRAM_ROW_BITS_NUM_13;
    hsdram1.Init.MemoryDataWidth = FMC_SDRAM_MEM_BUS_WIDTH_16;
    hsdram1.Init.InternalBankNumber = FMC_SDRAM_INTERN_BANKS_NUM_4;
    hsdram1.Init.CASLatency = FMC_SDRAM_CAS_LATENCY_3;
    hsdram1.Init.WriteProtection = FMC_SDRAM_WRITE_PROTECTION_DISABLE;
    hsdram1.Init.SDClockPeriod = FMC_SDRAM_CLOCK_PERIOD_2;
    hsdram1.Init.ReadBurst = FMC_SDRAM_RBURST_DISABLE;
    hsdram1.Init.ReadPipeDelay = FMC_SDRAM_RPIPE_DELAY_1;
    FMC_SDRAM_TimingTypeDef timing = {};
    timing.LoadToActiveDelay = 2;
    timing.ExitSelfRefreshDelay = 7;
    timing.SelfRefreshTime = 4;
    timing.RowCycleDelay = 5;
    timing.WriteRecoveryTime = 3;
    timing.RPDelay = 2;
    timing.RCDDelay = 2;
    ASSERT_EQ(HAL_SDRAM_Init(&hsdram1, &timing), HAL_OK);
}

void sdramPowerUp()
{
    FMC_SDRAM_CommandTypeDef command = {};
    command.CommandTarget = FMC_SDRAM_CMD_TARGET_BANK2;
    command.AutoRefreshNumber = 1;
    command.CommandMode = FMC_SDRAM_CMD_CLK_ENABLE;
    EXPECT_EQ(HAL_SDRAM_SendCommand(&hsdram1, &command, 0xFFFF), HAL_OK);
    HAL_Delay(1);
    command.CommandMode = FMC_SDRAM_CMD_PALL;
    EXPECT_EQ(HAL_SDRAM_SendCommand(&hsdram1, &command, 0xFFFF), HAL_OK);
    command.CommandMode = FMC_SDRAM_CMD_AUTOREFRESH_MODE;
    command.AutoRefreshNumber = 4;
    EXPECT_EQ(HAL_SDRAM_SendCommand(&hsdram1, &command, 0xFFFF), HAL_OK);
    command.CommandMode = FMC_SDRAM_CMD_LOAD_MODE;
    command.AutoRefreshNumber = 1;
    command.ModeRegisterDefinition = 0x230;
    EXPECT_EQ(HAL_SDRAM_SendCommand(&hsdram1, &command, 0xFFFF), HAL_OK);
    EXPECT_EQ(HAL_SDRAM_ProgramRefreshRate(&hsdram1, 1386), HAL_OK);
}

void bringUp()
{
    ASSERT_EQ(HAL_Init(), HAL_OK);
    ASSERT_NO_FATAL_FAILURE(systemClockConfig());
    ASSERT_NO_FATAL_FAILURE(i2c2Init());
    ASSERT_NO_FATAL_FAILURE(fmcInit());
    ASSERT_NO_FATAL_FAILURE(sdramPowerUp());
}

double elapsedUs(uint64_t startCycle)
{
    return static_cast<double>(vboard::now() - startCycle) * 1e6 / vboard::coreClockHz();
}

void runForUs(uint64_t us)
{
    bool done = false;
    vboard::schedule(vboard::now() + vboard::cyclesFromNs(us * 1000u), [&done] { done = true; });
    while (!done)
    {
        twhook::waitForInterrupt();
    }
}

void touchReset(bool intHigh, uint64_t lowUs, uint64_t setupUs, uint64_t holdUs, uint64_t bootUs)
{
    __HAL_RCC_GPIOD_CLK_ENABLE();
    GPIO_InitTypeDef init = {GPIO_PIN_11, GPIO_MODE_OUTPUT_PP, GPIO_PULLDOWN, GPIO_SPEED_FREQ_LOW, 0};
    HAL_GPIO_WritePin(GPIOD, GPIO_PIN_11 | GPIO_PIN_13, GPIO_PIN_RESET);
    HAL_GPIO_Init(GPIOD, &init);
    HAL_GPIO_WritePin(GPIOD, GPIO_PIN_13, intHigh ? GPIO_PIN_SET : GPIO_PIN_RESET);
    init.Pin = GPIO_PIN_13;
    HAL_GPIO_Init(GPIOD, &init);
    runForUs(lowUs > setupUs ? lowUs : setupUs);
    HAL_GPIO_WritePin(GPIOD, GPIO_PIN_11, GPIO_PIN_SET);
    runForUs(holdUs);
    init.Mode = GPIO_MODE_INPUT;
    init.Pull = GPIO_NOPULL;
    HAL_GPIO_Init(GPIOD, &init);
    runForUs(bootUs);
}

void powerOn()
{
    NVIC_DisableIRQ(TIM4_IRQn);
    NVIC_ClearPendingIRQ(TIM4_IRQn);
    vboard::board::reset();
    uwTick = 0;
    uwTickPrio = 1U << __NVIC_PRIO_BITS;
    uwTickFreq = HAL_TICK_FREQ_DEFAULT;
    SystemCoreClock = 16000000U;
    htim4 = TIM_HandleTypeDef{};
    hi2c2 = I2C_HandleTypeDef{};
    hsdram1 = SDRAM_HandleTypeDef{};
}

void BoardTest::SetUp()
{
    powerOn();
    diagBaseline_ = vboard::diagCount();
}

void BoardTest::TearDown()
{
    for (const auto& d : newDiagnostics())
    {
        std::printf("  diagnostic: %s\n", d.c_str());
    }
}

std::vector<std::string> BoardTest::newDiagnostics() const
{
    const auto& all = vboard::diagnostics();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(diagBaseline_), all.end());
}
} // namespace periph_test
