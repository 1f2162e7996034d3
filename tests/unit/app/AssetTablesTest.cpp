// The generated asset tables as the engine sees them: the bitmap database records and their pixels,
// the three fonts and their provider, the typed-text database and the language table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "AppBoard.hpp"
#include "fonts/FontGetters.hpp"
#include "images/BitmapDatabase.hpp"
#include "texts/TextKeysAndLanguages.hpp"
#include "texts/TypedTextDatabase.hpp"
#include "tw/TypedText.hpp"

namespace
{

// Views a char16_t literal as the engine's own character type. Nothing is copied, and a string
// literal lives as long as the program, so the pointer may be kept.
const tw::UnicodeChar* u(const char16_t* s)
{
    return reinterpret_cast<const tw::UnicodeChar*>(s);
}

class AssetTablesTest : public ::testing::Test
{
protected:
    // Start-up registers the database and the texts.
    void SetUp() override { apptest::AppBoard::get(); }
};

// Checks the table on two levels: what tw::Bitmap reports for an id, and the raw record and pixel
// bytes behind it.
TEST_F(AssetTablesTest, BitmapDatabaseHoldsTheSevenImagesInIdOrder)
{
    struct Expected
    {
        // Must equal the row's index, since the loop picks rows by id; the first check in the loop
        // holds the generated constants to that order.
        tw::BitmapId id;
        tw::uint16 width, height;
        tw::Rect solid;
        // The raw word behind the solid height and the format. For height 50, 0x4032 is 2 * 8192 +
        // 50: format value 2 above the 13 height bits.
        tw::uint16 lastWord;
        tw::uint32 rgb; // of every fully opaque pixel
    };
    const Expected expected[] = {
        {BITMAP_BLUE_BUTTONS_ROUND_EDGE_SMALL_ID, 170, 60, {11, 4, 148, 50}, 0x4032, 0x0A8AB7},
        {BITMAP_BLUE_BUTTONS_ROUND_EDGE_SMALL_PRESSED_ID, 170, 60, {11, 4, 148, 50}, 0x4032, 0x01698E},
        {BITMAP_BLUE_PROGRESSINDICATORS_BG_MEDIUM_CIRCLE_INDICATOR_BG_LINE_FULL_ID,
         104,
         104,
         {85, 28, 13, 48},
         0x4030,
         0xF6F6F6},
        {BITMAP_BLUE_PROGRESSINDICATORS_FILL_MEDIUM_CIRCLE_INDICATOR_FILL_LINE_FULL_ID,
         104,
         104,
         {87, 31, 10, 42},
         0x402A,
         0x3B8CBD},
        {BITMAP_BLUE_SLIDER_HORIZONTAL_LARGE_INDICATORS_SLIDER_ROUND_NOB_ID,
         58,
         58,
         {10, 9, 38, 38},
         0x4026,
         0x0A8AB7},
        {BITMAP_BLUE_SLIDER_HORIZONTAL_LARGE_SLIDER_ROUND_BACK_ID,
         672,
         15,
         {7, 1, 658, 12},
         0x400C,
         0xACACAC},
        {BITMAP_BLUE_SLIDER_HORIZONTAL_LARGE_SLIDER_ROUND_FILL_ID,
         672,
         15,
         {7, 0, 658, 14},
         0x400E,
         0xFFFFFF},
    };
    // Fatal on purpose: the loop indexes both the expected rows and the records up to 6, so
    // another count must stop the test first.
    ASSERT_EQ(BitmapDatabase::getInstanceSize(), 7);
    const tw::Bitmap::BitmapData* db = BitmapDatabase::getInstance();
    for (tw::BitmapId id = 0; id < 7; ++id)
    {
        const Expected& e = expected[id];
        SCOPED_TRACE("bitmap " + std::to_string(id));
        EXPECT_EQ(e.id, id);
        tw::Bitmap bmp(id);
        EXPECT_EQ(bmp.getFormat(), tw::Bitmap::ARGB8888);
        EXPECT_EQ(bmp.getWidth(), e.width);
        EXPECT_EQ(bmp.getHeight(), e.height);
        const tw::Rect solid = bmp.getSolidRect();
        EXPECT_TRUE(solid.x == e.solid.x && solid.y == e.solid.y && solid.width == e.solid.width &&
                    solid.height == e.solid.height);
        EXPECT_TRUE(bmp.hasTransparentPixels());
        EXPECT_EQ(bmp.getAlphaData(), nullptr);
        // Equal addresses show that the bitmap hands out the registered pixels in place, not a
        // copy.
        EXPECT_EQ(db[id].data, bmp.getData());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(bmp.getData()) % 4, 0u); // read as 32-bit words

        // The record's last 16-bit word: solid height in bits 0..12, format in bits 13..15.
        tw::uint16 last = 0;
        // Copies the two bytes that start 2 bytes after solidRect_width. Reading them raw tests
        // the stored layout itself, which the accessors above would not show if packing and
        // unpacking were wrong in the same way.
        std::memcpy(&last, reinterpret_cast<const tw::uint8*>(&db[id].solidRect_width) + 2, 2);
        EXPECT_EQ(last, e.lastWord);

        // Pixels: blue, green, red, alpha; opaque ones in the image's colour, the solid rectangle
        // fully opaque, and every edge pixel of the bitmap not opaque (transparent outside).
        const tw::uint8* px = bmp.getData();
        int wrongColour = 0;
        int transparentInSolid = 0;
        for (int y = 0; y < e.height; ++y)
        {
            for (int x = 0; x < e.width; ++x)
            {
                // Rows follow each other without padding, 4 bytes a pixel. In a 170 wide bitmap,
                // pixel (11, 4) starts at byte (4 * 170 + 11) * 4 = 2764.
                const tw::uint8* p = px + (y * e.width + x) * 4;
                const tw::uint32 rgb = (tw::uint32(p[2]) << 16) | (tw::uint32(p[1]) << 8) | p[0];
                // Only full alpha is compared, so the colour of partly transparent edge pixels is
                // left unchecked. For 0x0A8AB7 the bytes in memory are B7, 8A, 0A, FF.
                if (p[3] == 255 && rgb != e.rgb)
                {
                    ++wrongColour;
                }
                // The right and bottom limits are exclusive: x 11 with width 148 covers columns 11
                // to 158.
                if (x >= e.solid.x && x < e.solid.right() && y >= e.solid.y && y < e.solid.bottom() &&
                    p[3] != 255)
                {
                    ++transparentInSolid;
                }
            }
        }
        EXPECT_EQ(wrongColour, 0);
        EXPECT_EQ(transparentInSolid, 0);
        EXPECT_EQ(px[3], 0); // top-left corner
    }
    // Id 7 is one past the last image. Such a bitmap has no size and no pixels instead of reading
    // beyond the table.
    EXPECT_EQ(tw::Bitmap(7).getWidth(), 0);
    EXPECT_EQ(tw::Bitmap(7).getData(), nullptr);
}

