/*
 * Reads JSON text into a tree of Json values and writes such a tree back as text. parseJson runs a
 * recursive descent Reader: value looks at one byte and hands over to the method for that kind,
 * and arrays and objects call value again for their contents. These methods share one position in
 * the text, and a failure sets a message with a byte number and unwinds through false returns.
 * Strings are decoded to UTF-8, while numbers keep their source text so that writeJson can repeat
 * them exactly.
 */
#include "vboard/frontend/json.hpp"

#include "vboard/probe/timeline_writer.hpp"

#include <cerrno>
#include <cstdlib>

namespace vboard::frontend
{
namespace
{
// One parse of one text. It keeps a reference to the text, which must outlive it, and serves a
// single call of document, since neither the position nor the error is reset.
class Reader
{
public:
    explicit Reader(const std::string& text) : s_(text) {}

    // One value with optional white space around it has to fill the text: "{} {}" fails at byte 4.
    bool document(Json& out)
    {
        space();
        if (!value(out, 0))
        {
            return false;
        }
        space();
        return pos_ == s_.size() || fail("the end of the text");
    }

    const std::string& error() const { return error_; }

private:
    // expected completes the message, and the byte number counts from 1. In "[1,]" a value is
    // wanted where pos_ is 3, which gives "expected a JSON value at byte 4". A message already set
    // is kept.
    bool fail(const char* expected)
    {
        if (error_.empty())
        {
            error_ = std::string("expected ") + expected + " at byte " + std::to_string(pos_ + 1);
        }
        return false;
    }

    bool atEnd() const { return pos_ >= s_.size(); }
    // The end of the text reads as '\0', which matches no token, so a caller can compare without
    // an end check.
    char peek() const { return atEnd() ? '\0' : s_[pos_]; }

