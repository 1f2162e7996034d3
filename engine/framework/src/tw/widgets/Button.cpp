/*
 * Shows one of two bitmaps, clipped to the invalidated area, and reports as solid only what the
 * current bitmap covers at full alpha.
 */
#include "tw/widgets/Button.hpp"

#include "tw/hal/HAL.hpp"
#include "tw/lcd/LCD.hpp"

namespace tw
{

void Button::setBitmaps(const Bitmap& bitmapReleased, const Bitmap& bitmapPressed)
{
    up = bitmapReleased;
    down = bitmapPressed;
    // The pressed bitmap alone sets the widget's size; draw clips to the size of whichever bitmap
    // is showing.
    rect.width = static_cast<int16>(down.getWidth());
    rect.height = static_cast<int16>(down.getHeight());
}

void Button::draw(const Rect& invalidatedArea) const
{
    const Bitmap bitmap = getCurrentlyDisplayedBitmap();
    const Rect dirty =
        Rect(0, 0, static_cast<int16>(bitmap.getWidth()), static_cast<int16>(bitmap.getHeight())) &
        invalidatedArea;
    if (bitmap.getId() == BITMAP_INVALID || dirty.isEmpty())
    {
        return;
    }
    // Only the translated origin is used; dirty stays relative to the widget.
    Rect absolute;
    translateRectToAbsolute(absolute);
    HAL::getInstance()->lcd().drawPartialBitmap(bitmap, absolute.x, absolute.y, dirty, alpha, true);
}

Rect Button::getSolidRect() const
{
    if (alpha < 255)
    {
        return Rect();
    }
    return getCurrentlyDisplayedBitmap().getSolidRect();
}

} // namespace tw
