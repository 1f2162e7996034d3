#ifndef TW_UNICODE_HPP
#define TW_UNICODE_HPP

#include "tw/hal/Types.hpp"

namespace tw
{

/** Helpers for zero-terminated strings of 16-bit characters. */
class Unicode
{
public:
    /** Number of characters before the terminating 0; 0 for null. */
    static uint16 strlen(const UnicodeChar* str);
    /**
     * Copies at most maxChars characters of src, stopping after its terminating 0; returns the number
     * of characters copied before it. Like the C function, dst is not terminated when src is longer.
     */
    static uint16 strncpy(UnicodeChar* dst, const UnicodeChar* src, uint16 maxChars);
};

} // namespace tw

#endif // TW_UNICODE_HPP
