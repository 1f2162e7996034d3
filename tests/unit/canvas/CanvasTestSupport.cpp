/*
 * Registers one table of test bitmaps per process and hands out the two pixel stores that tests
 * may overwrite. The table keeps raw pointers into those stores, so tests may assign elements but
 * must not resize the vectors, which could move the data. Entries with null data describe only a
 * size and a format.
 */
#include "CanvasTestSupport.hpp"

namespace canvastest
{
std::vector<uint32_t>& argbPixels()
{
    static std::vector<uint32_t> pixels(104 * 4, 0);
    return pixels;
}

std::vector<uint8_t>& rgbPixels()
{
    static std::vector<uint8_t> pixels(104 * 4 * 3, 0);
    return pixels;
}

void ensureTestBitmaps()
{
    static std::vector<uint16_t> rgb565(8 * 8, 0xFFFF);
    // The order must match TestBitmapId, whose values count up from 0 to BMP_COUNT - 1.
    static const tw::BitmapData database[BMP_COUNT] = {
        {reinterpret_cast<const tw::uint8*>(argbPixels().data()), nullptr, 104, 4, 0, 0, 0, 0,
         tw::Bitmap::ARGB8888},
        {rgbPixels().data(), nullptr, 104, 4, 0, 0, 104, 4, tw::Bitmap::RGB888},
        {nullptr, nullptr, 672, 15, 0, 0, 672, 15, tw::Bitmap::ARGB8888},
        {nullptr, nullptr, 672, 15, 0, 0, 672, 15, tw::Bitmap::ARGB8888},
        {nullptr, nullptr, 58, 58, 0, 0, 0, 0, tw::Bitmap::ARGB8888},
        {nullptr, nullptr, 104, 104, 0, 0, 0, 0, tw::Bitmap::ARGB8888},
        {reinterpret_cast<const tw::uint8*>(rgb565.data()), nullptr, 8, 8, 0, 0, 8, 8, tw::Bitmap::RGB565},
        {nullptr, nullptr, 104, 4, 0, 0, 0, 0, tw::Bitmap::ARGB8888},
        {nullptr, nullptr, 15, 672, 0, 0, 15, 672, tw::Bitmap::ARGB8888},
    };
    static bool registered = false;
    if (!registered)
    {
        tw::Bitmap::registerBitmapDatabase(database, BMP_COUNT);
        registered = true;
    }
}
} // namespace canvastest
