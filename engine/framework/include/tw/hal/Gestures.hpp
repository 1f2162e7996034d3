// Gesture recogniser: turns the frame engine's touch samples into clicks, drags (movement beyond
// a per-axis threshold since the last report) and swipes (a fast last drag step shortly before
// the release). Every event goes to one listener, which must be registered before the first
// event. GUI task only; tick() runs once per started frame, after touch sampling.
#pragma once

#include "tw/hal/Types.hpp"
#include "tw/events/ClickEvent.hpp"

namespace tw
{
class UIEventListener;

class Gestures
{
public:
    // A release must follow the last drag step within this many ticks to count as a swipe.
    static const uint8 MAX_TICKS_BETWEEN_MOVES_FOR_SWIPE = 7;
    // The last step must exceed this many pixels on an axis to be a swipe on that axis.
    static const uint8 MIN_VELOCITY_AT_RELEASE_BEFORE_SWIPE = 3;

    struct DragState
    {
        DragState()
            : startX(0), startY(0), downX(0), downY(0), tickCount(0), velocityX(0), velocityY(0),
              inProgress(false)
        {
        }
        uint16 startX;
        uint16 startY;
        uint16 downX; // position of the press or of the last reported drag
        uint16 downY;
        uint16 tickCount; // ticks since the last reported drag
        int16 velocityX;  // displacement of the last reported drag step
        int16 velocityY;
        bool inProgress; // a drag step was reported recently enough for a swipe
    };

    Gestures() : drag(), listener(nullptr), dragThresholdValue(0) {}

    void registerEventListener(UIEventListener& l) { listener = &l; }
    void setDragThreshold(uint16 t) { dragThresholdValue = t; }

    // PRESSED records the position; RELEASED and CANCEL first send a swipe per fast axis
    // (horizontal first). The click itself is always sent last.
    void registerClickEvent(ClickEvent::ClickEventType type, uint16 x, uint16 y);
    // Returns true when a drag event was sent, i.e. the move from the last reported position
    // exceeds the threshold on an axis; otherwise nothing changes.
    bool registerDragEvent(uint16 oldX, uint16 oldY, uint16 newX, uint16 newY);
    void tick();

private:
    DragState drag;
    UIEventListener* listener;
    uint16 dragThresholdValue;
};
} // namespace tw
