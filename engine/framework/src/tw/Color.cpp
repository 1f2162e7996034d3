/*
 * Packs a 24-bit colour into the pixel value for the current display depth, which is asked for on
 * each call.
 */
#include "tw/Color.hpp"

#include "tw/hal/HAL.hpp"
#include "tw/lcd/LCD.hpp"

namespace tw
{

colortype Color::getColorFrom24BitRGB(uint8 red, uint8 green, uint8 blue)
{
    const uint32 r = red;
    const uint32 g = green;
    const uint32 b = blue;
    // Grey weights 54 + 182 + 19 = 255.
    const uint32 grey = r * 54 + g * 182 + b * 19;
    switch (HAL::getInstance()->lcd().bitDepth())
    {
    case 24:
        return colortype((r << 16) | (g << 8) | b);
    case 4:
        // White gives 255 * 255 = 65025, and 65025 >> 12 is 15, the largest 4-bit value.
        return colortype(grey >> 12);
    case 2:
        return colortype(grey >> 14);
    case 1:
        return colortype(grey >> 15);
    default:
        return colortype(((r << 8) & 0xF800) | ((g << 3) & 0x07E0) | (b >> 3));
    }
}

} // namespace tw
