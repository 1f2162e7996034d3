/*
 * Builds the fixed data that the rendering tests draw with: two fonts with glyphs, one without,
 * and a database of six bitmaps. Synthetic coverage and pixel bytes come from a small seeded
 * generator, so they are the same in each run. Much of the data sits in function-local statics
 * made on first use: asking for font20 fills its glyph bytes, and asking for the database fills
 * the pixels it points to. Registration passes that database on and has to come before a test uses
 * a bitmap id.
 */
#include "RenderTestSupport.hpp"

namespace rt
{
namespace
{

uint32 lcg(uint32& state)
{
    // Wraps modulo 2^32. The eight lowest bits of such a generator repeat after at most 256 steps,
    // so they are dropped.
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// Data offsets follow from the sizes: 'H' is 13 wide, so 7 bytes a row, times 14 rows is 98, and
// 28 + 98 = 126 is where 'W' starts. The last glyph ends at 492 + 44 = 536, the size of the array
// in font20Pixels().
const GlyphNode font20Glyphs[] = {
    {0, 0x21, 4, 14, 14, 2, 8, 255, 0, GLYPH_DATA_FORMAT_A4},
    {28, 0x48, 13, 14, 14, 1, 15, 255, 0, GLYPH_DATA_FORMAT_A4},
    {126, 0x57, 19, 14, 14, 0, 20, 255, 0, GLYPH_DATA_FORMAT_A4},
    {266, 0x64, 10, 15, 15, 1, 12, 255, 0, GLYPH_DATA_FORMAT_A4},
    {341, 0x65, 10, 11, 11, 1, 12, 0, 1, GLYPH_DATA_FORMAT_A4},
    {396, 0x6C, 3, 15, 15, 1, 5, 255, 0, GLYPH_DATA_FORMAT_A4},
    {426, 0x6F, 11, 11, 11, 1, 12, 1, 1, GLYPH_DATA_FORMAT_A4},
    {492, 0x72, 8, 11, 11, 1, 9, 255, 0, GLYPH_DATA_FORMAT_A4},
};

const KerningNode font20Kerning[] = {{0x57, -1, 0}, {0x57, -1, 0}};

// Synthetic A4 coverage in the generated layout: rows of (width + 1) / 2 bytes, low nibble first,
// the spare nibble of an odd-width row 0; every value 0..15 occurs.
const uint8* font20Pixels()
{
    static uint8 data[536];
    static bool built = false;
    if (!built)
    {
        uint32 state = 20;
        for (const GlyphNode& g : font20Glyphs)
        {
            const int rowBytes = (g.width() + 1) / 2;
            for (int y = 0; y < g.height(); y++)
            {
                for (int x = 0; x < rowBytes * 2; x++)
                {
                    const uint8 v = x < g.width() ? static_cast<uint8>(lcg(state) & 0xF) : 0;
                    uint8& b = data[g.dataOffset + y * rowBytes + x / 2];
                    // The even column comes first and sets the whole byte, the odd one adds the
                    // high nibble: 5, then 10, gives 0xA5.
                    b = static_cast<uint8>((x & 1) ? (b | (v << 4)) : v);
                }
            }
        }
        built = true;
    }
    return data;
}

const uint8 solidA4[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

std::vector<GlyphNode> makeWrapGlyphs()
{
    std::vector<GlyphNode> g;
    g.push_back({0, 0x20, 0, 0, 0, 0, 5, 0, 0, GLYPH_DATA_FORMAT_A4});
    g.push_back({0, 0x2E, 2, 2, 2, 2, 6, 0, 0, GLYPH_DATA_FORMAT_A4});
    g.push_back({0, 0x3F, 8, 8, 8, 1, 10, 0, 0, GLYPH_DATA_FORMAT_A4});
    g.push_back({0, 0x5E, 8, 2, 8, 1, 10, 0, 0, GLYPH_DATA_FORMAT_A4}); // '^': the top two rows only
    for (UnicodeChar c = 'a'; c <= 'z'; c++)
    {
        g.push_back({0, c, 8, 8, 8, 1, 10, 0, 0, GLYPH_DATA_FORMAT_A4});
    }
    g.push_back({0, 0x2026, 6, 2, 2, 0, 6, 0, 0, GLYPH_DATA_FORMAT_A4});
    return g;
}

const KerningNode noKerning[] = {{0, 0, 0}};

struct Pixels
{
    std::vector<uint8> bytes[NUMBER_OF_TEST_BITMAPS];
    Pixels()
    {
        // Must agree with the sizes and formats in testBitmapDatabase().
        const int sizes[NUMBER_OF_TEST_BITMAPS] = {100 * 50 * 4, 170 * 60 * 4, 170 * 60 * 4,
                                                   21 * 10 * 3,  4 * 4 * 2,    10 * 8 * 4};
        uint32 state = 7;
        for (int i = 0; i < NUMBER_OF_TEST_BITMAPS; i++)
        {
            bytes[i].resize(sizes[i]);
            for (uint8& b : bytes[i])
            {
                b = static_cast<uint8>(lcg(state));
            }
        }
    }
};

Pixels& pixels()
{
    static Pixels p;
    return p;
}

} // namespace

const InternalFlashFont& font20()
{
    static InternalFlashFont f(font20Glyphs, 8, 20, 0, 4, 0, 0, font20Pixels(), font20Kerning, 0, 0);
    return f;
}

const InternalFlashFont& wrapFont()
{
    // Must come before the font, which gets a pointer into this vector; the vector may not grow
    // afterwards.
    static std::vector<GlyphNode> glyphs = makeWrapGlyphs();
    static InternalFlashFont f(glyphs.data(), static_cast<uint16>(glyphs.size()), 8, 2, 4, 0, 0, solidA4,
                               noKerning, '?', 0x2026);
    return f;
}

const InternalFlashFont& emptyFont()
{
    // The glyph count is 0 although the table is filled, so even the fallback 'H' is not to be
    // found.
    static InternalFlashFont f(font20Glyphs, 0, 10, 0, 4, 0, 0, font20Pixels(), font20Kerning, 'H', 0);
    return f;
}

const uint8* testPixels(int id)
{
    return pixels().bytes[id].data();
}

const BitmapData* testBitmapDatabase()
{
    static const BitmapData db[NUMBER_OF_TEST_BITMAPS] = {
        {testPixels(0), 0, 100, 50, 0, 0, 100, 50, Bitmap::ARGB8888},
        {testPixels(1), 0, 170, 60, 11, 4, 148, 50, Bitmap::ARGB8888},
        {testPixels(2), 0, 170, 60, 11, 4, 148, 50, Bitmap::ARGB8888},
        {testPixels(3), 0, 21, 10, 0, 0, 21, 10, Bitmap::RGB888},
        {testPixels(4), 0, 4, 4, 0, 0, 4, 4, Bitmap::RGB565},
        {testPixels(5), 0, 10, 8, 1, 1, 8, 7, Bitmap::ARGB8888},
    };
    return db;
}

void registerTestBitmaps()
{
    Bitmap::registerBitmapDatabase(testBitmapDatabase(), NUMBER_OF_TEST_BITMAPS, 0, 0, 0);
}

} // namespace rt
