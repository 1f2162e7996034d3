// Shared pieces of the canvas tests: the test bitmap database, painters that record coverage,
// a widget that draws a given polygon, a root container that records invalidations, and a fixture
// with the test board (24-bpp host frame buffer) and the 12000-byte rasterizer buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "tw/Bitmap.hpp"
#include "tw/canvas_widget_renderer/CanvasWidgetRenderer.hpp"
#include "tw/containers/Container.hpp"
#include "tw/widgets/canvas/AbstractPainter.hpp"
#include "tw/widgets/canvas/Canvas.hpp"
#include "tw/widgets/canvas/CanvasWidget.hpp"
#include "tw_test/TestSupport.hpp"

namespace canvastest
{
// Ids of the bitmaps registered by ensureTestBitmaps().
enum TestBitmapId : tw::BitmapId
{
    BMP_ARGB_104x4 = 0, // pixels in argbPixels(), row-major
    BMP_RGB_104x4 = 1,  // pixels in rgbPixels(), 3 bytes each
    BMP_TRACK_672x15 = 2,
    BMP_FILL_672x15 = 3,
    BMP_KNOB_58x58 = 4,
    BMP_BG_104x104 = 5,
    BMP_RGB565_8x8 = 6,
    BMP_ARGB_NO_DATA = 7,
    BMP_TRACK_15x672 = 8,
    BMP_COUNT = 9
};

// Mutable pixel stores behind the read-only records; tests fill them before drawing.
std::vector<uint32_t>& argbPixels();
std::vector<uint8_t>& rgbPixels();
// The database is process-wide and only the first registration stands: every test calls this.
void ensureTestBitmaps();

// Writes each pixel's coverage into all three bytes and records every run it is given.
class CoveragePainter : public tw::AbstractPainter
{
public:
    struct Run
    {
        int x;
        int y;
        unsigned count;
        std::vector<uint8_t> covers;
        int offsetX;
        int offsetY;
        int alpha;
    };

    void render(uint8_t* ptr, int x, int xAdjust, int y, unsigned count, const uint8_t* covers) override
    {
        Run r{x,           y,           count,      std::vector<uint8_t>(covers, covers + count),
              areaOffsetX, areaOffsetY, widgetAlpha};
        runs.push_back(r);
        for (unsigned i = 0; i < count; ++i)
        {
            uint8_t* p = ptr + (x + xAdjust + static_cast<int>(i)) * 3;
            p[0] = p[1] = p[2] = covers[i];
        }
    }

    std::vector<Run> runs;
};

// A canvas widget drawing closed sub-paths given in Q5 widget coordinates.
class PolygonWidget : public tw::CanvasWidget
{
public:
    typedef std::vector<std::pair<int, int>> Path;

    bool drawCanvasWidget(const tw::Rect& invalidatedArea) const override
    {
        ++drawCalls;
        tw::Canvas canvas(this, invalidatedArea);
        for (const Path& path : paths)
        {
            for (size_t i = 0; i < path.size(); ++i)
            {
                const tw::CWRUtil::Q5 x(path[i].first);
                const tw::CWRUtil::Q5 y(path[i].second);
                if (i == 0)
                {
                    canvas.moveTo(x, y);
                }
                else
                {
                    canvas.lineTo(x, y);
                }
            }
        }
        return canvas.render();
    }

    std::vector<Path> paths;
    mutable int drawCalls = 0;
};

// Records the invalidated rectangles that reach it (in its own coordinates) instead of passing them on.
class RecordingRoot : public tw::Container
{
public:
    RecordingRoot() { setPosition(0, 0, 800, 480); }

    void invalidateRect(tw::Rect& r) const override { invalidated.push_back(r); }

    mutable std::vector<tw::Rect> invalidated;
};

class CanvasFixture : public ::testing::Test
{
protected:
    CanvasFixture() : buffer(12000, 0)
    {
        ensureTestBitmaps();
        tw::CanvasWidgetRenderer::setupBuffer(buffer.data(), static_cast<unsigned>(buffer.size()));
    }

    ~CanvasFixture() override { tw::CanvasWidgetRenderer::setupBuffer(nullptr, 0); }

    uint8_t* pixel(int x, int y) { return board.hal.clientBytes() + (x + y * 800) * 3; }

    // Coverage byte of the pixel at (x, y) of the draw buffer (as CoveragePainter wrote it).
    int cov(int x, int y) { return pixel(x, y)[0]; }

    void clearFrameBuffer(uint8_t value = 0)
    {
        uint8_t* p = board.hal.clientBytes();
        std::fill(p, p + 800 * 480 * 3, value);
    }

    twtest::TestBoard<> board;
    std::vector<uint8_t> buffer;
};
} // namespace canvastest
