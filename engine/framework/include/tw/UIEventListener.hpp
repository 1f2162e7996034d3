// Receiver of the frame engine's events: clicks, drags and swipes from the gesture recogniser,
// keys, and the per-frame tick. The application implements it. Every default does nothing.
// GUI task only.
#pragma once

#include "tw/events/ClickEvent.hpp"
#include "tw/events/DragEvent.hpp"
#include "tw/events/GestureEvent.hpp"

namespace tw
{
class UIEventListener
{
public:
    virtual void handleClickEvent(const ClickEvent& event) { (void)event; }
    virtual void handleDragEvent(const DragEvent& event) { (void)event; }
    virtual void handleGestureEvent(const GestureEvent& event) { (void)event; }
    virtual void handleKeyEvent(uint8 key) { (void)key; }
    virtual void handleTickEvent() {}
    virtual void handlePendingScreenTransition() {}
    virtual ~UIEventListener() {}
};
} // namespace tw
