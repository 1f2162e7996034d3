#ifndef TW_CANVAS_WIDGET_RENDERER_SCANLINE_HPP
#define TW_CANVAS_WIDGET_RENDERER_SCANLINE_HPP

#include "tw/hal/Types.hpp"

namespace tw
{

/**
 * The coverage spans of one pixel row, kept in the scanline arrays of CanvasWidgetRenderer: one
 * coverage byte per pixel and, per span, its start column and length. Pixels and spans are clipped
 * to 0 .. scanlineWidth - 1; adjacent additions extend the current span. Columns must be added in
 * increasing order within a row.
 */
class Scanline
{
public:
    Scanline();
    virtual ~Scanline() {}

    /** Empties the row and takes the arrays as CanvasWidgetRenderer currently divides them. */
    void reset();

    /** One pixel of row y with coverage `cover`. */
    void addCell(int x, int y, unsigned cover);

    /** `count` pixels of row y from column x, all with coverage `cover`. */
    void addSpan(int x, int y, unsigned count, unsigned cover);

    int getY() const { return lastY; }
    unsigned getNumSpans() const { return numSpans; }

    const uint8_t* getCovers() const { return covers; }
    const uint16_t* getStartIndices() const { return startIndices; }
    const uint16_t* getCounts() const { return counts; }

private:
    void startOrExtendSpan(int x, unsigned count);

    int32 lastX;
    int32 lastY;
    uint32 numSpans;
    uint16_t* curStartIndex;
    uint16_t* curCount;
    uint8_t* covers;
    uint16_t* startIndices;
    uint16_t* counts;
    uint32 width;
};

} // namespace tw

#endif // TW_CANVAS_WIDGET_RENDERER_SCANLINE_HPP
