/*
 * Paints spans of an RGB888 frame buffer with the pixels of a bitmap. render() records the span's
 * position in currentX and currentY, has renderInit() reject positions past the bitmap and aim one
 * of two source pointers, then passes the span to a blend routine chosen by format. renderNext()
 * instead hands out one pixel per call from those pointers, so renderInit() must have succeeded
 * before it.
 */
#include "tw/widgets/canvas/PainterRGB888Bitmap.hpp"

#include "../../lcd/PixelOps24.hpp"
#include "tw/DisplayTransformation.hpp"

namespace tw
{

PainterRGB888Bitmap::PainterRGB888Bitmap(const Bitmap& bmp, uint8 alpha)
    : AbstractPainterRGB888(), bitmapARGB8888Pointer(0), bitmapRGB888Pointer(0), bitmap(),
      bitmapRectToFrameBuffer(), painterAlpha(alpha)
{
    setBitmap(bmp);
}

void PainterRGB888Bitmap::setBitmap(const Bitmap& bmp)
{
    bitmap = bmp;
    // The size is kept in frame-buffer orientation because renderInit() uses this width as the row
    // length when it indexes the pixel data.
    bitmapRectToFrameBuffer =
        Rect(0, 0, static_cast<int16>(bitmap.getWidth()), static_cast<int16>(bitmap.getHeight()));
    DisplayTransformation::transformDisplayToFrameBuffer(bitmapRectToFrameBuffer);
}

void PainterRGB888Bitmap::render(uint8_t* ptr, int x, int xAdjust, int y, unsigned count,
                                 const uint8_t* covers)
{
    // Three bytes per pixel: x = 10 with xAdjust = 2 starts 36 bytes after ptr.
    uint8_t* const d = ptr + (x + xAdjust) * 3;
    currentX = x + areaOffsetX;
    currentY = y + areaOffsetY;
    if (!renderInit())
    {
        return;
    }
    // Pixels of the widget to the right of the bitmap are not touched.
    const int32 room = bitmapRectToFrameBuffer.width - currentX;
    if (static_cast<int32>(count) > room)
    {
        count = static_cast<unsigned>(room);
    }
    // The two opacities multiply and round down: 128 and 128 give 16384 / 255 = 64, while 255
    // leaves the other unchanged.
    const uint32 alpha = static_cast<uint32>(widgetAlpha) * painterAlpha / 255U;

    switch (bitmap.getFormat())
    {
    case Bitmap::RGB888:
        pixel24::blendSpanRgb888(d, bitmapRGB888Pointer, covers, count, static_cast<uint8>(alpha));
        break;
    case Bitmap::ARGB8888:
        pixel24::blendSpanArgb8888(d, reinterpret_cast<const uint8*>(bitmapARGB8888Pointer), covers, count,
                                   static_cast<uint8>(alpha));
        break;
    default:
        break;
    }
}

bool PainterRGB888Bitmap::renderInit()
{
    // Clearing both first means a refused position leaves neither set, and renderNext() can pick
    // the format by which one is non-null.
    bitmapARGB8888Pointer = 0;
    bitmapRGB888Pointer = 0;
    const int32 width = bitmapRectToFrameBuffer.width;
    if (currentX >= width || currentY >= bitmapRectToFrameBuffer.height)
    {
        return false;
    }
    const uint8_t* const data = bitmap.getData();
    if (data == 0)
    {
        return false;
    }
    // With width 104, column 5 of row 2 is index 213: 852 bytes in for ARGB8888, 639 for RGB888.
    const int32 index = currentX + currentY * width;
    if (bitmap.getFormat() == Bitmap::ARGB8888)
    {
        bitmapARGB8888Pointer = reinterpret_cast<const uint32_t*>(data) + index;
    }
    else
    {
        bitmapRGB888Pointer = data + index * 3;
    }
    return true;
}

bool PainterRGB888Bitmap::renderNext(uint8_t& red, uint8_t& green, uint8_t& blue, uint8_t& alpha)
{
    if (currentX >= bitmapRectToFrameBuffer.width)
    {
        return false;
    }
    if (bitmapARGB8888Pointer != 0)
    {
        // Blue is the lowest byte and alpha the highest.
        const uint32 px = *bitmapARGB8888Pointer++;
        blue = static_cast<uint8_t>(px);
        green = static_cast<uint8_t>(px >> 8);
        red = static_cast<uint8_t>(px >> 16);
        alpha = static_cast<uint8_t>(px >> 24);
    }
    else if (bitmapRGB888Pointer != 0 && bitmap.getFormat() == Bitmap::RGB888)
    {
        blue = bitmapRGB888Pointer[0];
        green = bitmapRGB888Pointer[1];
        red = bitmapRGB888Pointer[2];
        bitmapRGB888Pointer += 3;
        alpha = 255;
    }
    else
    {
        return false;
    }
    // At 255 the scaling would change nothing, so it is skipped. Unlike render(), this path does
    // not apply widgetAlpha.
    if (painterAlpha < 255)
    {
        alpha = static_cast<uint8_t>(static_cast<uint32>(alpha) * painterAlpha / 255U);
    }
    return true;
}

} // namespace tw