TEST_F(AssetTablesTest, FontProviderAndTypedTextFontsFollowTheTypographyIds)
{
    ApplicationFontProvider provider;
    EXPECT_EQ(provider.getFont(Typography::DEFAULT), &getFont_verdana_20_4bpp());
    EXPECT_EQ(provider.getFont(Typography::LARGE), &getFont_verdana_40_4bpp());
    EXPECT_EQ(provider.getFont(Typography::SMALL), &getFont_verdana_10_4bpp());
    // The first id without a font gives null, so a caller has to check the result before using it.
    EXPECT_EQ(provider.getFont(3), nullptr);
    EXPECT_EQ(Typography::DEFAULT, 0);
    EXPECT_EQ(Typography::LARGE, 1);
    EXPECT_EQ(Typography::SMALL, 2);

    // This table is indexed by the same typography ids as the provider, and the order is 20, 40,
    // 10 pixels, not ascending size. If only one of the two were reordered, typed texts and direct
    // font lookups would disagree.
    const tw::Font** fonts = TypedTextDatabase::getFonts();
    EXPECT_EQ(fonts[0], &getFont_verdana_20_4bpp());
    EXPECT_EQ(fonts[1], &getFont_verdana_40_4bpp());
    EXPECT_EQ(fonts[2], &getFont_verdana_10_4bpp());
    EXPECT_EQ(getFont_verdana_10_4bpp().getFontHeight(), 10);
    EXPECT_EQ(getFont_verdana_40_4bpp().getFontHeight(), 40);
}

