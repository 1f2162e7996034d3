#include "tw/canvas_widget_renderer/Outline.hpp"

#include <climits>

#include "tw/canvas_widget_renderer/CanvasWidgetRenderer.hpp"

namespace tw
{

namespace
{
const int POLY_SHIFT = 5;
const int POLY_SIZE = 1 << POLY_SHIFT;
const int POLY_MASK = POLY_SIZE - 1;

// Floor division with the non-negative remainder, for a positive divisor.
inline void floorDivMod(int numerator, int divisor, int& quotient, int& remainder)
{
    quotient = numerator / divisor;
    remainder = numerator % divisor;
    if (remainder < 0)
    {
        --quotient;
        remainder += divisor;
    }
}

// Widens [lo, hi) to hold the pixel at c.
inline void includePixel(int c, int32& lo, int32& hi)
{
    if (c < lo)
    {
        lo = c;
    }
    if (c + 1 > hi)
    {
        hi = c + 1;
    }
}

// Walks an edge across whole cells: the edge moves `span` along one axis while it moves `dist`
// (positive) along the other, and each step() is how far it moves along the first axis while it
// crosses one whole cell of the second, floor-rounded with the remainder carried so that the steps
// add up exactly. firstRemainder is what the floor division for the first, partial cell left.
class CellStepper
{
public:
    CellStepper(int span, int dist, int firstRemainder) : divisor(dist), mod(firstRemainder - dist)
    {
        floorDivMod(POLY_SIZE * span, dist, lift, rem);
    }

