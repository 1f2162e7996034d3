#include "tw/widgets/canvas/PainterRGB888Bitmap.hpp"

#include "tw/DisplayTransformation.hpp"

namespace tw
{

namespace
{
// The blends below are D + ((S - D) x w >> k) with the shift rounding toward minus infinity,
// computed as floor((D x (2^k - w) + S x w) / 2^k), which is the same value without negative
// intermediates and, for k = 24, without overflowing 32 bits (the sum is at most 255 x 2^24).

void blendRGB888Opaque(uint8_t* d, const uint8_t* s, unsigned count, const uint8_t* covers)
{
    for (unsigned i = 0; i < count; ++i, d += 3, s += 3)
    {
        const uint32 c = covers[i];
        if (c == 255U)
        {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
        else
        {
            const uint32 ic = 256U - c;
            d[0] = static_cast<uint8_t>((d[0] * ic + s[0] * c) >> 8);
            d[1] = static_cast<uint8_t>((d[1] * ic + s[1] * c) >> 8);
            d[2] = static_cast<uint8_t>((d[2] * ic + s[2] * c) >> 8);
        }
    }
}

void blendRGB888ConstAlpha(uint8_t* d, const uint8_t* s, unsigned count, const uint8_t* covers, uint32 alpha)
{
    for (unsigned i = 0; i < count; ++i, d += 3, s += 3)
    {
        const uint32 w = covers[i] * alpha;
        const uint32 iw = 65536U - w;
        d[0] = static_cast<uint8_t>((d[0] * iw + s[0] * w) >> 16);
        d[1] = static_cast<uint8_t>((d[1] * iw + s[1] * w) >> 16);
        d[2] = static_cast<uint8_t>((d[2] * iw + s[2] * w) >> 16);
    }
}

void blendARGB8888Opaque(uint8_t* d, const uint32_t* s, unsigned count, const uint8_t* covers)
{
    for (unsigned i = 0; i < count; ++i, d += 3)
    {
        const uint32 px = s[i];
        const uint32 w = covers[i] * (px >> 24);
        const uint32 sb = px & 0xFFU;
        const uint32 sg = (px >> 8) & 0xFFU;
        const uint32 sr = (px >> 16) & 0xFFU;
        if (w == 65025U)
        {
            d[0] = static_cast<uint8_t>(sb);
            d[1] = static_cast<uint8_t>(sg);
            d[2] = static_cast<uint8_t>(sr);
        }
        else
        {
            const uint32 iw = 65536U - w;
            d[0] = static_cast<uint8_t>((d[0] * iw + sb * w) >> 16);
            d[1] = static_cast<uint8_t>((d[1] * iw + sg * w) >> 16);
            d[2] = static_cast<uint8_t>((d[2] * iw + sr * w) >> 16);
        }
    }
}

void blendARGB8888ConstAlpha(uint8_t* d, const uint32_t* s, unsigned count, const uint8_t* covers,
                             uint32 alpha)
{
    for (unsigned i = 0; i < count; ++i, d += 3)
    {
        const uint32 px = s[i];
        const uint32 w = covers[i] * alpha * (px >> 24);
        if (w == 0U)
        {
            continue;
        }
        const uint32 iw = 16777216U - w;
        d[0] = static_cast<uint8_t>((d[0] * iw + (px & 0xFFU) * w) >> 24);
        d[1] = static_cast<uint8_t>((d[1] * iw + ((px >> 8) & 0xFFU) * w) >> 24);
        d[2] = static_cast<uint8_t>((d[2] * iw + ((px >> 16) & 0xFFU) * w) >> 24);
    }
}
} // namespace

PainterRGB888Bitmap::PainterRGB888Bitmap(const Bitmap& bmp, uint8 alpha)
    : AbstractPainterRGB888(), bitmapARGB8888Pointer(0), bitmapRGB888Pointer(0), bitmap(),
      bitmapRectToFrameBuffer(), painterAlpha(alpha)
{
    setBitmap(bmp);
}

void PainterRGB888Bitmap::setBitmap(const Bitmap& bmp)
{
    bitmap = bmp;
    bitmapRectToFrameBuffer =
        Rect(0, 0, static_cast<int16>(bitmap.getWidth()), static_cast<int16>(bitmap.getHeight()));
    DisplayTransformation::transformDisplayToFrameBuffer(bitmapRectToFrameBuffer);
}

void PainterRGB888Bitmap::render(uint8_t* ptr, int x, int xAdjust, int y, unsigned count,
                                 const uint8_t* covers)
{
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
    const uint32 alpha = static_cast<uint32>(widgetAlpha) * painterAlpha / 255U;

    switch (bitmap.getFormat())
    {
    case Bitmap::RGB888:
        if (alpha == 255U)
        {
            blendRGB888Opaque(d, bitmapRGB888Pointer, count, covers);
        }
        else
        {
            blendRGB888ConstAlpha(d, bitmapRGB888Pointer, count, covers, alpha);
        }
        break;
    case Bitmap::ARGB8888:
        if (alpha == 255U)
        {
            blendARGB8888Opaque(d, bitmapARGB8888Pointer, count, covers);
        }
        else
        {
            blendARGB8888ConstAlpha(d, bitmapARGB8888Pointer, count, covers, alpha);
        }
        break;
    default:
        break;
    }
}

bool PainterRGB888Bitmap::renderInit()
{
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
    if (painterAlpha < 255)
    {
        alpha = static_cast<uint8_t>(static_cast<uint32>(alpha) * painterAlpha / 255U);
    }
    return true;
}

} // namespace tw
