/*
 * Fills the invalidated part of the widget with one colour and reports what it covers opaquely.
 */
#include "tw/widgets/Box.hpp"

#include "tw/hal/HAL.hpp"
#include "tw/lcd/LCD.hpp"

namespace tw
{

void Box::draw(const Rect& invalidatedArea) const
{
    Rect dirty = invalidatedArea;
    translateRectToAbsolute(dirty);
    HAL::getInstance()->lcd().fillRect(dirty, color, alpha);
}

Rect Box::getSolidRect() const
{
    // reportAsSolid claims full coverage even at an alpha below 255.
    if (reportAsSolid || alpha == 255)
    {
        return Rect(0, 0, rect.width, rect.height);
    }
    return Rect();
}

} // namespace tw
