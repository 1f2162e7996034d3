// Fonts (lookup, fallback, kerning, measuring), the storage formats, the text provider and the
// typed-text registry.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RenderTestSupport.hpp"
#include "tw/FontManager.hpp"
#include "tw/TextProvider.hpp"
#include "tw/TypedText.hpp"

using namespace tw;
using rt::u;

namespace
{

// Collects characters up to the terminating 0, then reads a few more times to check that the
// provider stays at its end instead of running past the text or starting over.
std::u16string readAll(TextProvider& p, int extraReads = 3)
{
    std::u16string s;
    for (UnicodeChar c = p.getNextChar(); c != 0; c = p.getNextChar())
    {
        s += static_cast<char16_t>(c);
    }
    for (int i = 0; i < extraReads; i++)
    {
        EXPECT_EQ(p.getNextChar(), 0) << "a read after the end";
    }
    return s;
}

/** Starts p on the format and reads it whole; the provider must not outlive the arguments. */
std::u16string readFormat(TextProvider& p, const UnicodeChar* format, ...)
{
    va_list args;
    va_start(args, format);
    p.initialize(format, args);
    // The whole text is read before va_end, so args is still usable whenever the provider turns to
    // it for a wildcard.
    std::u16string s = readAll(p);
    va_end(args);
    return s;
}

// Fonts read nothing from the HAL, but the text provider asks it to cache strings.
class FontTest : public ::testing::Test
{
protected:
    // Built anew for each test, before its body runs, so a HAL is in place when the first provider
    // is started.
    twtest::TestBoard<> board;
};

TEST_F(FontTest, LookupFallsBackExceptForTerminatorAndLineFeed)
{
    struct Row
    {
        const Font* font;
        UnicodeChar c;
        UnicodeChar expected; // 0: no glyph
    };
    const Row rows[] = {
        {&rt::font20(), 'H', 'H'},   {&rt::font20(), '!', '!'},
        {&rt::font20(), 'r', 'r'},   {&rt::font20(), 'x', 0}, // no fallback character
        {&rt::wrapFont(), 'Z', '?'}, {&rt::wrapFont(), 0, 0},
        {&rt::wrapFont(), '\n', 0},  {&rt::emptyFont(), 'H', 0}, // listSize 0: not even the fallback 'H'
    };
    for (const Row& row : rows)
    {
        // The row's own address serves as a marker that no font would return, and 99 does the same
        // for the bit depth. Both show whether a failed lookup wrote to its outputs.
        const uint8* pixels = reinterpret_cast<const uint8*>(&row);
        uint8 bpp = 99;
        const GlyphNode* g = row.font->getGlyph(row.c, pixels, bpp);
        if (row.expected == 0)
        {
            EXPECT_EQ(g, nullptr) << int(row.c);
            EXPECT_EQ(pixels, reinterpret_cast<const uint8*>(&row)) << "outputs untouched on failure";
            EXPECT_EQ(bpp, 99);
            continue;
        }
        // Stops the test here on a missing glyph, since the next lines dereference it.
        ASSERT_NE(g, nullptr) << int(row.c);
        EXPECT_EQ(g->unicode, row.expected);
        EXPECT_EQ(bpp, 4);
        EXPECT_EQ(pixels, static_cast<const ConstFont*>(row.font)->getPixelData(g));
    }
    // The two glyphs' pixels lie 126 bytes apart in the same data block, so an ignored or wrong
    // data offset would show.
    EXPECT_EQ(rt::font20().getPixelData(rt::font20().getGlyph('W')),
              rt::font20().getPixelData(rt::font20().find('!')) + 126);
}

TEST_F(FontTest, KerningAppliesOnlyToItsPrecedingCharacter)
{
    const InternalFlashFont& f = rt::font20();
    // The kerning entries belong to the second glyph and are searched for the character before it.
    // 'o' has an entry for 'W' but none for 'l', so the pair l-o gets 0.
    EXPECT_EQ(f.getKerning('W', f.getGlyph('o')), -1);
    EXPECT_EQ(f.getKerning('W', f.getGlyph('e')), -1);
    EXPECT_EQ(f.getKerning('l', f.getGlyph('o')), 0);
    EXPECT_EQ(f.getKerning('W', f.getGlyph('H')), 0); // no entries
    // A null glyph is accepted and gives no kerning, so a failed lookup can be passed straight on.
    EXPECT_EQ(f.getKerning('W', nullptr), 0);
}

TEST_F(FontTest, MeasuresTheWidestLineWithKerning)
{
    const InternalFlashFont& f = rt::font20();
    EXPECT_EQ(f.getStringWidth(u(u"HelloWorld!")), 114); // 115 of advances, W-o -1
    // The line feed starts a new measurement and the widest line wins: "World!" takes 65, "Hello"
    // only 114 - 65 = 49.
    EXPECT_EQ(f.getStringWidth(TEXT_DIRECTION_LTR, u(u"Hello\nWorld!")), 65);
    EXPECT_EQ(f.getStringWidth(u(u"")), 0);
    EXPECT_EQ(f.getStringWidth(u(u"Hxl")), 20); // a character without a glyph takes no room
    // The wildcard's text is measured as part of the line: 49 for "Hello" plus 8 for the
    // exclamation mark.
    EXPECT_EQ(f.getStringWidth(u(u"\x02!"), u(u"Hello")), 57);
    EXPECT_EQ(f.getCharWidth('W'), 20);
    EXPECT_EQ(f.getCharWidth('x'), 0);
    EXPECT_EQ(f.getMinimumTextHeight(), 20);
    EXPECT_EQ(f.getSpacingAbove(u(u"HelloWorld!")), 5); // 'd' and 'l' have top 15
    EXPECT_EQ(f.getMaxTextHeight(u(u"HelloWorld!")), 20);
    // With no glyph to measure, the spacing stays at 255, the largest 8-bit value, while the text
    // height of an empty text is 0. Callers have to expect both.
    EXPECT_EQ(f.getSpacingAbove(u(u"xx\n")), 255);
    EXPECT_EQ(f.getMaxTextHeight(u(u"")), 0);
    // The count is the number of line feeds plus one, so an empty text still has one line. Feeds
    // inside a wildcard's text count as well.
    EXPECT_EQ(f.getNumberOfLines(u(u"")), 1);
    EXPECT_EQ(f.getNumberOfLines(u(u"a\nb")), 2);
    EXPECT_EQ(f.getNumberOfLines(u(u"\x02"), u(u"a\n\nb")), 3);
}

TEST(GlyphNodeTest, NinthBitsExtendWidthHeightAdvanceAndTop)
{
    struct Row
    {
        uint8 flags;
        uint16 width, height, advance;
        int16 top;
    };
    // A BIT8 flag adds 256 to its byte, as in 5 + 256 = 261. For top, BIT9 is the sign bit worth
    // -512: 8 - 512 = -504, and with both bits 8 + 256 - 512 = -248.
    const Row rows[] = {
        {0, 5, 6, 7, 8},
        {GLYPH_DATA_WIDTH_BIT8, 261, 6, 7, 8},
        {GLYPH_DATA_HEIGHT_BIT8 | GLYPH_DATA_ADVANCE_BIT8, 5, 262, 263, 8},
        {GLYPH_DATA_TOP_BIT8, 5, 6, 7, 264},
        {GLYPH_DATA_TOP_BIT9, 5, 6, 7, -504},
        {GLYPH_DATA_TOP_BIT8 | GLYPH_DATA_TOP_BIT9, 5, 6, 7, -248},
    };
    for (const Row& row : rows)
    {
        const GlyphNode g = {0, 'a', 5, 6, 8, 0, 7, 0, 0, row.flags};
        EXPECT_EQ(g.width(), row.width);
        EXPECT_EQ(g.height(), row.height);
        EXPECT_EQ(g.advance(), row.advance);
        EXPECT_EQ(g.top(), row.top) << int(row.flags);
    }
}

TEST(StorageFormats, RecordsHaveTheirLittleEndianByteLayout)
{
    // Each byte of the record gets a different value, so a swapped or shifted field changes the
    // comparison. The signed -10 is stored as 0xF6.
    const GlyphNode g = {0x04030201, 0x0605, 7, 8, 9, -10, 11, 12, 13, 0x81};
    const uint8 glyphBytes[14] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xF6, 11, 12, 13, 0x81};
    EXPECT_EQ(0, std::memcmp(&g, glyphBytes, 14));
    const GlyphNode pair[2] = {g, g};
    // Records in an array follow each other without padding. Natural alignment of the 4-byte field
    // would round the 14 bytes up to 16 and break the indexing of stored glyph tables.
    EXPECT_EQ(reinterpret_cast<const uint8*>(&pair[1]) - reinterpret_cast<const uint8*>(&pair[0]), 14);

