/*
 * Turns touch samples into click, drag and swipe events for the registered listener, which has to
 * be set before an event is reported. A press stores the position, an accepted drag moves it on
 * and records the step as velocity, and a release reports a swipe for an axis whose last step was
 * fast enough. tick ages that velocity, so a finger held still before release makes no swipe.
 */
#include "tw/hal/Gestures.hpp"

#include "tw/UIEventListener.hpp"
#include "tw/events/DragEvent.hpp"
#include "tw/events/GestureEvent.hpp"

namespace tw
{
namespace
{
bool fastEnough(int16 velocity)
{
    return velocity > Gestures::MIN_VELOCITY_AT_RELEASE_BEFORE_SWIPE ||
           velocity < -Gestures::MIN_VELOCITY_AT_RELEASE_BEFORE_SWIPE;
}

int32 magnitude(int16 v)
{
    // Widened before negating, since -32768 has no positive counterpart in int16.
    return v < 0 ? -static_cast<int32>(v) : static_cast<int32>(v);
}
} // namespace

void Gestures::registerClickEvent(ClickEvent::ClickEventType type, uint16 x, uint16 y)
{
    if (type == ClickEvent::RELEASED || type == ClickEvent::CANCEL)
    {
        const int16 px = static_cast<int16>(drag.downX);
        const int16 py = static_cast<int16>(drag.downY);
        if (fastEnough(drag.velocityX))
        {
            listener->handleGestureEvent(
                GestureEvent(GestureEvent::SWIPE_HORIZONTAL, drag.velocityX, px, py));
        }
        if (fastEnough(drag.velocityY))
        {
            listener->handleGestureEvent(GestureEvent(GestureEvent::SWIPE_VERTICAL, drag.velocityY, px, py));
        }
    }
    else if (type == ClickEvent::PRESSED)
    {
        drag.downX = x;
        drag.downY = y;
    }
    listener->handleClickEvent(ClickEvent(type, static_cast<int16>(x), static_cast<int16>(y), 0));
}

bool Gestures::registerDragEvent(uint16 oldX, uint16 oldY, uint16 newX, uint16 newY)
{
    // Built before downX and downY move on, so it carries the previously reported position as its
    // start.
    const DragEvent event(DragEvent::DRAGGED, static_cast<int16>(drag.downX), static_cast<int16>(drag.downY),
                          static_cast<int16>(newX), static_cast<int16>(newY));
    const int16 dx = static_cast<int16>(newX - drag.downX);
    const int16 dy = static_cast<int16>(newY - drag.downY);
    // With a threshold of 5, a move of (5, -5) is ignored and one of (6, 0) is a drag.
    if (magnitude(dx) <= dragThresholdValue && magnitude(dy) <= dragThresholdValue)
    {
        return false;
    }
    listener->handleDragEvent(event);
    drag.tickCount = 0;
    drag.velocityX = static_cast<int16>(newX - oldX);
    drag.velocityY = static_cast<int16>(newY - oldY);
    drag.downX = newX;
    drag.downY = newY;
    drag.inProgress = true;
    return true;
}

void Gestures::tick()
{
    if (drag.inProgress)
    {
        drag.tickCount++;
        if (drag.tickCount > MAX_TICKS_BETWEEN_MOVES_FOR_SWIPE)
        {
            drag.velocityX = 0;
            drag.velocityY = 0;
            drag.inProgress = false;
        }
    }
}
} // namespace tw
