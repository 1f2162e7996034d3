#ifndef TW_COLOR_HPP
#define TW_COLOR_HPP

#include "tw/hal/Types.hpp"

namespace tw
{

/** Colour conversion for the display in use. */
class Color
{
public:
    /**
     * Packs 8-bit red, green and blue by the display's bit depth (asked through the HAL, which must
     * exist): 24 gives 0x00RRGGBB, 16 RGB565, 4/2/1 a grey level; any other depth as 16.
     */
    static colortype getColorFrom24BitRGB(uint8 red, uint8 green, uint8 blue);
};

} // namespace tw

#endif // TW_COLOR_HPP
