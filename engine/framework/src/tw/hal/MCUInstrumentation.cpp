/*
 * Turns cycle counter differences into rounded microseconds and adds up the cycles that pass while
 * the MCU is inactive, for the load figure.
 */
#include "tw/hal/MCUInstrumentation.hpp"

namespace tw
{
uint32 MCUInstrumentation::getElapsedUS(uint32 start, uint32 now, uint32 clockfrequency)
{
    if (clockfrequency == 0)
    {
        return 0;
    }
    return (now - start + clockfrequency / 2U) / clockfrequency;
}

void MCUInstrumentation::setMCUActive(bool active)
{
    if (active)
    {
        cc_consumed = cc_consumed + (getCPUCycles() - cc_in);
    }
    else
    {
        cc_in = getCPUCycles();
    }
}
} // namespace tw
