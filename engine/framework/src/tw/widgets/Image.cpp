/*
 * Draws a bitmap at the widget's origin, unscaled, and takes the widget's size from it whenever
 * the bitmap is set.
 */
#include "tw/widgets/Image.hpp"

#include "tw/hal/HAL.hpp"
#include "tw/lcd/LCD.hpp"

namespace tw
{

void Image::setBitmap(const Bitmap& bmp)
{
    bitmap = bmp;
    setWidth(static_cast<int16>(bitmap.getWidth()));
    setHeight(static_cast<int16>(bitmap.getHeight()));
    // Stored at this point, so it describes the bitmap as it was when set.
    hasTransparentPixels = bitmap.hasTransparentPixels();
}

void Image::draw(const Rect& invalidatedArea) const
{
    Rect absolute;
    translateRectToAbsolute(absolute);
    // The bitmap's own size bounds the drawing, not the widget's.
    const Rect dirty =
        Rect(0, 0, static_cast<int16>(bitmap.getWidth()), static_cast<int16>(bitmap.getHeight())) &
        invalidatedArea;
    if (dirty.isEmpty())
    {
        return;
    }
    HAL::getInstance()->lcd().drawPartialBitmap(bitmap, absolute.x, absolute.y, dirty, alpha, true);
}

Rect Image::getSolidRect() const
{
    // Below full alpha the background shows through, so no part may be reported as solid.
    if (alpha < 255)
    {
        return Rect();
    }
    return bitmap.getSolidRect();
}

} // namespace tw
