// Saved state of the graphics models: an LTDC in the middle of a frame and a DMA2D in the middle of a
// transfer are saved and restored into a fresh instance; both then run on and must show the same
// images, count the same and end in the same state.
#include "GraphicsBoard.hpp"
#include "../support/model_state.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
using model_state::rd;
using model_state::Reads;
using model_state::wr;
using Step = model_state::Step<vboard::Graphics>;

// Frame buffers and transfer areas in SDRAM, away from what other tests use.
uint8_t* const kLayer = reinterpret_cast<uint8_t*>(uintptr_t{0xD0A00000u});
constexpr uint32_t kLayerAddress = 0xD0A00000u;
constexpr uint32_t kFillAddress = 0xD0C00000u;

void paint(uint8_t seed)
{
    for (size_t i = 0; i < size_t{800} * 480 * 3; ++i)
    {
        kLayer[i] = static_cast<uint8_t>(i * 7u + seed);
    }
}

struct GraphicsCase
{
    const char* name;
    std::function<void(vboard::Graphics&)> toThePoint; // runs virtual time itself
    std::vector<Step> then;
};

// Lets virtual time pass, whether or not a model has an event pending.
void runUs(uint64_t us)
{
    if (us == 0)
    {
        return;
    }
    bool done = false;
    vboard::schedule(vboard::now() + us * (gfxtest::CORE_HZ / 1000000u), [&done] { done = true; });
    gfxtest::waitUntil([&done] { return done; }, us * (gfxtest::CORE_HZ / 1000000u) + 1);
}

class GraphicsState : public ::testing::TestWithParam<GraphicsCase>
{
protected:
    void SetUp() override
    {
        gfxtest::configureClocks();
        __HAL_RCC_LTDC_CLK_ENABLE();
        __HAL_RCC_DMA2D_CLK_ENABLE();
    }
};

TEST_P(GraphicsState, RestoredIntoAFreshInstanceContinuesAsTheOriginal)
{
    const GraphicsCase& c = GetParam();
    vboard::Graphics original;
    vboard::Graphics restored;
    c.toThePoint(original);
    model_state::restoreAndContinue<vboard::Graphics>(original, restored, c.then, runUs);
    EXPECT_EQ(std::memcmp(original.panel().rgb(), restored.panel().rgb(), size_t{800} * 480 * 3), 0);
}

// The panel's timing (sync 1, back porches 46 and 23, fronts 210 and 22) with layer 1 over the whole
// panel from kLayer.
void startScanOut(vboard::Graphics& g)
{
    vboard::Peripheral& l = g.ltdc();
    wr(l, 0x08, 0);                                   // SSCR
    wr(l, 0x0C, (46u << 16) | 23u);                   // BPCR
    wr(l, 0x10, ((46u + 800u) << 16) | (23u + 480u)); // AWCR
    wr(l, 0x14, ((46u + 800u + 210u) << 16) | (23u + 480u + 22u));
    wr(l, 0x40, 100);                          // LIPCR
    wr(l, 0x88, ((46u + 800u) << 16) | 47u);   // L1WHPCR
    wr(l, 0x8C, ((23u + 480u) << 16) | 24u);   // L1WVPCR
    wr(l, 0x94, 1);                            // L1PFCR: RGB888
    wr(l, 0xAC, kLayerAddress);                // L1CFBAR
    wr(l, 0xB0, (2400u << 16) | (2400u + 3u)); // L1CFBLR
    wr(l, 0xB4, 480);                          // L1CFBLNR
    wr(l, 0x84, 1);                            // L1CR: enabled
    wr(l, 0x24, 1);                            // SRCR: reload now
    wr(l, 0x18, rd(l, 0x18) | 1u);             // GCR: LTDCEN
}

void ltdcReads(vboard::Graphics& g, Reads& out)
{
    const vboard::LtdcStats s = g.ltdcStats();
    out.insert(out.end(),
               {s.frames, s.lineInterrupts, g.panel().generation(), rd(g.ltdc(), 0x38), rd(g.ltdc(), 0x44)});
}

// A rectangle filled from the register colour, long enough to be cut in two by the save.
void startFill(vboard::Graphics& g)
{
    vboard::Peripheral& d = g.dma2d();
    wr(d, 0x08, 0x3F);                // IFCR: flags clear
    wr(d, 0x34, 0);                   // OPFCCR: ARGB8888
    wr(d, 0x38, 0xFF336699u);         // OCOLR
    wr(d, 0x3C, kFillAddress);        // OMAR
    wr(d, 0x40, 0);                   // OOR
    wr(d, 0x44, (400u << 16) | 300u); // NLR: 400 x 300
    wr(d, 0x00, (3u << 16) | 1u);     // R2M, START
}

void dma2dReads(vboard::Graphics& g, Reads& out)
{
    const vboard::Dma2dStats s = g.dma2dStats();
    out.insert(out.end(), {s.started, s.completed, s.pixels, rd(g.dma2d(), 0x00), rd(g.dma2d(), 0x04)});
}

INSTANTIATE_TEST_SUITE_P(
    Models, GraphicsState,
    ::testing::Values(GraphicsCase{"Ltdc",
                                   [](vboard::Graphics& g)
                                   {
                                       paint(1);
                                       startScanOut(g);
                                       runUs(30000); // into the second frame
                                   },
                                   {{5000, ltdcReads,
                                     [] { paint(99); }}, // half the frame shows the new picture
                                    {40000, ltdcReads, nullptr},
                                    {0,
                                     [](vboard::Graphics& g, Reads& out)
                                     {
                                         wr(g.ltdc(), 0x3C, 0xF); // ICR
                                         ltdcReads(g, out);
                                     },
                                     nullptr}}},
                      GraphicsCase{"Dma2d",
                                   [](vboard::Graphics& g)
                                   {
                                       startFill(g);
                                       runUs(100); // some of its lines done
                                   },
                                   {{0, dma2dReads, nullptr},
                                    {4000, dma2dReads, nullptr},
                                    {0,
                                     [](vboard::Graphics& g, Reads& out)
                                     {
                                         startFill(g);
                                         dma2dReads(g, out);
                                     },
                                     nullptr},
                                    {4000, dma2dReads, nullptr}}}),
    [](const ::testing::TestParamInfo<GraphicsCase>& info) { return std::string(info.param.name); });
} // namespace
