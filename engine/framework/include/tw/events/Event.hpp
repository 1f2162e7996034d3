// Base of the input event records. Events are built on the sender's stack and passed by const
// reference; a receiver must not keep a reference beyond the call.
#pragma once

#include "tw/hal/Types.hpp"

namespace tw
{
class Event
{
public:
    enum EventType : uint8
    {
        EVENT_CLICK = 0,
        EVENT_DRAG = 1,
        EVENT_GESTURE = 2
    };

    virtual EventType getEventType() const = 0;
    virtual ~Event() {}
};
} // namespace tw
