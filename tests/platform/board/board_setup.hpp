// The board's own set-up, by the firmware's own functions (clock tree, time base on TIM4, I2C2, SDRAM
// power-up), so that each driver call meets its model as it does in the firmware. The fixture puts the models
// and the driver's globals back to power-on before each test and keeps the diagnostics that the test
// produced.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_clocks.hpp"
#include "stm32f4xx_hal.h"

extern TIM_HandleTypeDef htim4;
extern I2C_HandleTypeDef hi2c2;
extern SDRAM_HandleTypeDef hsdram1;

namespace periph_test
{
using board_test::systemClockConfig;
// MX_I2C2_Init of the firmware; the handle must be ready afterwards.
void i2c2Init();
// The firmware's plain GPIO set-up (the port clocks), then its MX_FMC_Init.
void fmcInit();
// MX_SDRAM_InitEx of the firmware: the power-up commands and the refresh count.
void sdramPowerUp();
// The whole reset-context bring-up up to the SDRAM: HAL_Init, clocks, I2C2, FMC, SDRAM.
void bringUp();
// How far a fixture brings the board up in SetUp: HAL_Init and the clock tree, then I2C2 or the FMC.
enum class Stage
{
    Clocks,
    I2c,
    Fmc,
};
void bringUpTo(Stage stage);

// Microseconds of virtual time since a cycle count (vboard::now()), at the current core clock.
double elapsedUs(uint64_t startCycle);
// Lets virtual time pass with the core waiting for interrupts.
void runForUs(uint64_t us);
// The touch chip's reset through PD11 (RST) and PD13 (INT, at the address level intHigh while RST
// rises, then a floating input): RST low for lowUs, INT at its level setupUs before RST rises
// (whichever is longer decides), held holdUs after, then bootUs until the chip answers. The default
// times are the chip's minimums.
void touchReset(bool intHigh = false, uint64_t lowUs = 100, uint64_t setupUs = 100, uint64_t holdUs = 5000,
                uint64_t bootUs = 45000);
// Models and the driver's globals back to power-on (no interrupt of before can reach the test).
void powerOn();

class BoardTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Diagnostics since SetUp.
    std::vector<std::string> newDiagnostics() const;

private:
    size_t diagBaseline_ = 0;
};
} // namespace periph_test
