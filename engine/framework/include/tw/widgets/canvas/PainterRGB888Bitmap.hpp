#ifndef TW_WIDGETS_CANVAS_PAINTERRGB888BITMAP_HPP
#define TW_WIDGETS_CANVAS_PAINTERRGB888BITMAP_HPP

#include "tw/Bitmap.hpp"
#include "tw/Rect.hpp"
#include "tw/hal/Types.hpp"
#include "tw/widgets/canvas/AbstractPainterRGB888.hpp"

namespace tw
{

/**
 * Fills a shape with the pixels of a bitmap lying at the widget's top-left corner, on a 24-bit
 * display. RGB888 and ARGB8888 bitmaps are drawn; other formats, a bitmap without data, and pixels
 * beyond the bitmap's right or bottom edge leave the frame buffer alone. The combined opacity is
 * widget alpha x painter alpha / 255; blending uses multiply and shift only, and only fully
 * weighted pixels copy the source exactly.
 */
class PainterRGB888Bitmap : public AbstractPainterRGB888
{
public:
    explicit PainterRGB888Bitmap(const Bitmap& bmp = Bitmap(BITMAP_INVALID), uint8 alpha = 255);

    /** Stores the bitmap; its rectangle is taken into frame-buffer orientation. No invalidation. */
    void setBitmap(const Bitmap& bmp);

    void setAlpha(uint8 alpha) { painterAlpha = alpha; }
    uint8 getAlpha() const { return painterAlpha; }

    /** Blends the whole run with the 24-bpp span loops (by format and by full or partial opacity). */
    void render(uint8_t* ptr, int x, int xAdjust, int y, unsigned count, const uint8_t* covers) override;

protected:
    bool renderInit() override;
    bool renderNext(uint8_t& red, uint8_t& green, uint8_t& blue, uint8_t& alpha) override;

    const uint32_t* bitmapARGB8888Pointer;
    const uint8_t* bitmapRGB888Pointer;
    Bitmap bitmap;
    Rect bitmapRectToFrameBuffer;
    uint8 painterAlpha;
};

} // namespace tw

#endif // TW_WIDGETS_CANVAS_PAINTERRGB888BITMAP_HPP
