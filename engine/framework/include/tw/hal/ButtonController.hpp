// Optional key source of the frame engine: sample returns true when a key was read and stores
// its code. GUI task only.
#pragma once

#include "tw/hal/Types.hpp"

namespace tw
{
class ButtonController
{
public:
    virtual ~ButtonController() {}
    virtual void init() = 0;
    virtual bool sample(uint8& key) = 0;
    virtual void reset() {}
};
} // namespace tw
