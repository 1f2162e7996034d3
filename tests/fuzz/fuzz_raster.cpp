// The scanline rasterizer through a canvas widget against arbitrary polygons: huge, degenerate and
// out-of-range coordinates (any 32-bit Q5 value), many sub-paths, any widget and area. Every run the
// painter receives lies inside the area that was asked to be drawn, with coverage for each pixel,
// and nothing outside it is written.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "CanvasTestSupport.hpp"
#include "FuzzInput.hpp"

namespace
{
int32_t coordinate(twfuzz::FuzzInput& in)
{
    switch (in.below(4))
    {
    case 0:
        return in.i32(); // anywhere, including near the limits of the type
    case 1:
        return static_cast<int32_t>(in.u16() % 2000) * 32 - 16000; // whole pixels around the widget
    default:
        return static_cast<int32_t>(in.u16() % 24000) - 4000; // sub-pixel, near the widget
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    twfuzz::FuzzInput in(data, size);
    static twtest::TestBoard<>* board = nullptr;
    static std::vector<uint8_t> cwrBuffer;
    if (board == nullptr)
    {
        board = new twtest::TestBoard<>();
        canvastest::ensureTestBitmaps();
    }
    twtest::FakeOS::reset();
    twtest::callLog().clear();
    // The rasterizer's memory, sized by the input (from too small to the application's 12000 bytes).
    cwrBuffer.assign(static_cast<size_t>(in.u16() % 12001), 0);
    tw::CanvasWidgetRenderer::setupBuffer(cwrBuffer.empty() ? nullptr : cwrBuffer.data(),
                                          static_cast<unsigned>(cwrBuffer.size()));

    canvastest::PolygonWidget widget;
    canvastest::CoveragePainter painter;
    const int16_t wx = static_cast<int16_t>(in.u16() % 800);
    const int16_t wy = static_cast<int16_t>(in.u16() % 480);
    const int16_t ww = static_cast<int16_t>(1 + in.u16() % (800 - wx));
    const int16_t wh = static_cast<int16_t>(1 + in.u16() % (480 - wy));
    widget.setPosition(wx, wy, ww, wh);
    widget.setPainter(painter);
    widget.setAlpha(in.u8() | 1);
    tw::Rect area(static_cast<int16_t>(in.u16() % ww), static_cast<int16_t>(in.u16() % wh), 0, 0);
    area.width = static_cast<int16_t>(1 + in.u16() % (ww - area.x));
    area.height = static_cast<int16_t>(1 + in.u16() % (wh - area.y));

    const unsigned paths = 1 + in.below(4);
    for (unsigned p = 0; p < paths && !in.empty(); ++p)
    {
        canvastest::PolygonWidget::Path path;
        const unsigned points = in.below(40);
        for (unsigned i = 0; i < points; ++i)
        {
            path.emplace_back(coordinate(in), coordinate(in));
        }
        widget.paths.push_back(path);
    }

    uint8_t* fb = board->hal.clientBytes();
    std::fill(fb, fb + 800 * 480 * 3, 0);
    (void)widget.drawCanvasWidget(area);

    const tw::Rect absolute(static_cast<int16_t>(wx + area.x), static_cast<int16_t>(wy + area.y), area.width,
                            area.height);
    for (const auto& run : painter.runs)
    {
        // Rows and columns relative to the area.
        if (run.y < 0 || run.y >= area.height || run.x < 0 ||
            run.x + static_cast<int>(run.count) > area.width || run.covers.size() != run.count)
        {
            std::abort();
        }
    }
    for (int y = 0; y < 480; ++y)
    {
        for (int x = 0; x < 800; ++x)
        {
            if (fb[(y * 800 + x) * 3] != 0 &&
                !absolute.intersect(static_cast<int16_t>(x), static_cast<int16_t>(y)))
            {
                std::abort();
            }
        }
    }
    tw::CanvasWidgetRenderer::setupBuffer(nullptr, 0);
    return 0;
}
