#include "tw/canvas_widget_renderer/CanvasWidgetRenderer.hpp"

#include <cstdint>

namespace tw
{

uint8_t* CanvasWidgetRenderer::memoryBuffer = 0;
uint32 CanvasWidgetRenderer::memoryBufferSize = 0;
uint32 CanvasWidgetRenderer::scanlineWidth = 0;
uint8_t* CanvasWidgetRenderer::scanlineCovers = 0;
uint16_t* CanvasWidgetRenderer::scanlineStartIndices = 0;
uint16_t* CanvasWidgetRenderer::scanlineCounts = 0;
Cell* CanvasWidgetRenderer::outlineBuffer = 0;
uint32 CanvasWidgetRenderer::outlineBufferSize = 0;

namespace
{
uint32 roundUp4(uint32 n)
{
    return (n + 3U) & ~3U;
}
} // namespace

void CanvasWidgetRenderer::setupBuffer(uint8_t* buffer, unsigned size)
{
    memoryBuffer = buffer;
    memoryBufferSize = size;
    // Forget any division of an earlier buffer: a new buffer at the same address but of another
    // size must be divided afresh, not taken for the old one.
    scanlineWidth = 0;
    scanlineCovers = 0;
    scanlineStartIndices = 0;
    scanlineCounts = 0;
    outlineBuffer = 0;
    outlineBufferSize = 0;
}

bool CanvasWidgetRenderer::hasBuffer()
{
    return memoryBuffer != 0 && memoryBufferSize != 0;
}

bool CanvasWidgetRenderer::setScanlineWidth(unsigned width)
{
    // The regions hold 16-bit indices and cells, so they start on a 4-byte boundary; a buffer that
    // does not is used from its first aligned byte.
    const uint32 skip = static_cast<uint32>((4U - (reinterpret_cast<uintptr_t>(memoryBuffer) & 3U)) & 3U);
    uint8_t* const start = memoryBuffer + (memoryBuffer != 0 && skip <= memoryBufferSize ? skip : 0U);

    if (width == scanlineWidth && scanlineCovers == start && memoryBuffer != 0)
    {
        return outlineBufferSize >= 16;
    }

    scanlineWidth = width;
    // Until the division succeeds there are no cells: a failed division must not leave the size of
    // an earlier one behind for the shortcut above.
    outlineBuffer = 0;
    outlineBufferSize = 0;
    if (memoryBuffer == 0 || skip > memoryBufferSize)
    {
        scanlineCovers = 0;
        return false;
    }

    uint8_t* p = start;
    uint32 remaining = memoryBufferSize - skip;

    const uint32 coversSize = roundUp4(width);
    // Room for ceil(width / 2) spans, the most a row of `width` pixels can hold apart.
    const uint32 indicesSize = roundUp4((width + 1U) & ~1U);

    if (remaining < coversSize)
    {
        scanlineCovers = 0;
        return false;
    }
    scanlineCovers = p;
    p += coversSize;
    remaining -= coversSize;

    if (remaining < indicesSize)
    {
        return false;
    }
    scanlineStartIndices = reinterpret_cast<uint16_t*>(p);
    p += indicesSize;
    remaining -= indicesSize;

    if (remaining < indicesSize)
    {
        return false;
    }
    scanlineCounts = reinterpret_cast<uint16_t*>(p);
    p += indicesSize;
    remaining -= indicesSize;

    outlineBuffer = reinterpret_cast<Cell*>(p);
    outlineBufferSize = remaining;
    return outlineBufferSize >= 16;
}

} // namespace tw
