/*
 * Counts GPIO calls in one process-wide record, indexed by signal id, that carries over from test
 * to test until resetGPIOCounts() zeroes it; get() reads false for every signal.
 */
#include "tw_test/FakeGPIO.hpp"

namespace twtest
{
GPIOCounts& gpioCounts()
{
    static GPIOCounts counts = {};
    return counts;
}

void resetGPIOCounts()
{
    gpioCounts() = GPIOCounts();
}
} // namespace twtest

namespace tw
{
void GPIO::init()
{
    twtest::gpioCounts().init++;
}

void GPIO::set(GPIO_ID id)
{
    twtest::gpioCounts().set[id]++;
}

void GPIO::clear(GPIO_ID id)
{
    twtest::gpioCounts().clear[id]++;
}

void GPIO::toggle(GPIO_ID id)
{
    twtest::gpioCounts().toggle[id]++;
}

bool GPIO::get(GPIO_ID id)
{
    (void)id;
    return false;
}
} // namespace tw
