// Touch source of the board: the push button on PA0 (held, it is a touch at (400, 340), on the
// screen's button) and otherwise the GT9xx touch controller, whose configuration makes it report in
// display pixels, so coordinates are passed on unchanged. GUI task only.
#pragma once

#include "tw/hal/TouchController.hpp"

namespace tw
{
class STM32F4TouchController : public TouchController
{
public:
    STM32F4TouchController() {}
    virtual ~STM32F4TouchController() {}

    // Resets, identifies and configures the touch controller; a missing chip is not an error here.
    virtual void init();
    // True with the position while touched; false with x = y = -1 otherwise.
    virtual bool sampleTouch(int32& x, int32& y);
};
} // namespace tw
