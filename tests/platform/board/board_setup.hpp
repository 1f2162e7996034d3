// The board's own set-up as its firmware does it (clock tree, time base on TIM4, I2C2 at 100 kHz,
// SDRAM power-up), with the board's values, so that each driver call meets its model as it will in
// the firmware. The fixture puts the models and the driver's globals back to power-on before each
// test and keeps the diagnostics that the test produced.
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
void i2c2Init();
void fmcInit();
void sdramPowerUp();
// The whole reset-context bring-up up to the SDRAM: HAL_Init, clocks, I2C2, FMC, SDRAM.
void bringUp();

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
