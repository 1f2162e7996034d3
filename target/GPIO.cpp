// The engine's debug signals drive no pins on this board. A port that wants to watch vertical sync,
// render time, frame rate or MCU activity on an oscilloscope maps each identifier to a pin here.
#include "tw/hal/GPIO.hpp"

namespace tw
{
void GPIO::init() {}

void GPIO::set(GPIO_ID id)
{
    (void)id;
}

void GPIO::clear(GPIO_ID id)
{
    (void)id;
}

void GPIO::toggle(GPIO_ID id)
{
    (void)id;
}

bool GPIO::get(GPIO_ID id)
{
    (void)id;
    return false;
}
} // namespace tw
