// The source descriptions under assets/: the bitmap list, the text table and the font choice.
// Each is a line-based text file; '#' starts a comment line. Parse errors throw std::runtime_error
// naming the file and line.
#pragma once

#include "SolidRect.hpp"

#include <string>
#include <vector>

namespace assetgen
{

struct BitmapEntry
{
    std::string name; ///< file images/<name>.png; id BITMAP_<NAME>_ID; array _<name>
    int width = 0;
    int height = 0;
    SolidRect solid; ///< the expected solid rectangle
};

std::vector<BitmapEntry> readBitmapList(const std::string& path);

/** "blue_buttons" -> "BITMAP_BLUE_BUTTONS_ID". */
std::string bitmapIdConstant(const std::string& name);

struct GlyphMetrics
{
    char32_t unicode = 0;
    int width = 0;
    int height = 0;
    int top = 0;
    int left = 0;
    int advance = 0;
};

struct KerningPair
{
    char32_t prev = 0;
    char32_t glyph = 0;
    int distance = 0;
};

struct FontEntry
{
    std::string name; ///< e.g. verdana_20_4bpp: tables glyphs_<name>, getter getFont_<name>
    int height = 0;
    int belowBaseline = 0;
    int bitsPerPixel = 4;
    std::vector<GlyphMetrics> glyphs; ///< target metrics the rendered glyphs are fitted to
    std::vector<KerningPair> kerning;
};

struct Typography
{
    std::string name; ///< e.g. DEFAULT
    int id = 0;       ///< FontId handed to ApplicationFontProvider, also the typed-text font index
    std::string font;
};

struct FontChoice
{
    std::string typeface; ///< TrueType file the glyphs are rendered from
    std::vector<FontEntry> fonts;
    std::vector<Typography> typographies; ///< sorted by id, ids 0..n-1
};

FontChoice readFontChoice(const std::string& path);

struct TextEntry
{
    std::string key;                          ///< e.g. SingleUseId1: table T_<key>_<Language>
    std::string typography;                   ///< a Typography name
    std::string alignment;                    ///< LEFT, CENTER or RIGHT
    std::string direction;                    ///< LTR or RTL
    std::vector<std::u16string> translations; ///< one per language, UTF-16 code units
};

struct TextTable
{
    std::vector<std::string> languages; ///< table suffixes, language id = index (e.g. Gb)
    std::vector<TextEntry> texts;       ///< typed text id = index
};

TextTable readTextTable(const std::string& path);

} // namespace assetgen
