/*
 * Tracks the pressed state from click events, redrawing when it changes, and runs the action when
 * a release follows a press.
 */
#include "tw/widgets/AbstractButton.hpp"

#include "tw/events/ClickEvent.hpp"

namespace tw
{

void AbstractButton::handleClickEvent(const ClickEvent& event)
{
    const bool wasPressed = pressed;
    pressed = event.getType() == ClickEvent::PRESSED;
    if (pressed != wasPressed)
    {
        invalidate();
    }
    // wasPressed predates this event, so a release without an earlier press runs nothing.
    if (wasPressed && event.getType() == ClickEvent::RELEASED && action != 0 && action->isValid())
    {
        action->execute(*this);
    }
}

} // namespace tw
