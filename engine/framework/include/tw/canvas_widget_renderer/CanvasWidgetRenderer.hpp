#ifndef TW_CANVAS_WIDGET_RENDERER_CANVASWIDGETRENDERER_HPP
#define TW_CANVAS_WIDGET_RENDERER_CANVASWIDGETRENDERER_HPP

#include "tw/canvas_widget_renderer/Cell.hpp"
#include "tw/hal/Types.hpp"

namespace tw
{

/**
 * Owner of the one memory buffer that every canvas widget rasterizes in (static state, one for the
 * whole system). The buffer is supplied once by the screen that owns it and is not owned here.
 * setScanlineWidth divides it for a strip width into the scanline arrays (one coverage byte per
 * pixel, span start indices and span lengths) and the cell array, which takes the rest.
 * GUI task only; only one canvas may use the division at a time.
 */
class CanvasWidgetRenderer
{
public:
    /** Records the buffer and its size (forgetting the division of any earlier buffer). */
    static void setupBuffer(uint8_t* buffer, unsigned size);

    /** True when a buffer with a non-zero size is set. */
    static bool hasBuffer();

    /**
     * Divides the buffer for rows of `width` pixels. Returns true when at least 16 bytes (two cells)
     * are left for cells; false when the buffer is too small (then no cells are available).
     */
    static bool setScanlineWidth(unsigned width);

    static unsigned getScanlineWidth() { return scanlineWidth; }
    static uint8_t* getScanlineCovers() { return scanlineCovers; }
    static uint16_t* getScanlineStartIndices() { return scanlineStartIndices; }
    static uint16_t* getScanlineCounts() { return scanlineCounts; }
    static Cell* getOutlineBuffer() { return outlineBuffer; }
    /** Size of the cell array in bytes. */
    static unsigned getOutlineBufferSize() { return outlineBufferSize; }

private:
    static uint8_t* memoryBuffer;
    static uint32 memoryBufferSize;
    static uint32 scanlineWidth;
    static uint8_t* scanlineCovers;
    static uint16_t* scanlineStartIndices;
    static uint16_t* scanlineCounts;
    static Cell* outlineBuffer;
    static uint32 outlineBufferSize;
};

} // namespace tw

#endif // TW_CANVAS_WIDGET_RENDERER_CANVASWIDGETRENDERER_HPP
