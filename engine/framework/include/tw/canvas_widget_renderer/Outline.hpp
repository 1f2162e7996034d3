#ifndef TW_CANVAS_WIDGET_RENDERER_OUTLINE_HPP
#define TW_CANVAS_WIDGET_RENDERER_OUTLINE_HPP

#include "tw/canvas_widget_renderer/Cell.hpp"
#include "tw/hal/Types.hpp"

namespace tw
{

/**
 * Turns a polygon outline into pixel cells: every edge is walked cell by cell on the 1/32-pixel
 * grid and each touched cell accumulates cover and area. Coordinates are Q5 integers relative to
 * the area being drawn. The cells live in the shared cell array of CanvasWidgetRenderer; rows
 * outside 0 .. maxRenderY - 1 are not stored. When the array is full the outline is marked too
 * complex and stops growing. getCells closes the path and sorts the cells by row, then column.
 */
class Outline
{
public:
    enum OutlineFlags
    {
        OUTLINE_NOT_CLOSED = 1U,
        OUTLINE_SORT_REQUIRED = 2U
    };

    Outline();
    virtual ~Outline() {}

    /** Forgets all cells and takes the cell array as CanvasWidgetRenderer currently divides it. */
    void reset();

    /** Starts a new sub-path at (x, y), closing the previous one. */
    void moveTo(int x, int y);

    /** Adds an edge from the pen to (x, y). */
    void lineTo(int x, int y);

    /** Closes the path and sorts; the sorted cells, or null when none were stored. */
    const Cell* getCells();

    unsigned getNumCells() const { return numCells; }

    /** Rows at or below `y` are not stored. */
    void setMaxRenderY(int y) { maxRenderY = y; }

    bool wasOutlineTooComplex() const { return outlineTooComplex; }

private:
    void setCurCell(int x, int y);
    void storeCurCell();
    void closeSubPath();
    void renderScanline(int ey, int x1, int y1, int x2, int y2);
    void renderLine(int x1, int y1, int x2, int y2);
    void sortCells();
    static void qsortCells(Cell* start, unsigned num);

    uint32 maxCells;
    uint32 numCells;
    Cell* cells;
    Cell* curCellPtr;
    Cell curCell;
    int32 curX;
    int32 curY;
    int32 closeX;
    int32 closeY;
    int32 minX;
    int32 minY;
    int32 maxX;
    int32 maxY;
    uint32 flags;
    int32 maxRenderY;
    bool outlineTooComplex;
};

} // namespace tw

#endif // TW_CANVAS_WIDGET_RENDERER_OUTLINE_HPP
