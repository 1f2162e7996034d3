#ifndef TW_TEXTPROVIDER_HPP
#define TW_TEXTPROVIDER_HPP

#include <cstdarg>

#include "tw/hal/Types.hpp"

namespace tw
{

/**
 * Turns a zero-terminated format string with wildcards (U+0002) and its variable arguments into a
 * stream of characters, one per call, with two characters of look-ahead.
 *
 * Each wildcard consumes one argument, a pointer to a zero-terminated UnicodeChar string (null reads
 * as empty) whose characters are emitted in its place, unexpanded. Nothing is copied: the provider
 * reads the format string and the substitutes in place, so it must not outlive them or the argument
 * list. A short-lived value on the stack of whoever reads a text; GUI task only.
 */
class TextProvider
{
public:
    static const UnicodeChar WILDCARD = 0x0002;

    /** An empty provider: it yields 0 at once. */
    TextProvider();
    ~TextProvider();

    TextProvider(const TextProvider&) = delete;
    TextProvider& operator=(const TextProvider&) = delete;

    /** Starts reading stringFormat (may be null); the argument list is copied, not consumed. */
    void initialize(const UnicodeChar* stringFormat, va_list pArg);

    /** The next character, 0 at the end (and on every read after it). */
    UnicodeChar getNextChar();

    /** The next character after optional contextual conversion (none in this system). */
    UnicodeChar getNextLigature(TextDirection direction);

    /** Contextual character conversion hooks; both stay null in this system. */
    static void (TextProvider::*unicodeConverterInitFunction)();
    static UnicodeChar (TextProvider::*unicodeConverterFunction)(UnicodeChar currChar,
                                                                 const UnicodeChar* nextChars,
                                                                 TextDirection direction);

private:
    UnicodeChar getNextCharInternal();
    void advanceLookAhead();

    const UnicodeChar* original_format_string;
    const UnicodeChar* format;
    va_list pArg;
    const UnicodeChar* substringPointer;
    bool isWritingWildcard;
    UnicodeChar nextCharacter[2];
    bool isContextualBeginning;
    uint8 emitZeroWidthChar;
};

} // namespace tw

#endif // TW_TEXTPROVIDER_HPP
