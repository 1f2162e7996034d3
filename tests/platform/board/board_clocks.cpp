/*
 * Runs the firmware's clock set-up, then judges it by the hardware's status bits, not the
 * requested settings.
 */
#include "board_clocks.hpp"

#include <gtest/gtest.h>

#include "main.h"

namespace board_test
{
void systemClockConfig()
{
    SystemClock_Config();
    ASSERT_EQ(RCC->CFGR & RCC_CFGR_SWS, RCC_CFGR_SWS_PLL) << "the core does not run from the main PLL";
    ASSERT_NE(RCC->CR & RCC_CR_PLLSAIRDY, 0u) << "the PLLSAI is not locked";
}
} // namespace board_test
