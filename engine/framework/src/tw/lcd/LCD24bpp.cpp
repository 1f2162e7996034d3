/*
 * Draws rectangles, bitmaps and glyphs into a frame buffer of three bytes a pixel. Fills and
 * copies reject empty areas, turn display coordinates into frame-buffer coordinates and ask the
 * HAL's capability mask whether the hardware takes the operation; if not, they lock the frame
 * buffer, run the matching pixel24 loop and unlock it. Bitmaps reach the two copy routines through
 * a switch on their format. Glyphs are clipped here and blended into a frame buffer that the
 * caller passes in, so drawGlyph does no locking of its own.
 */
#include "tw/lcd/LCD24bpp.hpp"

#include "PixelOps24.hpp"
#include "tw/DisplayTransformation.hpp"
#include "tw/hal/HAL.hpp"

namespace tw
{

namespace
{

// Takes frame-buffer coordinates, not display ones, and checks no bounds. The pointer becomes a
// byte pointer before the offset is added, because a three-byte pixel can start in the middle of a
// uint16.
inline uint8* pixelAddress(uint16* frameBuffer, int32 x, int32 y)
{
    return reinterpret_cast<uint8*>(frameBuffer) + (x + y * static_cast<int32>(HAL::FRAME_BUFFER_WIDTH)) * 3;
}

inline uint32 frameBufferStride()
{
    return static_cast<uint32>(HAL::FRAME_BUFFER_WIDTH) * 3u;
}

inline bool hasCap(uint32 caps, uint32 op)
{
    return (caps & op) != 0;
}

/**
 * Steps 1 to 3 of every copy: the rectangles in frame-buffer coordinates, blit made absolute; the
 * return value is the offset in pixels of the blit's first pixel within the source.
 */
int32 prepareCopy(const Rect& source, const Rect& blitRect, Rect& src, Rect& blit)
{
    src = source;
    blit = blitRect;
    DisplayTransformation::transformDisplayToFrameBuffer(src);
    DisplayTransformation::transformDisplayToFrameBuffer(blit, source);
    // Must be computed while blit is still relative to the source; the next two lines make it
    // absolute. With no rotation, a source at (10, 20) of width 50 and a blit at (5, 2) give
    // offset 5 + 2 * 50 = 105, and blit moves to (15, 22).
    const int32 offset = blit.x + blit.y * static_cast<int32>(src.width);
    blit.x = static_cast<int16>(blit.x + src.x);
    blit.y = static_cast<int16>(blit.y + src.y);
    return offset;
}

} // namespace

void LCD24bpp::fillRect(const Rect& rect, colortype color, uint8 alpha)
{
    // A negative extent is as empty as a zero one: it must never become a 65535-pixel row.
    if (alpha == 0 || rect.width <= 0 || rect.height <= 0)
    {
        return;
    }
    Rect r = rect;
    DisplayTransformation::transformDisplayToFrameBuffer(r);
    HAL* hal = HAL::getInstance();
    const uint32 caps = hal->getBlitCaps();
    // Opaque and translucent fills are separate capabilities, so hardware that offers only one of
    // them still leaves the other to the software loop.
    if ((alpha == 255 && hasCap(caps, BLIT_OP_FILL)) ||
        (alpha < 255 && hasCap(caps, BLIT_OP_FILL_WITH_ALPHA)))
    {
        hal->blitFill(color, static_cast<uint16>(r.x), static_cast<uint16>(r.y), static_cast<uint16>(r.width),
                      static_cast<uint16>(r.height), alpha);
        return;
    }
    // The software path writes through the pointer returned by the lock, so every pixel must be
    // written before unlockFrameBuffer.
    uint16* frameBuffer = hal->lockFrameBuffer();
    pixel24::fill(pixelAddress(frameBuffer, r.x, r.y), frameBufferStride(), static_cast<uint16>(r.width),
                  static_cast<uint16>(r.height), color.getColor32(), alpha);
    hal->unlockFrameBuffer();
}

void LCD24bpp::blitCopy(const uint16* sourceData, const Rect& source, const Rect& blitRect, uint8 alpha,
                        bool hasTransparentPixels)
{
    if (alpha == 0 || blitRect.width <= 0 || blitRect.height <= 0)
    {
        return;
    }
    Rect src;
    Rect blit;
    const int32 offset = prepareCopy(source, blitRect, src, blit);
    // The offset counts pixels, hence the three bytes each; the cast comes first because
    // sourceData is only nominally a pointer to 16-bit units.
    const uint8* pixels = reinterpret_cast<const uint8*>(sourceData) + offset * 3;
    HAL* hal = HAL::getInstance();
    const uint32 caps = hal->getBlitCaps();
    // Any one of the three cases is enough for the hardware path. The plain copy capability counts
    // only when there is neither global alpha nor transparency to honour.
    if ((alpha < 255 && hasCap(caps, BLIT_OP_COPY_WITH_ALPHA)) ||
        (hasTransparentPixels && hasCap(caps, BLIT_OP_COPY_WITH_TRANSPARENT_PIXELS)) ||
        (alpha == 255 && !hasTransparentPixels && hasCap(caps, BLIT_OP_COPY)))
    {
        hal->blitCopy(reinterpret_cast<const uint16*>(pixels), static_cast<uint16>(blit.x),
                      static_cast<uint16>(blit.y), static_cast<uint16>(blit.width),
                      static_cast<uint16>(blit.height), static_cast<uint16>(src.width), alpha,
                      hasTransparentPixels);
        return;
    }
    uint16* frameBuffer = hal->lockFrameBuffer();
    // The source stride comes from the whole source width, not the blit width, so each row starts
    // directly below the previous one in the bitmap.
    pixel24::copyRgb888(pixelAddress(frameBuffer, blit.x, blit.y), frameBufferStride(), pixels,
                        static_cast<uint32>(src.width) * 3u, static_cast<uint16>(blit.width),
                        static_cast<uint16>(blit.height), alpha);
    hal->unlockFrameBuffer();
}

void LCD24bpp::blitCopyARGB8888(const uint16* sourceData, const Rect& source, const Rect& blitRect,
                                uint8 alpha)
{
    // Alpha 0 is not turned away here: in the software path it makes every pixel's weight 0, which
    // leaves the destination as it was.
    if (blitRect.width <= 0 || blitRect.height <= 0)
    {
        return;
    }
    Rect src;
    Rect blit;
    const int32 offset = prepareCopy(source, blitRect, src, blit);
    // Source pixels take four bytes and destination pixels three, so the source offset and stride
    // are scaled by 4 while the frame-buffer address is scaled by 3.
    const uint8* pixels = reinterpret_cast<const uint8*>(sourceData) + offset * 4;
    HAL* hal = HAL::getInstance();
    const uint32 caps = hal->getBlitCaps();
    if ((alpha == 255 && hasCap(caps, BLIT_OP_COPY_ARGB8888)) ||
        (alpha < 255 && hasCap(caps, BLIT_OP_COPY_ARGB8888_WITH_ALPHA)))
    {
        hal->blitCopyARGB8888(reinterpret_cast<const uint16*>(pixels), static_cast<uint16>(blit.x),
                              static_cast<uint16>(blit.y), static_cast<uint16>(blit.width),
                              static_cast<uint16>(blit.height), static_cast<uint16>(src.width), alpha);
        return;
    }
    uint16* frameBuffer = hal->lockFrameBuffer();
    pixel24::blitArgb8888(pixelAddress(frameBuffer, blit.x, blit.y), frameBufferStride(), pixels,
                          static_cast<uint32>(src.width) * 4u, static_cast<uint16>(blit.width),
                          static_cast<uint16>(blit.height), alpha);
    hal->unlockFrameBuffer();
}

void LCD24bpp::blitCopy(const uint8* sourceData, Bitmap::BitmapFormat sourceFormat, const Rect& source,
                        const Rect& blitRect, uint8 alpha, bool hasTransparentPixels)
{
    (void)hasTransparentPixels;
    // The overloads called here take uint16 pointers, but they turn them back into byte pointers
    // before any arithmetic. RGB888 has no alpha channel, so it is passed on as having no
    // transparent pixels.
    switch (sourceFormat)
    {
    case Bitmap::RGB888:
        blitCopy(reinterpret_cast<const uint16*>(sourceData), source, blitRect, alpha, false);
        break;
    case Bitmap::ARGB8888:
        blitCopyARGB8888(reinterpret_cast<const uint16*>(sourceData), source, blitRect, alpha);
        break;
    default:
        // Not drawable on a 24-bpp display.
        break;
    }
}

void LCD24bpp::drawPartialBitmap(const Bitmap& bitmap, int16 x, int16 y, const Rect& rect, uint8 alpha,
                                 bool useOptimized)
{
    (void)useOptimized;
    if (alpha == 0)
    {
        return;
    }
    // The source rectangle is the whole bitmap placed at (x, y), while rect selects a part
    // relative to it. Its width also serves as the row length of the pixel data.
    const Rect source(x, y, static_cast<int16>(bitmap.getWidth()), static_cast<int16>(bitmap.getHeight()));
    const uint16* data = reinterpret_cast<const uint16*>(bitmap.getData());
    switch (bitmap.getFormat())
    {
    case Bitmap::ARGB8888:
        blitCopyARGB8888(data, source, rect, alpha);
        break;
    case Bitmap::RGB888:
        blitCopy(data, source, rect, alpha, false);
        break;
    default:
        // RGB565 and the 1-, 2- and 4-bit formats have fewer bytes per pixel than a 24-bit copy
        // would read: they are not drawable here.
        break;
    }
}

uint16* LCD24bpp::copyFrameBufferRegionToMemory(const Rect& region, BitmapId bitmapId)
{
    (void)region;
    (void)bitmapId;
    return 0;
}

void LCD24bpp::drawTextureMapScanLine(const TextureMapScanLine& scanLine)
{
    (void)scanLine;
}

// Distance in pixels from one glyph column to the next. Moving by w goes one frame-buffer row
// down, by -w one row up; text rotation and display rotation can cancel out, so 90-degree text on
// a rotated display steps by 1, like upright text on an unrotated one.
int32 LCD24bpp::nextPixel(bool rotatedDisplay, TextRotation textRotation)
{
    const int32 w = HAL::FRAME_BUFFER_WIDTH;
    switch (textRotation)
    {
    case TEXT_ROTATE_90:
        return rotatedDisplay ? 1 : w;
    case TEXT_ROTATE_180:
        return rotatedDisplay ? w : -1;
    case TEXT_ROTATE_270:
        return rotatedDisplay ? -1 : -w;
    default:
        return rotatedDisplay ? -w : 1;
    }
}

// Distance in pixels from one glyph row to the next, at right angles to nextPixel in each case:
// where that one moves by 1 or -1, this one moves by w or -w, and the reverse. Change the two
// tables together.
int32 LCD24bpp::nextLine(bool rotatedDisplay, TextRotation textRotation)
{
    const int32 w = HAL::FRAME_BUFFER_WIDTH;
    switch (textRotation)
    {
    case TEXT_ROTATE_90:
        return rotatedDisplay ? w : -1;
    case TEXT_ROTATE_180:
        return rotatedDisplay ? -1 : -w;
    case TEXT_ROTATE_270:
        return rotatedDisplay ? -w : 1;
    default:
        return rotatedDisplay ? 1 : w;
    }
}

void LCD24bpp::drawGlyph(uint16* frameBuffer, Rect widgetArea, int16 x, int16 y, int16 offsetX, int16 offsetY,
                         const Rect& invalidatedArea, const GlyphNode* glyph, const uint8* glyphData,
                         colortype color, uint8 bitsPerPixel, uint8 alpha, TextRotation rotation)
{
    const int32 width = glyph->width();
    int32 height = glyph->height();
    if (width == 0 || height == 0)
    {
        return;
    }
    const int32 invRight = invalidatedArea.x + invalidatedArea.width;
    const int32 invBottom = invalidatedArea.y + invalidatedArea.height;

    // Horizontal placement: gx becomes the first column drawn, skipX the glyph columns cut away.
    int32 gx = x;
    int32 skipX = offsetX;
    if (skipX == 0)
    {
        gx += glyph->left;
    }
    else
    {
        // offsetX counts from the pen position, so the left bearing is taken off to get glyph
        // columns. Offset 5 with left 2 cuts 3 columns; offset 2 with left 5 gives -3, so nothing
        // is cut and gx moves 3 to the right.
        skipX -= glyph->left;
        if (skipX < 0)
        {
            gx -= skipX;
            skipX = 0;
        }
    }
    // Columns left of the invalidated area are cut too: with gx 8 and the area starting at 10,
    // skipX grows by 2 and drawing starts at 10.
    if (gx < invalidatedArea.x)
    {
        skipX += invalidatedArea.x - gx;
        gx = invalidatedArea.x;
    }

    // The rotation is applied after horizontal clipping, because for rotated text a shift of gx
    // can become a vertical move in the frame buffer.
    int16 rx = realX(widgetArea, static_cast<int16>(gx), y, rotation);
    int16 ry = realY(widgetArea, static_cast<int16>(gx), y, rotation);
    DisplayTransformation::transformDisplayToFrameBuffer(rx, ry);

    const bool a4 = bitsPerPixel == 4 && (glyph->flags & GLYPH_DATA_FORMAT_A4) != 0;
    const bool rotatedDisplay = HAL::DISPLAY_ROTATION == rotate90;
    HAL* hal = HAL::getInstance();

    // In these two combinations the glyph's rows run along frame-buffer rows, with steps of 1 and
    // w, which is the layout a rectangular hardware copy can use.
    if ((!rotatedDisplay && rotation == TEXT_ROTATE_0) || (rotatedDisplay && rotation == TEXT_ROTATE_90))
    {
        const uint32 caps = hal->getBlitCaps();
        uint32 op = 0;
        if (a4 && hasCap(caps, BLIT_OP_COPY_A4))
        {
            op = BLIT_OP_COPY_A4;
        }
        else if (bitsPerPixel == 8 && hasCap(caps, BLIT_OP_COPY_A8))
        {
            op = BLIT_OP_COPY_A8;
        }
        // The hardware call receives the glyph from its first byte, so it is used only when
        // nothing is cut on any side; a clipped glyph goes to the software loop.
        if (op != 0 && skipX == 0 && offsetY == 0 && gx + width <= invRight && y + height <= invBottom)
        {
            // The padding column of an odd-width A4 glyph has coverage 0.
            const uint16 w = static_cast<uint16>(op == BLIT_OP_COPY_A8 ? width : (width + 1) & ~1);
            hal->blitCopyGlyph(glyphData, static_cast<uint16>(rx), static_cast<uint16>(ry), w,
                               static_cast<uint16>(height), w, color, alpha, static_cast<BlitOperations>(op));
            return;
        }
    }

    // A4 rows are padded to whole bytes: width 7 gives a row length of 8 nibbles. Without the A4
    // flag the rows follow each other with no padding bits.
    const uint16 rowLength = static_cast<uint16>(width + ((a4 && (width & 1)) ? 1 : 0));
    uint32 bitOffset = 0;
    if (skipX != 0 || offsetY != 0)
    {
        // Start of the first visible value. With offsetY 2, row length 8, skipX 3 and 4 bits, it
        // is (16 + 3) * 4 = 76, the high nibble of byte 9.
        bitOffset = static_cast<uint32>(offsetY * rowLength + skipX) * bitsPerPixel;
        height -= offsetY;
    }
    const int32 rows = invBottom - y < height ? invBottom - y : height;
    // gx - skipX is where glyph column 0 would lie. With gx 10, skipX 2, invRight 15 and width 12,
    // visibleRight is 15 - 8 = 7 and 5 columns are drawn, 10 to 14.
    const int32 visibleRight = invRight - (gx - skipX) < width ? invRight - (gx - skipX) : width;
    const int32 columns = visibleRight - skipX;
    // Must precede the call below: the A4 loop converts the column count to unsigned, where a
    // negative count would become a huge one.
    if (rows <= 0 || columns <= 0)
    {
        return;
    }
    const int32 pixelStep = nextPixel(rotatedDisplay, rotation) * 3;
    const int32 lineStep = nextLine(rotatedDisplay, rotation) * 3;
    pixel24::blendGlyph(pixelAddress(frameBuffer, rx, ry), pixelStep, lineStep, glyphData, bitOffset,
                        rowLength, bitsPerPixel, static_cast<int16>(rows), static_cast<int16>(columns),
                        color.getColor32(), alpha);
}

} // namespace tw
