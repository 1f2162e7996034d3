// The graphics library's public entry points and the panel.
#include "vboard/graphics.hpp"

#include "models.hpp"

#include <cstddef>

namespace vboard
{
void installGraphics()
{
    static bool installed = false;
    if (!installed)
    {
        installed = true;
        installLtdcModel();
        installDma2dModel();
    }
}

namespace
{
// Attached as soon as this library is part of a program, so the registers are served before any
// firmware code runs; installGraphics() is the explicit form.
struct AutoInstall
{
    AutoInstall() { installGraphics(); }
} autoInstall;
} // namespace

// Referenced by the library's link options, so that this unit (and with it the models and the
// automatic attachment above) is part of every program linked with the library.
extern "C" void vboard_graphics_link_anchor() {}

LtdcStats ltdcStats()
{
    return ltdcModelStats();
}

Dma2dStats dma2dStats()
{
    return dma2dModelStats();
}

uint32_t Panel::pixel(unsigned x, unsigned y) const
{
    if (x >= WIDTH || y >= HEIGHT)
    {
        return 0;
    }
    const uint8_t* p = image_.data() + (static_cast<size_t>(y) * WIDTH + x) * 3;
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

void Panel::latch(std::vector<uint8_t>& rgb)
{
    image_.swap(rgb);
    ++generation_;
}

Panel& panel()
{
    static Panel p;
    return p;
}
} // namespace vboard