    const KerningNode k = {0x0057, -1, 0};
    const uint8 kerningBytes[4] = {0x57, 0x00, 0xFF, 0x00};
    EXPECT_EQ(0, std::memcmp(&k, kerningBytes, 4));

    TypedTextData t;
    // Clears the bits that no field assigns, so that the bytewise comparison below has a defined
    // result.
    std::memset(&t, 0, sizeof(t));
    t.fontIdx = 3;
    t.alignment = RIGHT;
    t.direction = TEXT_DIRECTION_RTL;
    // RIGHT is 2 in the low two bits and the right-to-left direction is 1 shifted left by two, so
    // the second byte is 2 + 4 = 6.
    const uint8 typedBytes[2] = {3, 0x06}; // alignment bits 0..1, direction bits 2..3
    EXPECT_EQ(0, std::memcmp(&t, typedBytes, 2));
}

TEST_F(FontTest, ProviderSubstitutesWildcardsInPlace)
{
    struct Row
    {
        const char16_t* format;
        const char16_t* substitute;
        const char16_t* expected;
    };
    // The literals are split after \x02 because a hex escape takes in every hex digit that
    // follows, and the B would become part of it.
    const Row rows[] = {
        {u"A\x02"
         u"B",
         u"xy", u"AxyB"},
        {u"A\x02"
         u"B",
         nullptr, u"AB"},
        {u"A\x02"
         u"B",
         u"", u"AB"},
        {u"A\x02"
         u"B",
         u"x\x02y", u"Ax\x02yB"}, // not expanded again
        {u"\x02", u"xy", u"xy"},
        {u"", u"xy", u""},
    };
    for (const Row& row : rows)
    {
        TextProvider p;
        EXPECT_EQ(readFormat(p, u(row.format), u(row.substitute)), std::u16string(row.expected));
    }
}

