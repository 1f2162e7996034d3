#include "tw/widgets/canvas/AbstractPainterRGB888.hpp"

namespace tw
{

namespace
{
// D + ((S - D) x w >> 16) with the shift rounding toward minus infinity, written so that every
// intermediate stays non-negative: floor((D x (65536 - w) + S x w) / 65536). w is at most 65025.
inline uint8_t blend16(uint32 d, uint32 s, uint32 w)
{
    return static_cast<uint8_t>((d * (65536U - w) + s * w) >> 16);
}
} // namespace

void AbstractPainterRGB888::render(uint8_t* ptr, int x, int xAdjust, int y, unsigned count,
                                   const uint8_t* covers)
{
    uint8_t* d = ptr + (x + xAdjust) * 3;
    currentX = x + areaOffsetX;
    currentY = y + areaOffsetY;
    if (!renderInit())
    {
        return;
    }
    for (unsigned i = 0; i < count; ++i)
    {
        uint8_t red;
        uint8_t green;
        uint8_t blue;
        uint8_t alpha;
        if (renderNext(red, green, blue, alpha))
        {
            if (widgetAlpha < 255)
            {
                alpha = static_cast<uint8_t>(static_cast<uint32>(alpha) * widgetAlpha / 255U);
            }
            const uint32 w = static_cast<uint32>(covers[i]) * alpha;
            // renderPixel takes the frame engine's 16-bit buffer type; the bytes are addressed one by one.
            uint16_t* const p = reinterpret_cast<uint16_t*>(d);
            if (w == 65025U)
            {
                renderPixel(p, red, green, blue);
            }
            else
            {
                renderPixel(p, blend16(d[2], red, w), blend16(d[1], green, w), blend16(d[0], blue, w));
            }
        }
        d += 3;
        ++currentX;
    }
}

void AbstractPainterRGB888::renderPixel(uint16_t* p, uint8_t red, uint8_t green, uint8_t blue)
{
    uint8_t* const bytes = reinterpret_cast<uint8_t*>(p);
    bytes[0] = blue;
    bytes[1] = green;
    bytes[2] = red;
}

} // namespace tw
