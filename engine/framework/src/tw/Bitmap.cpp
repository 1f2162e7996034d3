/*
 * Answers queries about a bitmap id: where its pixels are, their format, its size and its opaque
 * part. Each query first classifies the id with kind(), then reads the registered table, uses the
 * display's own values for animation storage, or falls back to a default. The table pointer and
 * counts are static and shared by all bitmaps, so a database id resolves only after registration.
 */
#include "tw/Bitmap.hpp"

#include "tw/hal/HAL.hpp"
#include "tw/lcd/LCD.hpp"

namespace tw
{

const Bitmap::BitmapData* Bitmap::bitmaps = 0;
uint16 Bitmap::numberOfBitmaps = 0;
uint16 Bitmap::numberOfDynamicBitmaps = 0;

void Bitmap::registerBitmapDatabase(const BitmapData* data, uint16 n, uint16* cache, uint32 cacheSize,
                                    uint32 numberOfDynamic)
{
    (void)cache;
    (void)cacheSize;
    // Null data leaves this guard open: the counts are stored, yet a later call can still register
    // a table.
    if (bitmaps != 0)
    {
        return; // the first registration stands
    }
    bitmaps = data;
    numberOfBitmaps = n;
    numberOfDynamicBitmaps = static_cast<uint16>(numberOfDynamic);
}

Bitmap::IdKind Bitmap::kind() const
{
    if (bitmaps != 0 && bitmapId < numberOfBitmaps)
    {
        return DATABASE;
    }
    // With 10 table entries and 2 dynamic ones, ids 0 to 9 are DATABASE while 10 and 11 are
    // DYNAMIC. The sum is formed in 32 bits because a uint16 could wrap.
    if (bitmapId < static_cast<uint32>(numberOfBitmaps) + numberOfDynamicBitmaps)
    {
        return DYNAMIC;
    }
    if (bitmapId == BITMAP_ANIMATION_STORAGE)
    {
        return ANIMATION_STORAGE;
    }
    return UNKNOWN;
}

const uint8* Bitmap::getData() const
{
    switch (kind())
    {
    case DATABASE:
        return bitmaps[bitmapId].data;
    case ANIMATION_STORAGE:
        return reinterpret_cast<const uint8*>(HAL::getInstance()->getAnimationStorage());
    // Dynamic and unknown ids have no data here, so callers must expect null.
    default:
        return 0;
    }
}

const uint8* Bitmap::getAlphaData() const
{
    return kind() == DATABASE ? bitmaps[bitmapId].alphaData : 0;
}

Bitmap::BitmapFormat Bitmap::getFormat() const
{
    switch (kind())
    {
    case DATABASE:
        return static_cast<BitmapFormat>(bitmaps[bitmapId].format);
    case ANIMATION_STORAGE:
        switch (HAL::getInstance()->lcd().bitDepth())
        {
        case 24:
            return RGB888;
        case 4:
            return GRAY4;
        case 2:
            return GRAY2;
        case 1:
            return BW;
        // Depths not listed above, 16 among them, map to RGB565.
        default:
            return RGB565;
        }
    default:
        return RGB565;
    }
}

uint16 Bitmap::getWidth() const
{
    switch (kind())
    {
    case DATABASE:
        return bitmaps[bitmapId].width;
    case ANIMATION_STORAGE:
        return HAL::DISPLAY_WIDTH;
    default:
        return 0;
    }
}

uint16 Bitmap::getHeight() const
{
    switch (kind())
    {
    case DATABASE:
        return bitmaps[bitmapId].height;
    case ANIMATION_STORAGE:
        return HAL::DISPLAY_HEIGHT;
    default:
        return 0;
    }
}

Rect Bitmap::getSolidRect() const
{
    switch (kind())
    {
    case DATABASE:
    {
        const BitmapData& d = bitmaps[bitmapId];
        return Rect(static_cast<int16>(d.solidRect_x), static_cast<int16>(d.solidRect_y),
                    static_cast<int16>(d.solidRect_width), static_cast<int16>(d.solidRect_height));
    }
    case ANIMATION_STORAGE:
        return Rect(0, 0, static_cast<int16>(HAL::DISPLAY_WIDTH), static_cast<int16>(HAL::DISPLAY_HEIGHT));
    default:
        return Rect();
    }
}

bool Bitmap::hasTransparentPixels() const
{
    if (kind() != DATABASE)
    {
        return false;
    }
    const BitmapData& d = bitmaps[bitmapId];
    // A 10x10 bitmap with a 10x8 solid rectangle reports true; the position of the rectangle is
    // not needed.
    return d.solidRect_width < d.width || d.solidRect_height < d.height;
}

} // namespace tw
