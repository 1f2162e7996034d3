// Conversions between display coordinates (what the GUI sees) and frame-buffer coordinates
// (how the memory is laid out). Every operation leaves its input unchanged while
// HAL::DISPLAY_ROTATION is rotate0; with rotate90 the display is the frame buffer turned a
// quarter turn. Results are written back into the arguments.
#pragma once

#include "tw/hal/Types.hpp"

namespace tw
{
class Rect;

class DisplayTransformation
{
public:
    static void transformDisplayToFrameBuffer(int16& x, int16& y);
    // A point relative to the rectangle in.
    static void transformDisplayToFrameBuffer(int16& x, int16& y, const Rect& in);
    static void transformDisplayToFrameBuffer(float& x, float& y, const Rect& in);
    static void transformFrameBufferToDisplay(int16& x, int16& y);
    static void transformDisplayToFrameBuffer(Rect& r);
    // A rectangle relative to the rectangle in.
    static void transformDisplayToFrameBuffer(Rect& r, const Rect& in);
};
} // namespace tw
