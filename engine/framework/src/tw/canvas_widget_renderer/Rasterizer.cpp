/*
 * Turns the cells of an outline into rows of pixel coverage and hands them to a painter. Cells
 * arrive sorted, so the ones of a row lie together, and a running cover sum tells how much of each
 * pixel is inside. Runs gather in the scanline until a pixel of another row, or the end, flushes
 * them.
 */
#include "tw/canvas_widget_renderer/Rasterizer.hpp"

#include "tw/widgets/canvas/AbstractPainter.hpp"

namespace tw
{

void Rasterizer::flush(AbstractPainter& painter, const RenderingBuffer& rbuf)
{
    const int y = scanline.getY();
    if (y >= 0 && static_cast<uint32>(y) < rbuf.getHeight())
    {
        uint8_t* const row = rbuf.row(static_cast<unsigned>(y));
        const uint8_t* const covers = scanline.getCovers();
        const uint16_t* const starts = scanline.getStartIndices();
        const uint16_t* const counts = scanline.getCounts();
        const unsigned numSpans = scanline.getNumSpans();
        for (unsigned i = 0; i < numSpans; ++i)
        {
            const int x = starts[i];
            // A span may reach past the right edge of the buffer; only the part inside it is
            // painted.
            const int room = static_cast<int>(rbuf.getWidth()) - x;
            const int n = counts[i] < room ? counts[i] : room;
            if (n > 0)
            {
                painter.render(row, x, rbuf.getXAdjust(), y, static_cast<unsigned>(n), covers + x);
            }
        }
    }
    // Needed for rows outside the buffer too, or their spans would mix with those of the next row.
    scanline.reset();
}

bool Rasterizer::render(AbstractPainter& painter, const RenderingBuffer& rbuf)
{
    const Cell* cells = outline.getCells();
    if (cells == 0)
    {
        return true;
    }
    // Asked only after getCells, which closes the path and stores the last cell and so can itself
    // run out of room.
    if (outline.wasOutlineTooComplex())
    {
        return false;
    }

    scanline.reset();
    const Cell* const end = cells + outline.getNumCells();
    const Cell* cur = cells;
    // Running cover sum; over a closed outline it returns to 0 at the end of every row.
    int32 cover = 0;
    // Pixels of another row first send the spans collected so far to the painter.
    const auto enterRow = [this, &painter, &rbuf](int row)
    {
        if (scanline.getNumSpans() != 0 && scanline.getY() != row)
        {
            flush(painter, rbuf);
        }
    };
    while (cur < end)
    {
        int x = cur->x;
        const int y = cur->y;
        int32 area = cur->area;
        cover += cur->cover;
        ++cur;
        while (cur < end && cur->x == x && cur->y == y)
        {
            area += cur->area;
            cover += cur->cover;
            ++cur;
        }

        if (area != 0)
        {
            // On a grid of 32 steps, an edge down the middle of a pixel gives cover 32 and area
            // 1024: 32 * 64 - 1024 = 1024, half of the full 2048.
            const unsigned alpha = calculateAlpha(cover * (POLY_BASE_SIZE * 2) - area);
            if (alpha != 0)
            {
                enterRow(y);
                scanline.addCell(x, y, alpha);
            }
            ++x;
        }

        // The next cell may belong to a lower row; cover is 0 by then, so no span is meant to come
        // of it.
        if (cur < end && cur->x > x)
        {
            const unsigned alpha = calculateAlpha(cover * (POLY_BASE_SIZE * 2));
            if (alpha != 0)
            {
                enterRow(y);
                scanline.addSpan(x, y, static_cast<unsigned>(cur->x - x), alpha);
            }
        }
    }
    if (scanline.getNumSpans() != 0)
    {
        flush(painter, rbuf);
    }
    return true;
}

} // namespace tw
