// A finger movement from the previously reported position (or the press) to a new one.
#pragma once

#include "tw/events/Event.hpp"

namespace tw
{
// There are no coordinate setters, so a forwarder that needs receiver-relative positions builds a
// new event; shifting both ends by the same offset leaves the deltas unchanged.
class DragEvent : public Event
{
public:
    enum DragEventType : uint8
    {
        DRAGGED = 0
    };

    DragEvent(DragEventType type, int16 oldX, int16 oldY, int16 newX, int16 newY)
        : _type(type), _oldX(oldX), _oldY(oldY), _newX(newX), _newY(newY)
    {
    }

    virtual EventType getEventType() const { return EVENT_DRAG; }

    DragEventType getType() const { return _type; }
    int16 getOldX() const { return _oldX; }
    int16 getOldY() const { return _oldY; }
    int16 getNewX() const { return _newX; }
    int16 getNewY() const { return _newY; }
    // Signed step, new minus old: from 120 to 95 gives -25. The subtraction runs in int, and the
    // cast keeps the true value only within -32768..32767.
    int16 getDeltaX() const { return static_cast<int16>(_newX - _oldX); }
    int16 getDeltaY() const { return static_cast<int16>(_newY - _oldY); }

private:
    DragEventType _type;
    int16 _oldX;
    int16 _oldY;
    int16 _newX;
    int16 _newY;
};
} // namespace tw