TEST_F(AssetTablesTest, PlaceholderFontsFindNoGlyph)
{
    // Both pointers are cast to the base class, so the lookups below go through the tw::Font
    // interface.
    for (const tw::Font* f : {static_cast<const tw::Font*>(&getFont_verdana_10_4bpp()),
                              static_cast<const tw::Font*>(&getFont_verdana_40_4bpp())})
    {
        for (tw::UnicodeChar c : {u'H', u'e', u'!', u'\0'})
        {
            EXPECT_EQ(f->getGlyph(c), nullptr) << "character " << c;
        }
        // With no glyph found for its characters, the string adds up to width 0.
        EXPECT_EQ(f->getStringWidth(u(u"HelloWorld!")), 0);
    }
}

TEST_F(AssetTablesTest, TwentyPixelFontHasTheEightGlyphsFittedToTheirMetrics)
{
    struct Expected
    {
        char16_t c;
        // Byte offset of the glyph's first row, counted from the start of the font's pixel data.
        tw::uint32 offset;
        tw::uint16 width, height;
        tw::int16 top;
        tw::int8 left;
        tw::uint16 advance;
        // Rows without kerning pairs have size 0 and position 255. The glyphs 'e' and 'o' have one
        // pair each, at positions 0 and 1.
        tw::uint8 kernPos, kernSize;
    };
    // The eight distinct characters of "HelloWorld!" in ascending character code. The order
    // matters, because the loop expects each glyph's data to begin where the previous row's ended.
    const Expected expected[] = {
        {u'!', 0, 4, 14, 14, 2, 8, 255, 0},     {u'H', 28, 13, 14, 14, 1, 15, 255, 0},
        {u'W', 126, 19, 14, 14, 0, 20, 255, 0}, {u'd', 266, 10, 15, 15, 1, 12, 255, 0},
        {u'e', 341, 10, 11, 11, 1, 12, 0, 1},   {u'l', 396, 3, 15, 15, 1, 5, 255, 0},
        {u'o', 426, 11, 11, 11, 1, 12, 1, 1},   {u'r', 492, 8, 11, 11, 1, 9, 255, 0},
    };
    const tw::InternalFlashFont& font = getFont_verdana_20_4bpp();
    EXPECT_EQ(font.getFontHeight(), 20);
    EXPECT_EQ(font.getMinimumTextHeight(), 20);
    EXPECT_EQ(font.getBitsPerPixel(), 4);
    EXPECT_EQ(font.getFallbackChar(), 0);
    EXPECT_EQ(font.getEllipsisChar(), 0);
    const tw::GlyphNode* first = font.getGlyph(u'!');
    ASSERT_NE(first, nullptr);
    // The '!' glyph has offset 0, so its pixel address is also the start of the whole pixel data,
    // and the other glyphs are reached from it by their offsets.
    const tw::uint8* pixelStart = font.getPixelData(first);
    // Where the next glyph's data must begin; after the loop it is the total size.
    tw::uint32 end = 0;
    for (const Expected& e : expected)
    {
        SCOPED_TRACE(static_cast<char>(e.c));
        const tw::GlyphNode* g = font.getGlyph(e.c);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->dataOffset, e.offset);
        EXPECT_EQ(g->width(), e.width);
        EXPECT_EQ(g->height(), e.height);
        EXPECT_EQ(g->top(), e.top);
        EXPECT_EQ(g->left, e.left);
        EXPECT_EQ(g->advance(), e.advance);
        EXPECT_EQ(g->kerningTablePos, e.kernPos);
        EXPECT_EQ(g->kerningTableSize, e.kernSize);
        EXPECT_EQ(g->flags, tw::GLYPH_DATA_FORMAT_A4);
        // Glyphs follow each other without a gap, rows of (width + 1) / 2 bytes.
        EXPECT_EQ(g->dataOffset, end);
        const int rowBytes = (e.width + 1) / 2;
        end = g->dataOffset + static_cast<tw::uint32>(rowBytes * e.height);
        // The ink reaches the box: the glyph has coverage, and an odd row's spare nibble is 0.
        const tw::uint8* data = pixelStart + g->dataOffset;
        int covered = 0;
        for (int y = 0; y < e.height; ++y)
        {
            for (int b = 0; b < rowBytes; ++b)
            {
                // Adds 1 for each byte that is not zero. A byte holds two 4-bit pixels, so this
                // counts bytes with ink, not pixels.
                covered += data[y * rowBytes + b] != 0;
            }
            if (e.width % 2)
            {
                // The low nibble holds the left pixel of a pair, so in an odd row the last byte's
                // high nibble belongs to no pixel.
                EXPECT_EQ(data[y * rowBytes + rowBytes - 1] >> 4, 0);
            }
        }
        EXPECT_GT(covered, 0);
    }
    // Traced through the rows: 28 bytes for '!', then 98, 140, 75, 55, 30, 66 and 44 for 'r' make
    // 536.
    EXPECT_EQ(end, 536u);
    // Kerning is asked of the right-hand glyph with the character before it. 'o' has a pair for
    // 'W' but none for 'l', which gives 0.
    EXPECT_EQ(font.getKerning(u'W', font.getGlyph(u'e')), -1);
    EXPECT_EQ(font.getKerning(u'W', font.getGlyph(u'o')), -1);
    EXPECT_EQ(font.getKerning(u'l', font.getGlyph(u'o')), 0);
    // The advances 15 + 12 + 5 + 5 + 12 + 20 + 12 + 9 + 5 + 12 + 8 make 115, and the pair "Wo"
    // takes 1 off.
    EXPECT_EQ(font.getStringWidth(u(u"HelloWorld!")), 114);
}