TEST_F(FontTest, EachWildcardConsumesOneArgumentEvenWhenEmpty)
{
    TextProvider p;
    // The empty and the null argument are used up by the first two wildcards, so "c" reaches the
    // third. Skipping either without consuming it would shift the arguments.
    EXPECT_EQ(readFormat(p, u(u"\x02-\x02-\x02"), u(u""), nullptr, u(u"c")), u"--c");
    // A provider restarted on a new text forgets the old one.
    EXPECT_EQ(readFormat(p, u(u"x\x02"), u(u"yz")), u"xyz");

    // A provider that was never started, or started on a null format, reads as an empty text.
    TextProvider empty;
    EXPECT_EQ(readAll(empty), u"");
    TextProvider null;
    EXPECT_EQ(readFormat(null, nullptr), u"");
}

class RecordingProvider : public FontProvider
{
public:
    Font* getFont(FontId id) override
    {
        // Logged before the answer is chosen, so requests that end in null are recorded too.
        asked.push_back(id);
        // The interface returns a non-const font while the test font is const. The tests only
        // compare the address and change nothing through it.
        return id == 0 ? const_cast<InternalFlashFont*>(&rt::font20()) : nullptr;
    }
    std::vector<FontId> asked;
};

TEST(FontManagerTest, AnswersThroughTheRegisteredProvider)
{
    FontManager::setFontProvider(nullptr);
    EXPECT_EQ(FontManager::getFont(0), nullptr);
    RecordingProvider provider;
    FontManager::setFontProvider(&provider);
    EXPECT_EQ(FontManager::getFont(0), &rt::font20());
    EXPECT_EQ(FontManager::getFont(3), nullptr);
    // Each request reached the provider once and in order. The lookup made before it was
    // registered is not in the list.
    EXPECT_EQ(provider.asked, (std::vector<FontId>{0, 3}));
    // The registration is static and would otherwise still point at the local provider after this
    // test has returned.
    FontManager::setFontProvider(nullptr);
}

TEST(TypedTextTest, RecordsSelectFontAlignmentDirectionAndText)
{
    // The tables, records and texts are static because the registrations are global and last
    // beyond this test.
    static const UnicodeChar* const table[] = {u(u"HelloWorld!"), u(u"abc")};
    static const Font* const fonts[] = {&rt::font20(), &rt::wrapFont()};
    static TypedTextData records[2];
    records[0].fontIdx = 0;
    records[0].alignment = LEFT;
    records[0].direction = TEXT_DIRECTION_LTR;
    records[1].fontIdx = 1;
    records[1].alignment = CENTER;
    records[1].direction = TEXT_DIRECTION_RTL;
    static Texts texts;
    Texts::currentLanguagePtr = table;
    TypedText::registerTexts(&texts);
    TypedText::registerTypedTextDatabase(records, fonts, 2);

    const TypedText second(1);
    EXPECT_TRUE(second.hasValidId());
    EXPECT_EQ(second.getFont(), &rt::wrapFont());
    EXPECT_EQ(second.getAlignment(), CENTER);
    EXPECT_EQ(second.getTextDirection(), TEXT_DIRECTION_RTL);
    // The text is the very pointer at index 1 of the current language's table, so the typed text
    // id also selects the text.
    EXPECT_EQ(second.getText(), table[1]);
    EXPECT_EQ(TypedText(0).getFont(), &rt::font20());
    EXPECT_FALSE(TypedText().hasValidId());
    // Valid ids run from 0 to count - 1, so with two records id 2 is the first unregistered one.
    EXPECT_FALSE(TypedText::isRegistered(2));
    EXPECT_TRUE(TypedText::isRegistered(1));
}

} // namespace
