/*
 * Length and bounded copy for zero-terminated strings; both return 0 for a null pointer.
 */
#include "tw/Unicode.hpp"

namespace tw
{

uint16 Unicode::strlen(const UnicodeChar* str)
{
    if (str == 0)
    {
        return 0;
    }
    uint16 n = 0;
    while (str[n] != 0 && n < 0xFFFF)
    {
        n++;
    }
    return n;
}

// If src has maxChars or more characters, dst gets no terminator; the returned count leaves the
// terminator out.
uint16 Unicode::strncpy(UnicodeChar* dst, const UnicodeChar* src, uint16 maxChars)
{
    if (dst == 0 || src == 0)
    {
        return 0;
    }
    uint16 i = 0;
    for (; i < maxChars; i++)
    {
        dst[i] = src[i];
        if (src[i] == 0)
        {
            return i;
        }
    }
    return i;
}

} // namespace tw
