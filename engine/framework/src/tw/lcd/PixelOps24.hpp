#ifndef TW_LCD_PIXELOPS24_HPP
#define TW_LCD_PIXELOPS24_HPP

#include "tw/hal/Types.hpp"

namespace tw
{
namespace pixel24
{

/*
 * The CPU loops of the 24-bpp back end over byte buffers: three bytes per pixel, blue, green, red;
 * strides in bytes. Each operation has a plain loop that is literally the blending arithmetic and
 * fast loops that must give the same bytes (a differential test holds them to it). The dispatchers
 * (fill, copyRgb888, blitArgb8888, blendSpanRgb888, blendSpanArgb8888, blendGlyph) pick the fast loop
 * for the case.
 *
 * Arithmetic: with an 8-bit alpha a, each byte becomes (c * a + d * (256 - a)) >> 8; with a 16-bit
 * weight m (alpha times a per-pixel alpha), (c * m + d * (65536 - m)) >> 16. Weights are taken from
 * 256 and 65536, not from 255 and 65025, and shifts replace the divisions.
 */

void fillPlain(uint8* dst, uint32 dstStride, uint16 width, uint16 height, uint32 color, uint8 alpha);
/** alpha 255: stores whole 32-bit words once the row is word-aligned. */
void fillOpaque(uint8* dst, uint32 dstStride, uint16 width, uint16 height, uint32 color);
/** alpha below 255: blends two bytes per multiply. */
void fillConstAlpha(uint8* dst, uint32 dstStride, uint16 width, uint16 height, uint32 color, uint8 alpha);
void fill(uint8* dst, uint32 dstStride, uint16 width, uint16 height, uint32 color, uint8 alpha);

void copyRgb888Plain(uint8* dst, uint32 dstStride, const uint8* src, uint32 srcStride, uint16 width,
                     uint16 height, uint8 alpha);
void copyRgb888Opaque(uint8* dst, uint32 dstStride, const uint8* src, uint32 srcStride, uint16 width,
                      uint16 height);
void blendRgb888ConstAlpha(uint8* dst, uint32 dstStride, const uint8* src, uint32 srcStride, uint16 width,
                           uint16 height, uint8 alpha);
void copyRgb888(uint8* dst, uint32 dstStride, const uint8* src, uint32 srcStride, uint16 width, uint16 height,
                uint8 alpha);

/** src holds little-endian 0xAARRGGBB words (bytes blue, green, red, alpha); srcStride in bytes. */
void blendArgb8888Plain(uint8* dst, uint32 dstStride, const uint8* src, uint32 srcStride, uint16 width,
                        uint16 height, uint8 alpha);
/** Global alpha 255: opaque pixels are copied, transparent ones skipped, the rest blended. */
void blendArgb8888(uint8* dst, uint32 dstStride, const uint8* src, uint32 srcStride, uint16 width,
                   uint16 height);
void blendArgb8888ConstAlpha(uint8* dst, uint32 dstStride, const uint8* src, uint32 srcStride, uint16 width,
                             uint16 height, uint8 alpha);
void blitArgb8888(uint8* dst, uint32 dstStride, const uint8* src, uint32 srcStride, uint16 width,
                  uint16 height, uint8 alpha);

/**
 * A span of a bitmap under a shape: n pixels, one coverage byte c per pixel (covers), global alpha
 * alpha. RGB888 source (3 bytes a pixel): at alpha 255 the weight is c, (s * c + d * (256 - c)) >> 8,
 * and a cover of 255 copies; below 255 the 16-bit weight is c * alpha. ARGB8888 source (4 bytes a
 * pixel, as blendArgb8888Plain): at alpha 255 the 16-bit weight is c * A and 65025 copies; below
 * 255 the 24-bit weight c * alpha * A, (s * w + d * (2^24 - w)) >> 24.
 */
void blendSpanRgb888Plain(uint8* dst, const uint8* src, const uint8* covers, uint32 n, uint8 alpha);
void blendSpanRgb888(uint8* dst, const uint8* src, const uint8* covers, uint32 n, uint8 alpha);
void blendSpanArgb8888Plain(uint8* dst, const uint8* src, const uint8* covers, uint32 n, uint8 alpha);
void blendSpanArgb8888(uint8* dst, const uint8* src, const uint8* covers, uint32 n, uint8 alpha);

/**
 * Blends glyph coverage values in one colour. Values of bitsPerPixel bits are read from data
 * starting at bit bitOffset, least significant bits of a byte first; rows are rowLength values long,
 * of which the first columns are drawn. The destination moves pixelStep bytes per value and
 * lineStep bytes per row (negative for rotated text). A value v expands to
 * a = (v << (8 - bitsPerPixel)) | (255 >> bitsPerPixel); 0 leaves the pixel.
 */
void blendGlyphPlain(uint8* dst, int32 pixelStep, int32 lineStep, const uint8* data, uint32 bitOffset,
                     uint16 rowLength, uint8 bitsPerPixel, int16 rows, int16 columns, uint32 color,
                     uint8 alpha);
/** bitsPerPixel 4, with the 16 weights precomputed. */
void blendGlyphA4(uint8* dst, int32 pixelStep, int32 lineStep, const uint8* data, uint32 bitOffset,
                  uint16 rowLength, int16 rows, int16 columns, uint32 color, uint8 alpha);
void blendGlyph(uint8* dst, int32 pixelStep, int32 lineStep, const uint8* data, uint32 bitOffset,
                uint16 rowLength, uint8 bitsPerPixel, int16 rows, int16 columns, uint32 color, uint8 alpha);

} // namespace pixel24
} // namespace tw

#endif // TW_LCD_PIXELOPS24_HPP
