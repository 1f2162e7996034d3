// Cycle counter behind the engine's MCU-load figure, on TIM7. The timer is configured with a period
// of 0, with which its counter does not advance: getCPUCycles() reads 0 and the load figure is
// never updated, so the instrumentation is inert in this firmware (a 16-bit basic timer could not
// count the 100,000,000 cycles of a load window anyway). GUI task only.
#pragma once

#include "stm32f4xx_hal.h"
#include "tw/hal/MCUInstrumentation.hpp"

namespace tw
{
extern TIM_HandleTypeDef htim7;

class STM32F4Instrumentation : public MCUInstrumentation
{
public:
    STM32F4Instrumentation() : m_sysclkRatio(0) {}

    // TIM7 as a free base timer; the ratio of CPU clock to timer clock.
    virtual void init();
    virtual ~STM32F4Instrumentation() {}
    // The TIM7 count in CPU cycles.
    virtual uint32 getCPUCycles();
    // As the base computes it; defined here so that the instrumentation's own object carries it.
    virtual uint32 getElapsedUS(uint32 start, uint32 now, uint32 clockfrequency);

private:
    uint32 m_sysclkRatio; // CPU cycles per TIM7 count (2 with a 180 MHz HCLK and 90 MHz timers)
};
} // namespace tw
