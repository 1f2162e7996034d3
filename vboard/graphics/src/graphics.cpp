// The graphics of one board, the default instance and the free functions that reach it, and the panel.
#include "vboard/graphics.hpp"

#include "models.hpp"
#include "vboard/machine.hpp"

#include <cstddef>

namespace vboard
{
struct Graphics::Impl
{
    Panel panel;
    std::unique_ptr<LtdcModel> ltdc = LtdcModel::create(panel);
    std::unique_ptr<Dma2dModel> dma2d = Dma2dModel::create(*ltdc);
    bool installed = false;
};

Graphics::Graphics() : impl_(std::make_unique<Impl>()) {}

// The DMA2D goes first: it asks the LTDC for its share of the SDRAM.
Graphics::~Graphics()
{
    impl_->dma2d.reset();
    impl_->ltdc.reset();
}

void Graphics::install()
{
    if (!impl_->installed)
    {
        impl_->installed = true;
        impl_->ltdc->install();
        impl_->dma2d->install();
    }
}

void Graphics::reset()
{
    impl_->dma2d->resetModel();
    impl_->ltdc->resetModel();
    impl_->panel.reset();
}

Panel& Graphics::panel()
{
    return impl_->panel;
}
LtdcStats Graphics::ltdcStats() const
{
    return impl_->ltdc->stats();
}
Dma2dStats Graphics::dma2dStats() const
{
    return impl_->dma2d->stats();
}
Peripheral& Graphics::ltdc()
{
    return *impl_->ltdc;
}
Peripheral& Graphics::dma2d()
{
    return *impl_->dma2d;
}

void Graphics::save(StateWriter& w) const
{
    impl_->ltdc->save(w);
    impl_->dma2d->save(w);
    impl_->panel.save(w);
}

void Graphics::restore(StateReader& r)
{
    impl_->ltdc->restore(r);
    impl_->dma2d->restore(r);
    impl_->panel.restore(r);
}

void Graphics::resumeEvents()
{
    impl_->ltdc->resumeEvents();
    impl_->dma2d->resumeEvents();
}

namespace
{
// A machine's own graphics, attached to its bus.
struct GraphicsPart : MachinePart
{
    Graphics graphics;
};
const char kGraphicsPart = 0;

std::unique_ptr<MachinePart> makeGraphics(Machine&)
{
    auto p = std::make_unique<GraphicsPart>();
    p->graphics.install();
    return p;
}

// Attaches the first machine's graphics as soon as this library is part of a program, so the
// registers are served before any firmware code runs (installGraphics() is the explicit form);
// from then on every machine has its own.
struct AutoInstall
{
    AutoInstall() { installGraphics(); }
} autoInstall;
} // namespace

Graphics& graphics()
{
    return static_cast<GraphicsPart&>(Machine::current().part(&kGraphicsPart, makeGraphics)).graphics;
}

void installGraphics()
{
    graphics().install();
}

// Referenced by the library's link options, so that this unit (and with it the models and the
// automatic attachment above) is part of every program linked with the library.
extern "C" void vboard_graphics_link_anchor() {}

LtdcStats ltdcStats()
{
    return graphics().ltdcStats();
}

Dma2dStats dma2dStats()
{
    return graphics().dma2dStats();
}

Panel& panel()
{
    return graphics().panel();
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

void Panel::reset()
{
    image_.assign(image_.size(), 0);
    generation_ = 0;
}

void Panel::save(StateWriter& w) const
{
    w.beginSection("PANEL", 1);
    w.u64(generation_);
    w.bytes(image_.data(), image_.size());
    w.endSection();
}

void Panel::restore(StateReader& r)
{
    r.beginSection("PANEL", 1);
    generation_ = r.u64();
    r.bytes(image_.data(), image_.size());
    r.endSection();
}
} // namespace vboard
