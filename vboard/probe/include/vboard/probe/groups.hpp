// The signal groups of the waveform (--vcd-signals), shared by the option parser and the probe.
// Header only: the parser links nothing of the virtual board.
#pragma once

#include <sstream>
#include <string>

namespace vboard::probe
{
enum Group : unsigned
{
    kI2c = 1u << 0,    // I2C2 SCL and SDA at bit level
    kTouch = 1u << 1,  // touch RST (PD11) and INT (PD13)
    kButton = 1u << 2, // push button PA0
    kGpio = 1u << 3,   // every port's output pins (the others high impedance)
    kLtdc = 1u << 4,   // VSYNC, HSYNC, DE, line-interrupt flag, layer 1 address per frame
    kDma2d = 1u << 5,  // busy and mode
    kIrq = 1u << 6,    // one signal per exception, high while it is active
    kTask = 1u << 7,   // the running task's name, "handler" inside an exception
    kAllGroups = 0xFFu
};

// "i2c,touch,..." (or "all") to a group mask; false for an unknown or empty name.
inline bool parseGroups(const std::string& list, unsigned& groups)
{
    static const struct
    {
        const char* name;
        unsigned group;
    } names[] = {{"i2c", kI2c},   {"touch", kTouch}, {"button", kButton},
                 {"gpio", kGpio}, {"ltdc", kLtdc},   {"dma2d", kDma2d},
                 {"irq", kIrq},   {"task", kTask},   {"all", kAllGroups}};
    if (list.empty() || list.back() == ',')
    {
        return false;
    }
    unsigned g = 0;
    std::stringstream ss(list);
    std::string item;
    while (std::getline(ss, item, ','))
    {
        bool known = false;
        for (const auto& n : names)
        {
            if (item == n.name)
            {
                g |= n.group;
                known = true;
            }
        }
        if (!known)
        {
            return false;
        }
    }
    groups = g;
    return true;
}
} // namespace vboard::probe
