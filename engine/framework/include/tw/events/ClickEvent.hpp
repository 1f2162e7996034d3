// A press, a release or a cancelled touch at a position (display coordinates when sent by the
// frame engine, relative to the receiver when a screen forwards it to a drawable).
#pragma once

#include "tw/events/Event.hpp"

namespace tw
{
class ClickEvent : public Event
{
public:
    enum ClickEventType : uint8
    {
        PRESSED = 0,
        RELEASED = 1,
        CANCEL = 2
    };

    ClickEvent(ClickEventType type, int16 x, int16 y, int16 force = 0)
        : _type(type), _x(x), _y(y), _force(force)
    {
    }

    virtual EventType getEventType() const { return EVENT_CLICK; }

    ClickEventType getType() const { return _type; }
    int16 getX() const { return _x; }
    int16 getY() const { return _y; }
    int16 getForce() const { return _force; }

    void setType(ClickEventType type) { _type = type; }
    void setX(int16 x) { _x = x; }
    void setY(int16 y) { _y = y; }

private:
    ClickEventType _type;
    int16 _x;
    int16 _y;
    int16 _force;
};
} // namespace tw