    int step()
    {
        int delta = lift;
        mod += rem;
        if (mod >= 0)
        {
            mod -= divisor;
            ++delta;
        }
        return delta;
    }

private:
    int divisor;
    int mod;
    int lift;
    int rem;
};

inline void swapCells(Cell& a, Cell& b)
{
    const Cell t = a;
    a = b;
    b = t;
}
} // namespace

Outline::Outline()
    : maxCells(0), numCells(0), cells(0), curCellPtr(0), curCell(), curX(0), curY(0), closeX(0), closeY(0),
      minX(0), minY(0), maxX(0), maxY(0), flags(0), maxRenderY(INT32_MAX), outlineTooComplex(false)
{
    curCell.set(0, 0, 0, 0);
    reset();
}

void Outline::reset()
{
    cells = CanvasWidgetRenderer::getOutlineBuffer();
    maxCells = cells != 0 ? CanvasWidgetRenderer::getOutlineBufferSize() / sizeof(Cell) : 0U;
    numCells = 0;
    curCellPtr = cells;
    curCell.set(0x7FFF, 0x7FFF, 0, 0);
    flags = (flags & ~static_cast<uint32>(OUTLINE_NOT_CLOSED)) | OUTLINE_SORT_REQUIRED;
    minX = INT32_MAX;
    minY = INT32_MAX;
    maxX = INT32_MIN;
    maxY = INT32_MIN;
    outlineTooComplex = false;
}

void Outline::storeCurCell()
{
    if ((curCell.cover | curCell.area) != 0 && curCell.y >= 0 && curCell.y < maxRenderY)
    {
        if (numCells < maxCells)
        {
            *curCellPtr++ = curCell;
            ++numCells;
        }
        else
        {
            outlineTooComplex = true;
        }
    }
}

void Outline::setCurCell(int x, int y)
{
    if (curCell.x != static_cast<int16>(x) || curCell.y != static_cast<int16>(y))
    {
        storeCurCell();
        curCell.set(x, y, 0, 0);
    }
}

void Outline::moveTo(int x, int y)
{
    if ((flags & OUTLINE_SORT_REQUIRED) == 0)
    {
        reset();
    }
    closeSubPath();
    setCurCell(x >> POLY_SHIFT, y >> POLY_SHIFT);
    curX = x;
    curY = y;
    closeX = x;
    closeY = y;
}

void Outline::lineTo(int x, int y)
{
    if ((flags & OUTLINE_SORT_REQUIRED) == 0 || outlineTooComplex || (x == curX && y == curY))
    {
        return;
    }
    includePixel(curX >> POLY_SHIFT, minX, maxX);
    includePixel(x >> POLY_SHIFT, minX, maxX);
    renderLine(curX, curY, x, y);
    curX = x;
    curY = y;
    flags |= OUTLINE_NOT_CLOSED;
}

// One piece of an edge inside pixel row ey, from (x1, fy1) to (x2, fy2); fy are sub-pixel rows
// 0..32 inside the row. The piece is cut at every cell boundary.
void Outline::renderScanline(int ey, int x1, int y1, int x2, int y2)
{
    const int ex2 = x2 >> POLY_SHIFT;
    if (y1 == y2)
    {
        setCurCell(ex2, ey);
        return;
    }
    int ex1 = x1 >> POLY_SHIFT;
    const int fx1 = x1 & POLY_MASK;
    const int fx2 = x2 & POLY_MASK;

    if (ex1 == ex2)
    {
        const int delta = y2 - y1;
        curCell.add(delta, (fx1 + fx2) * delta);
        return;
    }

    // The piece crosses cells: find the y at every crossing by exact floor division.
    const int dy = y2 - y1;
    int dx = x2 - x1;
    int first = POLY_SIZE;
    int incr = 1;
    int p = (POLY_SIZE - fx1) * dy;
    if (dx < 0)
    {
        p = fx1 * dy;
        first = 0;
        incr = -1;
        dx = -dx;
    }
    int delta;
    int mod;
    floorDivMod(p, dx, delta, mod);
    curCell.add(delta, (fx1 + first) * delta);

    ex1 += incr;
    setCurCell(ex1, ey);
    int y = y1 + delta;

    if (ex1 != ex2)
    {
        CellStepper stepper(dy, dx, mod);
        while (ex1 != ex2)
        {
            delta = stepper.step();
            curCell.add(delta, POLY_SIZE * delta);
            y += delta;
            ex1 += incr;
            setCurCell(ex1, ey);
        }
    }
    delta = y2 - y;
    curCell.add(delta, (fx2 + POLY_SIZE - first) * delta);
}

void Outline::renderLine(int x1, int y1, int x2, int y2)
{
    int ey1 = y1 >> POLY_SHIFT;
    const int ey2 = y2 >> POLY_SHIFT;
    const int fy1 = y1 & POLY_MASK;
    const int fy2 = y2 & POLY_MASK;

    includePixel(ey1, minY, maxY);
    includePixel(ey2, minY, maxY);

    if (ey1 == ey2)
    {
        renderScanline(ey1, x1, fy1, x2, fy2);
        return;
    }

    int dx = x2 - x1;
    int dy = y2 - y1;
    int first = POLY_SIZE;
    int incr = 1;

    if (dx == 0)
    {
        // Vertical: every row adds to the one cell of its column.
        const int ex = x1 >> POLY_SHIFT;
        const int twoFx = (x1 & POLY_MASK) * 2;
        if (dy < 0)
        {
            first = 0;
            incr = -1;
        }
        int delta = first - fy1;
        curCell.add(delta, twoFx * delta);
        ey1 += incr;
        setCurCell(ex, ey1);
        delta = first + first - POLY_SIZE;
        while (ey1 != ey2)
        {
            curCell.set(ex, ey1, delta, twoFx * delta);
            ey1 += incr;
            setCurCell(ex, ey1);
        }
        delta = fy2 - POLY_SIZE + first;
        curCell.add(delta, twoFx * delta);
        return;
    }

    // Cut the line at every row boundary; x at each crossing by exact floor division.
    int p = (POLY_SIZE - fy1) * dx;
    if (dy < 0)
    {
        p = fy1 * dx;
        first = 0;
        incr = -1;
        dy = -dy;
    }
    int delta;
    int mod;
    floorDivMod(p, dy, delta, mod);
    int xFrom = x1 + delta;
    renderScanline(ey1, x1, fy1, xFrom, first);

    ey1 += incr;
    setCurCell(xFrom >> POLY_SHIFT, ey1);

    if (ey1 != ey2)
    {
        CellStepper stepper(dx, dy, mod);
        while (ey1 != ey2)
        {
            const int xTo = xFrom + stepper.step();
            renderScanline(ey1, xFrom, POLY_SIZE - first, xTo, first);
            xFrom = xTo;
            ey1 += incr;
            setCurCell(xFrom >> POLY_SHIFT, ey1);
        }
    }
    renderScanline(ey1, xFrom, POLY_SIZE - first, x2, fy2);
}

void Outline::closeSubPath()
{
    if ((flags & OUTLINE_NOT_CLOSED) != 0)
    {
        if (curX != closeX || curY != closeY)
        {
            lineTo(closeX, closeY);
        }
        flags &= ~static_cast<uint32>(OUTLINE_NOT_CLOSED);
    }
}

const Cell* Outline::getCells()
{
    closeSubPath();
    if ((flags & OUTLINE_SORT_REQUIRED) != 0)
    {
        storeCurCell();
        // Stored now; keep it from being stored a second time.
        curCell.cover = 0;
        curCell.area = 0;
        if (numCells == 0)
        {
            return 0;
        }
        sortCells();
        flags &= ~static_cast<uint32>(OUTLINE_SORT_REQUIRED);
    }
    return numCells != 0 ? cells : 0;
}

void Outline::sortCells()
{
    if (numCells > 1)
    {
        qsortCells(cells, numCells);
    }
}

// Iterative quicksort with an explicit stack of 40 ranges; the larger part is pushed and the
// smaller one continued, so the stack depth stays below log2(num). Ranges of 9 cells or fewer are
// finished by insertion sort.
void Outline::qsortCells(Cell* start, unsigned num)
{
    const int QSORT_THRESHOLD = 9;
    Cell* stack[80];
    Cell** top = stack;
    Cell* base = start;
    Cell* limit = start + num;

    for (;;)
    {
        const int len = static_cast<int>(limit - base);
        if (len > QSORT_THRESHOLD)
        {
            swapCells(*base, base[len / 2]);
            Cell* i = base + 1;
            Cell* j = limit - 1;
            // Median of three: *i <= *base <= *j, which also bounds the scans below.
            if (j->packedKey() < i->packedKey())
            {
                swapCells(*i, *j);
            }
            if (base->packedKey() < i->packedKey())
            {
                swapCells(*base, *i);
            }
            if (j->packedKey() < base->packedKey())
            {
                swapCells(*base, *j);
            }
            const int32 pivot = base->packedKey();
            for (;;)
            {
                do
                {
                    ++i;
                } while (i->packedKey() < pivot);
                do
                {
                    --j;
                } while (pivot < j->packedKey());
                if (i > j)
                {
                    break;
                }
                swapCells(*i, *j);
            }
            swapCells(*base, *j);

            if (j - base > limit - i)
            {
                top[0] = base;
                top[1] = j;
                base = i;
            }
            else
            {
                top[0] = i;
                top[1] = limit;
                limit = j;
            }
            top += 2;
        }
        else
        {
            for (Cell* a = base + 1; a < limit; ++a)
            {
                for (Cell* b = a; b > base && b->packedKey() < (b - 1)->packedKey(); --b)
                {
                    swapCells(*b, *(b - 1));
                }
            }
            if (top > stack)
            {
                top -= 2;
                base = top[0];
                limit = top[1];
            }
            else
            {
                break;
            }
        }
    }
}

} // namespace tw