    void space()
    {
        while (!atEnd() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
        {
            ++pos_;
        }
    }

    bool literal(const char* word)
    {
        const std::string w(word);
        if (s_.compare(pos_, w.size(), w) != 0)
        {
            return fail("a JSON value");
        }
        pos_ += w.size();
        return true;
    }

    // depth counts the arrays and objects around the value; the limit bounds the recursion and so
    // the stack. out has to be a fresh Json, as every caller provides: the false case does not
    // write boolean, and arrays and objects append.
    bool value(Json& out, int depth)
    {
        if (depth >= kMaxJsonDepth)
        {
            return fail("less deeply nested arrays and objects");
        }
        switch (peek())
        {
        case '{':
            return object(out, depth);
        case '[':
            return array(out, depth);
        case '"':
            out.type = Json::Type::String;
            return string(out.text);
        case 't':
            out.type = Json::Type::Bool;
            out.boolean = true;
            return literal("true");
        case 'f':
            out.type = Json::Type::Bool;
            return literal("false");
        case 'n':
            out.type = Json::Type::Null;
            return literal("null");
        default:
            return number(out);
        }
    }

    // Entered with pos_ on the opening brace. A comma leads back to the loop's start, where a name
    // is required, so {"a":1,} is refused.
    bool object(Json& out, int depth)
    {
        out.type = Json::Type::Object;
        ++pos_;
        space();
        if (peek() == '}')
        {
            ++pos_;
            return true;
        }
        for (;;)
        {
            space();
            if (peek() != '"')
            {
                return fail("a member name in double quotes");
            }
            std::string key;
            if (!string(key))
            {
                return false;
            }
            if (out.find(key) != nullptr)
            {
                error_ = "duplicate member \"" + key + "\" before byte " + std::to_string(pos_ + 1);
                return false;
            }
            space();
            if (peek() != ':')
            {
                return fail("':'");
            }
            ++pos_;
            space();
            // The member is added first and its value parsed in place; nested calls append only to
            // their own containers, so the reference stays valid.
            out.members.emplace_back(key, Json());
            if (!value(out.members.back().second, depth + 1))
            {
                return false;
            }
            space();
            if (peek() == ',')
            {
                ++pos_;
                continue;
            }
            if (peek() == '}')
            {
                ++pos_;
                return true;
            }
            return fail("',' or '}'");
        }
    }

    bool array(Json& out, int depth)
    {
        out.type = Json::Type::Array;
        ++pos_;
        space();
        if (peek() == ']')
        {
            ++pos_;
            return true;
        }
        for (;;)
        {
            space();
            out.items.emplace_back();
            if (!value(out.items.back(), depth + 1))
            {
                return false;
            }
            space();
            if (peek() == ',')
            {
                ++pos_;
                continue;
            }
            if (peek() == ']')
            {
                ++pos_;
                return true;
            }
            return fail("',' or ']'");
        }
    }

    // Reports nothing itself, so each caller can name what it was expecting.
    bool digits()
    {
        const size_t start = pos_;
        while (!atEnd() && s_[pos_] >= '0' && s_[pos_] <= '9')
        {
            ++pos_;
        }
        return pos_ > start;
    }

    // Keeps the number as written in text. integral holds only without fraction and exponent and
    // within long long: 1e3 is not integral, and 9223372036854775808 is accepted as a number but
    // with integral false and integer 0.
    bool number(Json& out)
    {
        const size_t start = pos_;
        if (peek() == '-')
        {
            ++pos_;
        }
        // A leading zero stands alone: of "01" only the 0 is taken, and the 1 then fails in the
        // caller, which expects a separator or the end.
        if (peek() == '0')
        {
            ++pos_;
        }
        else if (!digits())
        {
            return fail("a JSON value");
        }
        bool integral = true;
        if (peek() == '.')
        {
            ++pos_;
            integral = false;
            if (!digits())
            {
                return fail("digits after the decimal point");
            }
        }
        if (peek() == 'e' || peek() == 'E')
        {
            ++pos_;
            integral = false;
            if (peek() == '+' || peek() == '-')
            {
                ++pos_;
            }
            if (!digits())
            {
                return fail("digits of the exponent");
            }
        }
        out.type = Json::Type::Number;
        out.text = s_.substr(start, pos_ - start);
        if (integral)
        {
            // strtoll reports overflow through errno but does not clear it on success, so an old
            // value would spoil the test.
            errno = 0;
            const long long v = std::strtoll(out.text.c_str(), nullptr, 10);
            out.integral = errno == 0;
            out.integer = out.integral ? v : 0;
        }
        return true;
    }

    // pos_ moves digit by digit, so an error points at the first character that is not one. Four
    // digits give at most 0xFFFF.
    bool hex4(uint32_t& v)
    {
        v = 0;
        for (int i = 0; i < 4; ++i)
        {
            const char c = peek();
            const int d = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (d < 0)
            {
                return fail("four hexadecimal digits after \\u");
            }
            v = v * 16u + static_cast<uint32_t>(d);
            ++pos_;
        }
        return true;
    }

    // Appends cp in one to four bytes: the lead byte tells the length and each later byte carries
    // six bits. U+20AC takes three: 0xE2, 0x82, 0xAC. Callers must not pass surrogates or values
    // above 0x10FFFF, which are not tested here.
    static void utf8(uint32_t cp, std::string& out)
    {
        if (cp < 0x80u)
        {
            out += static_cast<char>(cp);
        }
        else if (cp < 0x800u)
        {
            out += static_cast<char>(0xC0u | (cp >> 6));
            out += static_cast<char>(0x80u | (cp & 0x3Fu));
        }
        else if (cp < 0x10000u)
        {
            out += static_cast<char>(0xE0u | (cp >> 12));
            out += static_cast<char>(0x80u | ((cp >> 6) & 0x3Fu));
            out += static_cast<char>(0x80u | (cp & 0x3Fu));
        }
        else
        {
            out += static_cast<char>(0xF0u | (cp >> 18));
            out += static_cast<char>(0x80u | ((cp >> 12) & 0x3Fu));
            out += static_cast<char>(0x80u | ((cp >> 6) & 0x3Fu));
            out += static_cast<char>(0x80u | (cp & 0x3Fu));
        }
    }

    // Entered with pos_ just past the backslash. An unknown letter puts pos_ back so that the
    // error points at it.
    bool escape(std::string& out)
    {
        const char c = peek();
        ++pos_;
        switch (c)
        {
        case '"':
        case '\\':
        case '/':
            out += c;
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u':
            break;
        default:
            --pos_;
            return fail("an escape: \\\" \\\\ \\/ \\b \\f \\n \\r \\t or \\uXXXX");
        }
        uint32_t cp = 0;
        if (!hex4(cp))
        {
            return false;
        }
        if (cp >= 0xDC00u && cp <= 0xDFFFu)
        {
            return fail("a high surrogate before a low one");
        }
        if (cp >= 0xD800u && cp <= 0xDBFFu)
        {
            uint32_t low = 0;
            if (s_.compare(pos_, 2, "\\u") != 0)
            {
                return fail("a low surrogate \\uDC00..\\uDFFF");
            }
            pos_ += 2;
            if (!hex4(low))
            {
                return false;
            }
            if (low < 0xDC00u || low > 0xDFFFu)
            {
                return fail("a low surrogate \\uDC00..\\uDFFF");
            }
            cp = 0x10000u + ((cp - 0xD800u) << 10) + (low - 0xDC00u);
        }
        utf8(cp, out);
        return true;
    }

    // One UTF-8 sequence starting with a byte of 0x80 or more, copied when it is well formed.
    bool multibyte(std::string& out)
    {
        const auto b0 = static_cast<unsigned char>(s_[pos_]);
        int more = 0;
        uint32_t cp = 0;
        uint32_t min = 0;
        // 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could only start overlong forms, and
        // above 0xF4 the value would pass 0x10FFFF, so none of these may lead. min is the smallest
        // value that needs the length.
        if (b0 >= 0xC2u && b0 <= 0xDFu)
        {
            more = 1, cp = b0 & 0x1Fu, min = 0x80u;
        }
        else if (b0 >= 0xE0u && b0 <= 0xEFu)
        {
            more = 2, cp = b0 & 0x0Fu, min = 0x800u;
        }
        else if (b0 >= 0xF0u && b0 <= 0xF4u)
        {
            more = 3, cp = b0 & 0x07u, min = 0x10000u;
        }
        else
        {
            return fail("valid UTF-8");
        }
        for (int i = 1; i <= more; ++i)
        {
            if (pos_ + static_cast<size_t>(i) >= s_.size())
            {
                return fail("valid UTF-8");
            }
            const auto b = static_cast<unsigned char>(s_[pos_ + static_cast<size_t>(i)]);
            if ((b & 0xC0u) != 0x80u)
            {
                return fail("valid UTF-8");
            }
            cp = (cp << 6) | (b & 0x3Fu);
        }
        // Catches what the lead byte cannot show: 0xE0 0x80 0x80 decodes to 0, below min, and 0xED
        // 0xA0 0x80 to the surrogate 0xD800. pos_ has not moved yet, so the error names the
        // sequence's first byte.
        if (cp < min || cp > 0x10FFFFu || (cp >= 0xD800u && cp <= 0xDFFFu))
        {
            return fail("valid UTF-8");
        }
        out.append(s_, pos_, static_cast<size_t>(more) + 1u);
        pos_ += static_cast<size_t>(more) + 1u;
        return true;
    }

    // Callers must have seen the opening quote at pos_, as it is skipped untested. On success pos_
    // is just past the closing one.
    bool string(std::string& out)
    {
        ++pos_; // the opening quote
        out.clear();
        for (;;)
        {
            if (atEnd())
            {
                return fail("the closing '\"'");
            }
            const auto c = static_cast<unsigned char>(s_[pos_]);
            if (c == '"')
            {
                ++pos_;
                return true;
            }
            if (c < 0x20u)
            {
                return fail("no control character inside a string (escape it)");
            }
            if (c == '\\')
            {
                ++pos_;
                if (!escape(out))
                {
                    return false;
                }
            }
            else if (c >= 0x80u)
            {
                if (!multibyte(out))
                {
                    return false;
                }
            }
            else
            {
                out += static_cast<char>(c);
                ++pos_;
            }
        }
    }

    const std::string& s_;
    size_t pos_ = 0;
    std::string error_;
};
} // namespace

// Gives null when the key is absent. The pointer refers into members and is void once they change.
const Json* Json::find(const std::string& key) const
{
    for (const auto& m : members)
    {
        if (m.first == key)
        {
            return &m.second;
        }
    }
    return nullptr;
}

// out is reset first, and after a failure may hold the part read so far; error is written only
// then.
bool parseJson(const std::string& text, Json& out, std::string& error)
{
    out = Json();
    Reader r(text);
    if (!r.document(out))
    {
        error = r.error();
        return false;
    }
    return true;
}

// Writes without white space and with members in their order. Numbers come out as they were read,
// so 1.50 stays 1.50.
std::string writeJson(const Json& v)
{
    switch (v.type)
    {
    case Json::Type::Null:
        return "null";
    case Json::Type::Bool:
        return v.boolean ? "true" : "false";
    case Json::Type::Number:
        return v.text;
    case Json::Type::String:
        return probe::TimelineWriter::quote(v.text);
    case Json::Type::Array:
    {
        std::string s = "[";
        for (const Json& i : v.items)
        {
            s += (s.size() > 1 ? "," : "") + writeJson(i);
        }
        return s + "]";
    }
    case Json::Type::Object:
    {
        std::string s = "{";
        for (const auto& m : v.members)
        {
            s +=
                (s.size() > 1 ? "," : "") + probe::TimelineWriter::quote(m.first) + ":" + writeJson(m.second);
        }
        return s + "}";
    }
    }
    return "null";
}
} // namespace vboard::frontend
