#ifndef TW_LCD_LCD24BPP_HPP
#define TW_LCD_LCD24BPP_HPP

#include "tw/lcd/LCD.hpp"

namespace tw
{

/**
 * The drawing back end of the 24-bpp frame buffer: three bytes per pixel (blue, green, red), rows of
 * HAL::FRAME_BUFFER_WIDTH pixels without padding.
 *
 * Every operation asks HAL::getBlitCaps() anew and queues a blit when the blitter can do the
 * operation; otherwise the CPU draws between HAL::lockFrameBuffer and HAL::unlockFrameBuffer with the
 * exact 8.8 / 16.16 fixed-point blending (weights 256 - alpha and 65536 - m, shifts). Only RGB888 and
 * ARGB8888 sources are drawable; other formats draw nothing. One instance, created at start-up and
 * handed to the HAL; GUI task only; no state.
 */
class LCD24bpp : public LCD
{
public:
    LCD24bpp() {}

    void init() override {}
    void drawPartialBitmap(const Bitmap& bitmap, int16 x, int16 y, const Rect& rect, uint8 alpha = 255,
                           bool useOptimized = true) override;
    void blitCopy(const uint16* sourceData, const Rect& source, const Rect& blitRect, uint8 alpha,
                  bool hasTransparentPixels) override;
    void blitCopy(const uint8* sourceData, Bitmap::BitmapFormat sourceFormat, const Rect& source,
                  const Rect& blitRect, uint8 alpha, bool hasTransparentPixels) override;
    /** Not used by this system: copies nothing and returns null. */
    uint16* copyFrameBufferRegionToMemory(const Rect& region,
                                          BitmapId bitmapId = BITMAP_ANIMATION_STORAGE) override;
    void fillRect(const Rect& rect, colortype color, uint8 alpha = 255) override;
    uint8 bitDepth() const override { return 24; }
    /** Not used by this system: draws nothing. */
    void drawTextureMapScanLine(const TextureMapScanLine& scanLine) override;
    void drawGlyph(uint16* frameBuffer, Rect widgetArea, int16 x, int16 y, int16 offsetX, int16 offsetY,
                   const Rect& invalidatedArea, const GlyphNode* glyph, const uint8* glyphData,
                   colortype color, uint8 bitsPerPixel, uint8 alpha, TextRotation rotation) override;

    /**
     * Copies part of an ARGB8888 source (one 32-bit word per pixel), blending each pixel by its own
     * alpha and alpha. Callers skip alpha 0 themselves.
     */
    void blitCopyARGB8888(const uint16* sourceData, const Rect& source, const Rect& blitRect, uint8 alpha);

    /** Destination step in pixels from one glyph column to the next. */
    static int32 nextPixel(bool rotatedDisplay, TextRotation textRotation);
    /** Destination step in pixels from one glyph row to the next. */
    static int32 nextLine(bool rotatedDisplay, TextRotation textRotation);
};

} // namespace tw

#endif // TW_LCD_LCD24BPP_HPP
