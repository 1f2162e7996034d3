// The test build's tw::GPIO: drives nothing, counts each call per signal.
#pragma once

#include "tw/hal/GPIO.hpp"

namespace twtest
{
struct GPIOCounts
{
    int set[4];
    int clear[4];
    int toggle[4];
    int init;
};

GPIOCounts& gpioCounts();
void resetGPIOCounts();
} // namespace twtest
