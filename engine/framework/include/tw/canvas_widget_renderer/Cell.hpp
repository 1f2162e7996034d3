#ifndef TW_CANVAS_WIDGET_RENDERER_CELL_HPP
#define TW_CANVAS_WIDGET_RENDERER_CELL_HPP

#include "tw/hal/Types.hpp"

namespace tw
{

/**
 * One pixel cell touched by the outline, 8 bytes. x and y are whole pixels relative to the area
 * being drawn (x may be negative; only rows 0 .. maxRenderY - 1 are stored). cover is the sum of
 * the signed vertical extents (1/32 pixel) of the edge pieces inside the cell, area the sum of
 * extent x (entry fx + exit fx). Both are 16-bit and wrap on overflow.
 */
struct Cell
{
    int16 x;
    int16 y;
    int16 cover;
    int16 area;

    void set(int cellX, int cellY, int cellCover, int cellArea)
    {
        x = static_cast<int16>(cellX);
        y = static_cast<int16>(cellY);
        cover = static_cast<int16>(cellCover);
        area = static_cast<int16>(cellArea);
    }

    void setCoord(int cellX, int cellY)
    {
        x = static_cast<int16>(cellX);
        y = static_cast<int16>(cellY);
    }

    /** Adds one edge piece; the 16-bit sums wrap. */
    void add(int deltaCover, int deltaArea)
    {
        cover = static_cast<int16>(cover + deltaCover);
        area = static_cast<int16>(area + deltaArea);
    }

    /** Sort key: by row, then by column (y is never negative). */
    int32 packedKey() const { return static_cast<int32>(y) * 65536 + x; }
};

} // namespace tw

#endif // TW_CANVAS_WIDGET_RENDERER_CELL_HPP
