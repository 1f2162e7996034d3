// Board set-up for the peripheral tests: the firmware's own bring-up functions (its clock tree, pins,
// I2C2, FMC and SDRAM power-up, linked from its units) and its time base and low-level init (Core/Src),
// so that the tests configure the models with the values the firmware uses.
#include "vboard/board.hpp"
#include "vboard/core.hpp"

// After the models' headers: the device header defines LTDC, TIM4, ... as macros.
#include "HW_Init.hpp"
#include "board_setup.hpp"
#include "device/tw_host_hook.h"
#include "main.h"

// The memory controller's one-time low-level init (target/HW_Init.cpp), armed again at power-on.
extern uint32_t FMC_Initialized;

extern "C"
{
    // The firmware's interrupt unit is not linked: TIM4's vector, as it serves it.
    void TIM4_IRQHandler(void)
    {
        HAL_TIM_IRQHandler(&htim4);
    }
} // extern "C"

namespace periph_test
{
void i2c2Init()
{
    MX_I2C2_Init();
    // The firmware ignores the driver's results.
    ASSERT_EQ(hi2c2.State, HAL_I2C_STATE_READY);
    ASSERT_EQ(hi2c2.ErrorCode, HAL_I2C_ERROR_NONE);
}

void fmcInit()
{
    // The port clocks of the memory controller's pins are the plain GPIO set-up's, which comes first
    // in the firmware's start-up too.
    MX_GPIO_Init();
    MX_FMC_Init();
    ASSERT_EQ(hsdram1.State, HAL_SDRAM_STATE_READY);
}

void sdramPowerUp()
{
    MX_SDRAM_InitEx();
    EXPECT_EQ(hsdram1.State, HAL_SDRAM_STATE_READY);
}

void bringUp()
{
    ASSERT_EQ(HAL_Init(), HAL_OK);
    ASSERT_NO_FATAL_FAILURE(systemClockConfig());
    ASSERT_NO_FATAL_FAILURE(i2c2Init());
    ASSERT_NO_FATAL_FAILURE(fmcInit());
    ASSERT_NO_FATAL_FAILURE(sdramPowerUp());
}

void bringUpTo(Stage stage)
{
    ASSERT_EQ(HAL_Init(), HAL_OK);
    ASSERT_NO_FATAL_FAILURE(systemClockConfig());
    if (stage == Stage::I2c)
    {
        ASSERT_NO_FATAL_FAILURE(i2c2Init());
    }
    else if (stage == Stage::Fmc)
    {
        ASSERT_NO_FATAL_FAILURE(fmcInit());
    }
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
    FMC_Initialized = 0;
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
