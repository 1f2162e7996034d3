/*
 * Converts points and rectangles between display and frame buffer coordinates. When the display is
 * rotated by 90 degrees the axes swap and one of them is mirrored; otherwise values pass through
 * unchanged. Variants taking a second rectangle mirror within its width instead of the display
 * width.
 */
#include "tw/DisplayTransformation.hpp"

#include "tw/Rect.hpp"
#include "tw/hal/HAL.hpp"

namespace tw
{
void DisplayTransformation::transformDisplayToFrameBuffer(int16& x, int16& y)
{
    if (HAL::DISPLAY_ROTATION == rotate90)
    {
        const int16 oldX = x;
        x = y;
        // For a width of 480, (10, 20) becomes (20, 469).
        y = static_cast<int16>(HAL::DISPLAY_WIDTH - oldX - 1);
    }
}

void DisplayTransformation::transformDisplayToFrameBuffer(int16& x, int16& y, const Rect& in)
{
    if (HAL::DISPLAY_ROTATION == rotate90)
    {
        const int16 oldX = x;
        x = y;
        y = static_cast<int16>(in.width - oldX - 1);
    }
}

void DisplayTransformation::transformDisplayToFrameBuffer(float& x, float& y, const Rect& in)
{
    if (HAL::DISPLAY_ROTATION == rotate90)
    {
        const float oldX = x;
        x = y;
        // Coordinates are fractional here, so the mirror subtracts a tiny margin rather than a
        // whole pixel.
        y = static_cast<float>(in.width) - 0.0001f - oldX;
    }
}

void DisplayTransformation::transformFrameBufferToDisplay(int16& x, int16& y)
{
    if (HAL::DISPLAY_ROTATION == rotate90)
    {
        const int16 oldX = x;
        x = static_cast<int16>(HAL::FRAME_BUFFER_HEIGHT - y - 1);
        y = oldX;
    }
}

void DisplayTransformation::transformDisplayToFrameBuffer(Rect& r)
{
    if (HAL::DISPLAY_ROTATION == rotate90)
    {
        const Rect old = r;
        // The right edge becomes the new origin: at display width 480, x 10 and width 100 give y
        // 370.
        r = Rect(old.y, static_cast<int16>(HAL::DISPLAY_WIDTH - old.x - old.width), old.height, old.width);
    }
}

void DisplayTransformation::transformDisplayToFrameBuffer(Rect& r, const Rect& in)
{
    if (HAL::DISPLAY_ROTATION == rotate90)
    {
        const Rect old = r;
        r = Rect(old.y, static_cast<int16>(in.width - old.width - old.x), old.height, old.width);
    }
}
} // namespace tw
