// A swipe: the last drag step before the release was fast on one axis. velocity is that step's
// signed displacement in pixels; (x, y) is the position of the last drag report.
#pragma once

#include "tw/events/Event.hpp"

namespace tw
{
class GestureEvent : public Event
{
public:
    enum GestureType : uint8
    {
        SWIPE_HORIZONTAL = 0,
        SWIPE_VERTICAL = 1
    };

    GestureEvent(GestureType t, int16 v, int16 x_coord, int16 y_coord)
        : type(t), velocity(v), x(x_coord), y(y_coord)
    {
    }

    virtual EventType getEventType() const { return EVENT_GESTURE; }

    GestureType getType() const { return type; }
    int16 getVelocity() const { return velocity; }
    int16 getX() const { return x; }
    int16 getY() const { return y; }

private:
    GestureType type;
    int16 velocity;
    int16 x;
    int16 y;
};
} // namespace tw