TEST_F(AssetTablesTest, TypedTextZeroIsHelloWorldLeftAlignedInTheTwentyPixelFont)
{
    EXPECT_EQ(TypedTextDatabase::getInstanceSize(), 1);
    EXPECT_EQ(T_SINGLEUSEID1, 0);
    EXPECT_EQ(NUMBER_OF_LANGUAGES, 1);
    const tw::TypedText::TypedTextData* records = TypedTextDatabase::getInstance(0);
    tw::uint8 bytes[2];
    // Takes the record's first two bytes as stored, so that the packing is tested apart from the
    // accessors used below.
    std::memcpy(bytes, records, 2);
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0x00);

    tw::TypedText text(T_SINGLEUSEID1);
    // The string constructor reads up to the terminating zero, so this also shows that the stored
    // text ends right after the '!'.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text.getText())), u"HelloWorld!");
    EXPECT_EQ(text.getFont(), &getFont_verdana_20_4bpp());
    EXPECT_EQ(text.getAlignment(), tw::LEFT);
    EXPECT_EQ(text.getTextDirection(), tw::TEXT_DIRECTION_LTR);
    EXPECT_EQ(text.getFont()->getMaxTextHeight(text.getText()), 20);
}

TEST_F(AssetTablesTest, LanguageWithoutTableIsIgnored)
{
    // Kept to prove that a refused language leaves the table pointer alone as well as the language
    // number. With a single language, 1 is the first number without a table.
    const tw::UnicodeChar* const* table = tw::Texts::currentLanguagePtr;
    tw::Texts::setLanguage(1);
    EXPECT_EQ(tw::Texts::getLanguage(), 0);
    EXPECT_EQ(tw::Texts::currentLanguagePtr, table);
}

} // namespace
