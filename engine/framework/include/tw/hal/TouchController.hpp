// Touch source of the frame engine. sampleTouch returns true while a finger is down and then
// stores its position, in display pixels, into x and y. GUI task only.
#pragma once

#include "tw/hal/Types.hpp"

namespace tw
{
class TouchController
{
public:
    virtual ~TouchController() {}
    virtual void init() = 0;
    virtual bool sampleTouch(int32& x, int32& y) = 0;
};
} // namespace tw
