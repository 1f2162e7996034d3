// The graphics of one board, the default instance and the free functions that reach it, and the panel.
#include "vboard/graphics.hpp"

#include "models.hpp"
#include "pixels.hpp"
#include "vboard/machine.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TW_GRAPHICS_SSSE3 1
#endif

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

const uint8_t* Panel::rgb() const
{
    if (!rgbValid_)
    {
        rgb_.resize(image_.size());
        pixels::swapRedBlue(bgr(), rgb_.data(), WIDTH * HEIGHT);
        rgbValid_ = true;
    }
    return rgb_.data();
}

const uint8_t* Panel::bgr() const
{
    keepRows(nullptr, reinterpret_cast<const uint8_t*>(~uintptr_t{0}));
    return image_.data();
}

void Panel::keepRows(const uint8_t* begin, const uint8_t* end) const
{
    for (unsigned y = 0; y < HEIGHT; ++y)
    {
        const uint8_t* src = rows_[y];
        if (src != nullptr && src < end && src + kRowBytes > begin)
        {
            std::memcpy(image_.data() + y * kRowBytes, src, kRowBytes);
            rows_[y] = nullptr;
        }
    }
}

bool Panel::referencedRows(const uint8_t*& begin, const uint8_t*& end) const
{
    begin = nullptr;
    end = nullptr;
    for (const uint8_t* src : rows_)
    {
        if (src != nullptr)
        {
            begin = begin == nullptr || src < begin ? src : begin;
            end = end == nullptr || src + kRowBytes > end ? src + kRowBytes : end;
        }
    }
    return begin != nullptr;
}

uint32_t Panel::pixel(unsigned x, unsigned y) const
{
    if (x >= WIDTH || y >= HEIGHT)
    {
        return 0;
    }
    const uint8_t* row = rows_[y] != nullptr ? rows_[y] : image_.data() + y * kRowBytes;
    const uint8_t* p = row + x * 3;
    return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

void Panel::latch(std::vector<uint8_t>& bgr, std::vector<const uint8_t*>& rows)
{
    image_.swap(bgr);
    rows_.swap(rows);
    ++generation_;
    rgbValid_ = false;
}

void Panel::reset()
{
    image_.assign(image_.size(), 0);
    std::fill(rows_.begin(), rows_.end(), nullptr);
    generation_ = 0;
    rgbValid_ = false;
}

// The saved image is red, green, blue, as it always was.
void Panel::save(StateWriter& w) const
{
    w.beginSection("PANEL", 1);
    w.u64(generation_);
    w.bytes(rgb(), image_.size());
    w.endSection();
}

void Panel::restore(StateReader& r)
{
    r.beginSection("PANEL", 1);
    generation_ = r.u64();
    r.bytes(image_.data(), image_.size());
    pixels::swapRedBlue(image_.data(), image_.data(), WIDTH * HEIGHT);
    std::fill(rows_.begin(), rows_.end(), nullptr);
    rgbValid_ = false;
    r.endSection();
}

namespace pixels
{
namespace
{
void swapRedBluePlain(const uint8_t* src, uint8_t* out, size_t count)
{
    for (size_t i = 0; i < count; ++i, src += 3, out += 3)
    {
        const uint8_t first = src[0];
        out[0] = src[2];
        out[1] = src[1];
        out[2] = first;
    }
}

#if defined(TW_GRAPHICS_SSSE3)
// Four pixels a shuffle: 16 bytes are read and written of which 12 are the pixels, so the loop
// stops while 16 bytes still lie inside the row and the plain loop does the rest.
__attribute__((target("ssse3"))) void swapRedBlueSsse3(const uint8_t* src, uint8_t* out, size_t count)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15);
    size_t i = 0;
    for (; i + 6 <= count; i += 4, src += 12, out += 12)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(v, order));
    }
    swapRedBluePlain(src, out, count - i);
}
#endif
} // namespace

void swapRedBlue(const uint8_t* src, uint8_t* out, size_t count)
{
#if defined(TW_GRAPHICS_SSSE3)
    static const bool shuffle = __builtin_cpu_supports("ssse3");
    if (shuffle)
    {
        swapRedBlueSsse3(src, out, count);
        return;
    }
#endif
    swapRedBluePlain(src, out, count);
}
} // namespace pixels
} // namespace vboard
