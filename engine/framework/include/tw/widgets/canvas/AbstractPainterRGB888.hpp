#ifndef TW_WIDGETS_CANVAS_ABSTRACTPAINTERRGB888_HPP
#define TW_WIDGETS_CANVAS_ABSTRACTPAINTERRGB888_HPP

#include "tw/hal/Types.hpp"
#include "tw/widgets/canvas/AbstractPainter.hpp"

namespace tw
{

/**
 * Base of the painters for 24-bit frame buffers (3 bytes per pixel: blue, green, red). Its render
 * is the generic path: one renderNext per pixel for the colour and its alpha, blended by coverage
 * and the widget's opacity, then renderPixel. currentX/currentY are the widget-relative position of
 * the pixel being produced, valid within one render call. Painters with a faster whole-run loop
 * override render.
 */
class AbstractPainterRGB888 : public AbstractPainter
{
public:
    AbstractPainterRGB888() : currentX(0), currentY(0) {}

    void render(uint8_t* ptr, int x, int xAdjust, int y, unsigned count, const uint8_t* covers) override;

protected:
    /** Called once per run after currentX/currentY are set; false draws nothing. */
    virtual bool renderInit() { return true; }

    /** The colour and alpha of the pixel at currentX, currentY; false leaves that pixel alone. */
    virtual bool renderNext(uint8_t& red, uint8_t& green, uint8_t& blue, uint8_t& alpha) = 0;

    /** Stores blue, green, red into the three bytes at p. */
    virtual void renderPixel(uint16_t* p, uint8_t red, uint8_t green, uint8_t blue);

    int32 currentX;
    int32 currentY;
};

} // namespace tw

#endif // TW_WIDGETS_CANVAS_ABSTRACTPAINTERRGB888_HPP
