#ifndef TW_BITMAP_HPP
#define TW_BITMAP_HPP

#include <cstddef>

#include "tw/Rect.hpp"
#include "tw/hal/Types.hpp"

namespace tw
{

/** Id of the display-sized image whose pixels are the HAL's animation-storage buffer. */
const BitmapId BITMAP_ANIMATION_STORAGE = 0xFFFE;

/**
 * A handle to one image of the bitmap database: nothing but a 16-bit id, copied by value.
 *
 * The database is an array of BitmapData records in flash, registered once at start-up before
 * anything is drawn; from then on every accessor is a constant-time index into it. A handle to an id
 * outside the database (BITMAP_INVALID included) is legal and yields an empty bitmap: size 0, empty
 * solid rectangle, no data, format RGB565. No RAM cache and no run-time bitmaps are kept: the
 * accessors always answer from the database. GUI task only.
 */
class Bitmap
{
public:
    /** Pixel formats; the values are stored in the 3-bit format field of a BitmapData record. */
    enum BitmapFormat
    {
        RGB565 = 0,   ///< 16-bit pixels (not drawable on the 24-bpp display)
        RGB888 = 1,   ///< 3 bytes per pixel: blue, green, red
        ARGB8888 = 2, ///< little-endian 0xAARRGGBB words: blue, green, red, alpha
        BW = 3,       ///< 1 bit per pixel
        BW_RLE = 4,   ///< run-length coded 1 bit per pixel
        GRAY2 = 5,    ///< 2 bits per pixel
        GRAY4 = 6     ///< 4 bits per pixel
    };

    /**
     * One database record, a storage format: little-endian, 20 bytes on the board (two 32-bit
     * addresses, then the u16 fields). On a 64-bit host the addresses are native pointers; the rest
     * is identical. The last word holds the solid rectangle's height in bits 0..12 and the format in
     * bits 13..15.
     */
    struct BitmapData
    {
        const uint8* data;      ///< first byte of the pixel data
        const uint8* alphaData; ///< separate alpha plane, or null
        uint16 width;
        uint16 height;
        uint16 solidRect_x;
        uint16 solidRect_y;
        uint16 solidRect_width;
        uint16 solidRect_height : 13;
        uint16 format : 3; ///< a BitmapFormat value
    };

    explicit Bitmap(BitmapId id = BITMAP_INVALID) : bitmapId(id) {}

    BitmapId getId() const { return bitmapId; }

    const uint8* getData() const;
    const uint8* getAlphaData() const;
    BitmapFormat getFormat() const;
    uint16 getWidth() const;
    uint16 getHeight() const;
    /** The largest fully opaque rectangle, in bitmap coordinates. */
    Rect getSolidRect() const;
    /** True when the solid rectangle is narrower or lower than the bitmap (its position is ignored). */
    bool hasTransparentPixels() const;

    bool operator==(const Bitmap& other) const { return bitmapId == other.bitmapId; }
    bool operator!=(const Bitmap& other) const { return bitmapId != other.bitmapId; }

    /**
     * Registers the database (n records). Only the first registration stands. The cache arguments
     * are accepted for interface compatibility; no cache is set up, so nothing is ever read from
     * RAM copies. numberOfDynamicBitmaps reserves ids after the database that answer as empty.
     */
    static void registerBitmapDatabase(const BitmapData* data, uint16 n, uint16* cache = 0,
                                       uint32 cacheSize = 0, uint32 numberOfDynamicBitmaps = 0);

private:
    enum IdKind
    {
        DATABASE,
        DYNAMIC,
        ANIMATION_STORAGE,
        UNKNOWN
    };

    IdKind kind() const;

    BitmapId bitmapId;

    static const BitmapData* bitmaps;
    static uint16 numberOfBitmaps;
    static uint16 numberOfDynamicBitmaps;
};

typedef Bitmap::BitmapData BitmapData;

static_assert(offsetof(BitmapData, width) == 2 * sizeof(void*),
              "BitmapData: two addresses, then the u16 fields");
static_assert(sizeof(BitmapData) == (sizeof(void*) == 4 ? 20 : 32),
              "BitmapData is a 20-byte storage format on the board (32 with 64-bit pointers)");

} // namespace tw

#endif // TW_BITMAP_HPP
