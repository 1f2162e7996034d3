#include "board_clocks.hpp"

#include <gtest/gtest.h>

#include "stm32f4xx_hal.h"

namespace board_test
{
void systemClockConfig()
{
    __HAL_RCC_PWR_CLK_ENABLE();
    __HAL_PWR_VOLTAGESCALING_CONFIG(PWR_REGULATOR_VOLTAGE_SCALE1);

    RCC_OscInitTypeDef osc = {};
    osc.OscillatorType = RCC_OSCILLATORTYPE_HSE;
    osc.HSEState = RCC_HSE_ON;
    osc.PLL.PLLState = RCC_PLL_ON;
    osc.PLL.PLLSource = RCC_PLLSOURCE_HSE;
    osc.PLL.PLLM = 25;
    osc.PLL.PLLN = 360;
    osc.PLL.PLLP = RCC_PLLP_DIV2;
    osc.PLL.PLLQ = 4;
    ASSERT_EQ(HAL_RCC_OscConfig(&osc), HAL_OK);
    ASSERT_EQ(HAL_PWREx_EnableOverDrive(), HAL_OK);

    RCC_ClkInitTypeDef clk = {};
    clk.ClockType = RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_PCLK1 | RCC_CLOCKTYPE_PCLK2;
    clk.SYSCLKSource = RCC_SYSCLKSOURCE_PLLCLK;
    clk.AHBCLKDivider = RCC_SYSCLK_DIV1;
    clk.APB1CLKDivider = RCC_HCLK_DIV4;
    clk.APB2CLKDivider = RCC_HCLK_DIV2;
    ASSERT_EQ(HAL_RCC_ClockConfig(&clk, FLASH_LATENCY_5), HAL_OK);

    RCC_PeriphCLKInitTypeDef periph = {};
    periph.PeriphClockSelection = RCC_PERIPHCLK_LTDC;
    periph.PLLSAI.PLLSAIN = 288;
    periph.PLLSAI.PLLSAIR = 4;
    periph.PLLSAIDivR = RCC_PLLSAIDIVR_8;
    ASSERT_EQ(HAL_RCCEx_PeriphCLKConfig(&periph), HAL_OK);
}
} // namespace board_test
