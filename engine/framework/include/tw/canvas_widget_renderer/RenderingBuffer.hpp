#ifndef TW_CANVAS_WIDGET_RENDERER_RENDERINGBUFFER_HPP
#define TW_CANVAS_WIDGET_RENDERER_RENDERINGBUFFER_HPP

#include "tw/hal/Types.hpp"

namespace tw
{

/**
 * The frame-buffer window of the area a canvas draws: its first byte, its size in pixels and the
 * byte distance between frame-buffer lines. xAdjust is the pixel offset inside the first byte for
 * displays below 8 bits per pixel (0 otherwise). Holds no memory of its own.
 */
class RenderingBuffer
{
public:
    RenderingBuffer() : buf(0), xAdjust(0), width(0), height(0), stride(0) {}

    void attach(uint8_t* buffer, uint8_t adjust, unsigned areaWidth, unsigned areaHeight, int lineStride)
    {
        buf = buffer;
        xAdjust = adjust;
        width = areaWidth;
        height = areaHeight;
        stride = lineStride;
    }

    /** First byte of row y of the area. */
    uint8_t* row(unsigned y) const { return buf + static_cast<int32>(y) * stride; }

    unsigned getWidth() const { return width; }
    unsigned getHeight() const { return height; }
    uint8_t getXAdjust() const { return xAdjust; }
    int getStride() const { return stride; }

private:
    uint8_t* buf;
    uint8_t xAdjust;
    uint32 width;
    uint32 height;
    int32 stride;
};

} // namespace tw

#endif // TW_CANVAS_WIDGET_RENDERER_RENDERINGBUFFER_HPP
