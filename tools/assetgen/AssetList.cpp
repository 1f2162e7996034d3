#include "AssetList.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace assetgen
{

namespace
{

// The number is the line's 1-based place in the file, counting skipped lines, so messages match
// what an editor shows. The text keeps its leading blanks.
struct Line
{
    int number;
    std::string text;
};

std::vector<Line> readLines(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
    {
        throw std::runtime_error("cannot open " + path);
    }
    std::vector<Line> lines;
    std::string s;
    int n = 0;
    while (std::getline(in, s))
    {
        ++n;
        size_t first = s.find_first_not_of(" \t\r");
        // A # starts a comment only as the first non-blank character; further along it is ordinary
        // text.
        if (first == std::string::npos || s[first] == '#')
        {
            continue;
        }
        // Also removes the \r of CRLF files. A translation therefore cannot end in a space.
        while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
        {
            s.pop_back();
        }
        lines.push_back({n, s});
    }
    return lines;
}

// Being noreturn, it lets callers leave variables unset or omit a return on the failing path.
[[noreturn]] void fail(const std::string& path, int line, const std::string& what)
{
    throw std::runtime_error(path + ":" + std::to_string(line) + ": " + what);
}

int toInt(const std::string& path, int line, const std::string& s)
{
    size_t used = 0;
    int v = 0;
    try
    {
        v = std::stoi(s, &used);
    }
    catch (const std::exception&)
    {
        used = 0;
    }
    // The whole word must be used: "12x" converts to 12 with used at 1 short of the size, and is
    // refused. Signs are accepted, so range checks are left to the caller.
    if (used == 0 || used != s.size())
    {
        fail(path, line, "not a number: '" + s + "'");
    }
    return v;
}

// Characters are written U+XXXX so that punctuation and spaces need no quoting.
char32_t toChar(const std::string& path, int line, const std::string& s)
{
    if (s.size() < 3 || s[0] != 'U' || s[1] != '+')
    {
        fail(path, line, "character must be written U+XXXX: '" + s + "'");
    }
    size_t used = 0;
    unsigned long v = std::stoul(s.substr(2), &used, 16);
    // Digits must run to the end of the word, and the value must fit one UTF-16 unit. U+41 and
    // U+0041 give the same character.
    if (used != s.size() - 2 || v > 0xFFFF)
    {
        fail(path, line, "bad character: '" + s + "'");
    }
    return static_cast<char32_t>(v);
}

std::vector<std::string> words(const std::string& s)
{
    std::istringstream in(s);
    std::vector<std::string> w;
    std::string t;
    while (in >> t)
    {
        w.push_back(t);
    }
    return w;
}

// Each character becomes one UTF-16 unit. For the bytes C3 A9, the lead byte gives 0x03 with one
// byte to follow, and (0x03 << 6) | 0x29 makes 0xE9.
std::u16string utf8ToUtf16(const std::string& path, int line, const std::string& s)
{
    std::u16string out;
    for (size_t i = 0; i < s.size();)
    {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        int extra;
        if (c < 0x80)
        {
            cp = c;
            extra = 0;
        }
        else if ((c & 0xE0) == 0xC0)
        {
            cp = c & 0x1F;
            extra = 1;
        }
        else if ((c & 0xF0) == 0xE0)
        {
            cp = c & 0x0F;
            extra = 2;
        }
        else
        {
            // Four-byte sequences end up here, as does a continuation byte where a lead byte
            // should be.
            fail(path, line, "only characters of the basic multilingual plane are supported");
        }
        // i + extra is the index of the sequence's last byte, so it has to lie inside the string
        // before the loop reads it.
        if (extra > 0 && i + extra >= s.size())
        {
            fail(path, line, "truncated UTF-8");
        }
        for (int k = 1; k <= extra; ++k)
        {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
            {
                fail(path, line, "bad UTF-8");
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        out.push_back(static_cast<char16_t>(cp));
        i += 1 + extra;
    }
    return out;
}

} // namespace

std::vector<BitmapEntry> readBitmapList(const std::string& path)
{
    std::vector<BitmapEntry> list;
    for (const Line& l : readLines(path))
    {
        std::vector<std::string> w = words(l.text);
        // Names cannot contain spaces, since a space would change the word count.
        if (w.size() != 7)
        {
            fail(path, l.number, "expected: name width height x y width height");
        }
        BitmapEntry e;
        e.name = w[0];
        e.width = toInt(path, l.number, w[1]);
        e.height = toInt(path, l.number, w[2]);
        e.solid.x = toInt(path, l.number, w[3]);
        e.solid.y = toInt(path, l.number, w[4]);
        e.solid.width = toInt(path, l.number, w[5]);
        e.solid.height = toInt(path, l.number, w[6]);
        list.push_back(e);
    }
    return list;
}

std::string bitmapIdConstant(const std::string& name)
{
    std::string s = "BITMAP_";
    for (char c : name)
    {
        // The cast matters because toupper is undefined for negative char values. Characters
        // without an upper case, such as _ and digits, stay as they are.
        s.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return s + "_ID";
}

FontChoice readFontChoice(const std::string& path)
{
    FontChoice fc;
    // The reference points into fc.fonts and is good only until the next font is added, so callers
    // use it at once and do not keep it.
    auto findFont = [&](int line, const std::string& name) -> FontEntry&
    {
        for (FontEntry& f : fc.fonts)
        {
            if (f.name == name)
            {
                return f;
            }
        }
        fail(path, line, "unknown font '" + name + "'");
    };
    for (const Line& l : readLines(path))
    {
        std::vector<std::string> w = words(l.text);
        if (w[0] == "typeface" && w.size() == 2)
        {
            fc.typeface = w[1];
        }
        else if (w[0] == "font" && w.size() == 5)
        {
            FontEntry f;
            f.name = w[1];
            f.height = toInt(path, l.number, w[2]);
            f.belowBaseline = toInt(path, l.number, w[3]);
            f.bitsPerPixel = toInt(path, l.number, w[4]);
            if (f.bitsPerPixel != 4)
            {
                fail(path, l.number, "only 4 bits per pixel are supported");
            }
            fc.fonts.push_back(f);
        }
        else if (w[0] == "typography" && w.size() == 4)
        {
            // Called only for its check: an unknown font is reported at this line. The typography
            // itself stores the font's name.
            findFont(l.number, w[3]);
            fc.typographies.push_back({w[1], toInt(path, l.number, w[2]), w[3]});
        }
        else if (w[0] == "glyph" && w.size() == 8)
        {
            GlyphMetrics g;
            g.unicode = toChar(path, l.number, w[2]);
            g.width = toInt(path, l.number, w[3]);
            g.height = toInt(path, l.number, w[4]);
            g.top = toInt(path, l.number, w[5]);
            g.left = toInt(path, l.number, w[6]);
            g.advance = toInt(path, l.number, w[7]);
            // Only left may be negative; it has the signed 8-bit range, the others the unsigned
            // one.
            if (g.width < 0 || g.width > 255 || g.height < 0 || g.height > 255 || g.top < 0 || g.top > 255 ||
                g.left < -128 || g.left > 127 || g.advance < 0 || g.advance > 255)
            {
                fail(path, l.number, "glyph metrics out of the 8-bit ranges");
            }
            findFont(l.number, w[1]).glyphs.push_back(g);
        }
        else if (w[0] == "kerning" && w.size() == 5)
        {
            KerningPair k;
            k.prev = toChar(path, l.number, w[2]);
            k.glyph = toChar(path, l.number, w[3]);
            k.distance = toInt(path, l.number, w[4]);
            if (k.distance < -128 || k.distance > 127)
            {
                fail(path, l.number, "kerning distance out of range");
            }
            findFont(l.number, w[1]).kerning.push_back(k);
        }
        else
        {
            fail(path, l.number, "unknown line '" + l.text + "'");
        }
    }
    if (fc.typeface.empty())
    {
        fail(path, 0, "no typeface given");
    }
    // The file may list typographies in any order; after sorting, the entry at index i must have
    // id i. Ids 0, 2 fail at index 1, and a duplicate as in 0, 1, 1 fails at index 2.
    std::sort(fc.typographies.begin(), fc.typographies.end(),
              [](const Typography& a, const Typography& b) { return a.id < b.id; });
    for (size_t i = 0; i < fc.typographies.size(); ++i)
    {
        if (fc.typographies[i].id != static_cast<int>(i))
        {
            fail(path, 0, "typography ids must be 0, 1, 2, ... without gaps");
        }
    }
    return fc;
}

TextTable readTextTable(const std::string& path)
{
    TextTable t;
    for (const Line& l : readLines(path))
    {
        std::vector<std::string> w = words(l.text);
        // A second languages line does not match here and ends as an unknown line, so the list
        // cannot change once translations refer to it.
        if (w[0] == "languages" && w.size() >= 2 && t.languages.empty())
        {
            t.languages.assign(w.begin() + 1, w.end());
        }
        else if (w[0] == "text" && w.size() == 5)
        {
            if (w[3] != "LEFT" && w[3] != "CENTER" && w[3] != "RIGHT")
            {
                fail(path, l.number, "alignment must be LEFT, CENTER or RIGHT");
            }
            if (w[4] != "LTR" && w[4] != "RTL")
            {
                fail(path, l.number, "direction must be LTR or RTL");
            }
            t.texts.push_back({w[1], w[2], w[3], w[4], {}});
        }
        else if (w[0] == "translation" && w.size() >= 2)
        {
            if (t.texts.empty())
            {
                fail(path, l.number, "translation before any text");
            }
            TextEntry& e = t.texts.back();
            // The number of translations so far is the index of the language due next. With two
            // languages, a third translation is refused by the size test before the index is used.
            if (e.translations.size() >= t.languages.size() || w[1] != t.languages[e.translations.size()])
            {
                fail(path, l.number, "translations must follow the order of the languages line");
            }
            // The text is the rest of the line after "translation <language> ", spaces included.
            size_t start = l.text.find(w[1], l.text.find("translation") + 11) + w[1].size();
            // Skips exactly one separator, so further spaces belong to the text. When nothing
            // follows the language, the translation is an empty string, which still counts as
            // present.
            std::string s = start < l.text.size() ? l.text.substr(start + 1) : std::string();
            e.translations.push_back(utf8ToUtf16(path, l.number, s));
        }
        else
        {
            fail(path, l.number, "unknown line '" + l.text + "'");
        }
    }
    if (t.languages.empty())
    {
        fail(path, 0, "no languages line");
    }
    for (const TextEntry& e : t.texts)
    {
        // Surplus translations were refused in the loop, so a difference here means too few.
        if (e.translations.size() != t.languages.size())
        {
            fail(path, 0, "text " + e.key + " lacks a translation");
        }
    }
    return t;
}

} // namespace assetgen
