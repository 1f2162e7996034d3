/*
 * Delivers formatted text one character at a time, inserting a string argument wherever the format
 * has a wildcard. initialize copies the argument list and fills a two-character look-ahead; each
 * read then takes the first of these and refills the window from getNextCharInternal. A converter
 * shared by all providers can be set to replace characters depending on their neighbours.
 */
#include "tw/TextProvider.hpp"

#include "tw/hal/HAL.hpp"

namespace tw
{

void (TextProvider::*TextProvider::unicodeConverterInitFunction)() = 0;
UnicodeChar (TextProvider::*TextProvider::unicodeConverterFunction)(UnicodeChar, const UnicodeChar*,
                                                                    TextDirection) = 0;

TextProvider::TextProvider()
    : original_format_string(0), format(0), substringPointer(0), isWritingWildcard(false),
      isContextualBeginning(true), emitZeroWidthChar(0)
{
    nextCharacter[0] = 0;
    nextCharacter[1] = 0;
}

TextProvider::~TextProvider()
{
    // A non-null format also means that pArg holds a copy that must be ended.
    if (original_format_string != 0)
    {
        va_end(pArg);
    }
}

void TextProvider::initialize(const UnicodeChar* stringFormat, va_list args)
{
    if (original_format_string != 0)
    {
        va_end(pArg);
    }
    original_format_string = stringFormat;
    if (original_format_string != 0)
    {
        // A null format reads as empty and never touches the arguments, so they are copied only here.
        va_copy(pArg, args);
    }
    format = 0;
    substringPointer = 0;
    isWritingWildcard = false;
    isContextualBeginning = true;
    emitZeroWidthChar = 0;
    // Filling the look-ahead already consumes arguments if a wildcard stands near the start. The
    // state above must be reset first, and the converter's init runs only once both characters are
    // in place.
    nextCharacter[0] = getNextCharInternal();
    nextCharacter[1] = getNextCharInternal();
    if (unicodeConverterInitFunction != 0)
    {
        (this->*unicodeConverterInitFunction)();
    }
}

UnicodeChar TextProvider::getNextCharInternal()
{
    if (format == 0)
    {
        if (original_format_string == 0)
        {
            return 0;
        }
        format = HAL::getInstance()->cacheTextString(original_format_string);
    }
    for (;;)
    {
        if (isWritingWildcard)
        {
            if (substringPointer != 0 && *substringPointer != 0)
            {
                // Substitute characters are returned without a wildcard test, so a wildcard inside
                // an argument is not expanded.
                return *substringPointer++;
            }
            isWritingWildcard = false;
            HAL::getInstance()->cacheTextString(original_format_string);
        }
        const UnicodeChar c = *format;
        if (c == 0)
        {
            return 0; // the cursor stays: every later read returns 0 as well
        }
        format++;
        if (c != WILDCARD)
        {
            return c;
        }
        // Each wildcard consumes one argument, even an empty or null substitute.
        const UnicodeChar* substitute = va_arg(pArg, const UnicodeChar*);
        substringPointer = HAL::getInstance()->cacheTextString(substitute);
        // A format of A, wildcard, B with the argument "xy" reads A, x, y, B; with an empty
        // argument the loop goes straight on to B.
        isWritingWildcard = substringPointer != 0 && *substringPointer != 0;
    }
}

void TextProvider::advanceLookAhead()
{
    nextCharacter[0] = nextCharacter[1];
    nextCharacter[1] = getNextCharInternal();
}

UnicodeChar TextProvider::getNextChar()
{
    const UnicodeChar c = nextCharacter[0];
    advanceLookAhead();
    return c;
}

UnicodeChar TextProvider::getNextLigature(TextDirection direction)
{
    // Taken before the window moves, so that the converter gets c together with the two characters
    // that follow it.
    const UnicodeChar c = nextCharacter[0];
    advanceLookAhead();
    if (unicodeConverterFunction != 0)
    {
        return (this->*unicodeConverterFunction)(c, nextCharacter, direction);
    }
    // Without a converter the direction has no effect and the result equals getNextChar.
    return c;
}

} // namespace tw
