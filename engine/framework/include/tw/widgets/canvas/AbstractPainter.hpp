#ifndef TW_WIDGETS_CANVAS_ABSTRACTPAINTER_HPP
#define TW_WIDGETS_CANVAS_ABSTRACTPAINTER_HPP

#include "tw/hal/Types.hpp"

namespace tw
{

/**
 * Colours the pixels a canvas widget covers. The rasterizer calls render once per run of covered
 * pixels of one frame-buffer row, with one coverage byte (0..255) per pixel; before the first run
 * of a canvas it sets the area's offset inside the widget and the widget's opacity. Painters are
 * owned by the screen; a widget only points to one, and one painter may serve several widgets in
 * turn. GUI task only, inside the canvas's frame-buffer lock.
 */
class AbstractPainter
{
public:
    AbstractPainter() : areaOffsetX(0), areaOffsetY(0), widgetAlpha(255) {}

    virtual ~AbstractPainter() {}

    /**
     * Draws `count` (at least 1) pixels of row y of the area. ptr is the first byte of that
     * frame-buffer row of the area, x the run's first column relative to the area, xAdjust the
     * area's pixel offset inside its first byte (0 for 24-bit pixels), covers the coverage of the
     * run's first pixel.
     */
    virtual void render(uint8_t* ptr, int x, int xAdjust, int y, unsigned count, const uint8_t* covers) = 0;

    /** Position of the area being drawn relative to the widget. */
    void setOffset(uint16 offsetX, uint16 offsetY)
    {
        areaOffsetX = static_cast<int16>(offsetX);
        areaOffsetY = static_cast<int16>(offsetY);
    }

    void setWidgetAlpha(uint8 alpha) { widgetAlpha = alpha; }

protected:
    int16 areaOffsetX;
    int16 areaOffsetY;
    uint8 widgetAlpha;
};

} // namespace tw

#endif // TW_WIDGETS_CANVAS_ABSTRACTPAINTER_HPP
