/*
 * Collects the coverage of one pixel row: a byte per pixel, indexed by x, and a list of spans
 * saying which bytes are set. The arrays belong to CanvasWidgetRenderer, and reset fetches them
 * again. Pixels must come with rising x and from a single row between resets.
 */
#include "tw/canvas_widget_renderer/Scanline.hpp"

#include <cstring>

#include "tw/canvas_widget_renderer/CanvasWidgetRenderer.hpp"

namespace tw
{

Scanline::Scanline()
    : lastX(0x7FFF), lastY(0x7FFF), numSpans(0), curStartIndex(0), curCount(0), covers(0), startIndices(0),
      counts(0), width(0)
{
    reset();
}

void Scanline::reset()
{
    covers = CanvasWidgetRenderer::getScanlineCovers();
    startIndices = CanvasWidgetRenderer::getScanlineStartIndices();
    counts = CanvasWidgetRenderer::getScanlineCounts();
    // Without covers the width is 0, which makes addCell and addSpan drop every pixel.
    width = covers != 0 ? CanvasWidgetRenderer::getScanlineWidth() : 0U;
    lastX = 0x7FFF;
    lastY = 0x7FFF;
    numSpans = 0;
    curStartIndex = startIndices;
    curCount = counts;
}

// Touching runs share a span even if their covers differ: a cell at 4 and then 3 pixels from 5
// give start 4, count 4.
void Scanline::startOrExtendSpan(int x, unsigned count)
{
    if (numSpans != 0 && x == lastX + 1)
    {
        *curCount = static_cast<uint16_t>(*curCount + count);
    }
    else
    {
        curStartIndex = startIndices + numSpans;
        curCount = counts + numSpans;
        *curStartIndex = static_cast<uint16_t>(x);
        *curCount = static_cast<uint16_t>(count);
        ++numSpans;
    }
}

void Scanline::addCell(int x, int y, unsigned cover)
{
    if (x < 0 || static_cast<uint32>(x) >= width)
    {
        return;
    }
    covers[x] = static_cast<uint8_t>(cover);
    startOrExtendSpan(x, 1U);
    lastX = x;
    lastY = y;
}

void Scanline::addSpan(int x, int y, unsigned count, unsigned cover)
{
    if (x < 0)
    {
        // With x = -3 and count 5, cut is 3 and 2 pixels remain, starting at 0.
        const uint32 cut = 0U - static_cast<uint32>(x);
        if (count <= cut)
        {
            return;
        }
        count -= cut;
        x = 0;
    }
    if (static_cast<uint32>(x) >= width || count == 0)
    {
        return;
    }
    if (count > width - static_cast<uint32>(x))
    {
        count = width - static_cast<uint32>(x);
    }
    memset(covers + x, static_cast<int>(cover), count);
    startOrExtendSpan(x, count);
    lastX = x + static_cast<int32>(count) - 1;
    lastY = y;
}

} // namespace tw
