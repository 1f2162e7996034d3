// The LTDC driver on the LTDC model with the board's panel timing: frame timing from the registers
// and the pixel clock, the alternating line interrupt, the current position, shadow reloads, the
// panel latch, the error paths (FIFO underrun knob, unserved frame buffer, clock off), and the
// composition of two layers in windows with constant and pixel alpha over the background colour.
#include "GraphicsBoard.hpp"
#include "PanelTiming.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace gfxtest;

namespace
{
constexpr uint32_t W = 800;
constexpr uint32_t H = 480;
constexpr uint64_t CLOCKS_PER_LINE = 869;
constexpr uint64_t LINES = 526;
constexpr uint64_t CYCLES_PER_PIXEL = CORE_HZ / 9000000; // 20
constexpr uint64_t CYCLES_PER_LINE = CLOCKS_PER_LINE * CYCLES_PER_PIXEL;
constexpr uint64_t CYCLES_PER_FRAME = LINES * CYCLES_PER_LINE;

// Frame buffers in host memory below 4 GiB (the test is linked without PIE), so the model fetches
// them as it would SDRAM.
uint8_t fb0[W * H * 3];
uint8_t fb1[W * H * 3];

uint32_t busAddress(const void* p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

void fillSolid(uint8_t* fb, uint8_t r, uint8_t g, uint8_t b)
{
    for (uint32_t i = 0; i < W * H; ++i)
    {
        fb[3 * i] = b;
        fb[3 * i + 1] = g;
        fb[3 * i + 2] = r;
    }
}

class LtdcTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        configureClocks();
        ASSERT_EQ(vboard::coreClockHz(), CORE_HZ);
        diagsBefore = vboard::diagCount();
        onLineEvent = nullptr;
        onLtdcError = nullptr;

        // Part of the board's bring-up: de-init, init with the firmware's panel timing, layer 0, pitch.
        hltdc.Instance = LTDC;
        ASSERT_EQ(HAL_LTDC_DeInit(&hltdc), HAL_OK);
        panel_timing::configure(hltdc.Init);
        hltdc.Init.Backcolor = {0, 0, 0, 0};
        ASSERT_EQ(HAL_LTDC_Init(&hltdc), HAL_OK);

        LTDC_LayerCfgTypeDef layer = {};
        layer.WindowX0 = 0;
        layer.WindowX1 = W;
        layer.WindowY0 = 0;
        layer.WindowY1 = H;
        layer.PixelFormat = LTDC_PIXEL_FORMAT_RGB888;
        layer.Alpha = 255;
        layer.Alpha0 = 255;
        layer.BlendingFactor1 = LTDC_BLENDING_FACTOR1_CA;
        layer.BlendingFactor2 = LTDC_BLENDING_FACTOR2_CA;
        layer.FBStartAdress = busAddress(fb0);
        layer.ImageWidth = W;
        layer.ImageHeight = H;
        layer.Backcolor = {0, 0, 0, 0};
        ASSERT_EQ(HAL_LTDC_ConfigLayer(&hltdc, &layer, 0), HAL_OK);
        ASSERT_EQ(HAL_LTDC_SetPitch(&hltdc, W, 0), HAL_OK);
    }

    void TearDown() override
    {
        // A SetUp that stopped early may not have reached the handle's instance.
        if (hltdc.Instance != nullptr)
        {
            __HAL_LTDC_DISABLE_IT(&hltdc, LTDC_IT_LI);
        }
        onLineEvent = nullptr;
        onLtdcError = nullptr;
        const size_t diags = vboard::diagCount() - diagsBefore;
        EXPECT_EQ(diags, expectedDiags) << (diags > 0 ? vboard::diagnostics().back() : std::string());
    }

    // Arms the line interrupt at line without a flag left over from earlier frames.
    void armLine(uint32_t line)
    {
        __HAL_LTDC_CLEAR_FLAG(&hltdc, LTDC_FLAG_LI);
        ASSERT_EQ(HAL_LTDC_ProgramLineEvent(&hltdc, line), HAL_OK);
    }

    // Waits until the panel has latched a frame scanned entirely after this call.
    bool waitForFreshImage()
    {
        const uint64_t target = vboard::panel().generation() + 2;
        return waitUntil([&] { return vboard::panel().generation() >= target; }, 3 * CYCLES_PER_FRAME);
    }

    size_t diagsBefore = 0;
    size_t expectedDiags = 0;
};

TEST_F(LtdcTest, InitProgramsPanelTimingAndLayerOne)
{
    struct Expect
    {
        const char* name;
        uint32_t value;
        uint32_t want;
    };
    const Expect cases[] = {
        {"SSCR", LTDC->SSCR, 0x00000000},
        {"BPCR", LTDC->BPCR, (46U << 16) | 23U},
        {"AWCR", LTDC->AWCR, (846U << 16) | 503U},
        {"TWCR", LTDC->TWCR, (868U << 16) | 525U},
        {"GCR polarity and enable", LTDC->GCR & 0xF0000001U, LTDC_GCR_LTDCEN},
        {"IER", LTDC->IER, LTDC_IER_TERRIE | LTDC_IER_FUIE},
        {"BCCR", LTDC->BCCR, 0},
        {"L1 WHPCR", LTDC_Layer1->WHPCR, (846U << 16) | 47U},
        {"L1 WVPCR", LTDC_Layer1->WVPCR, (503U << 16) | 24U},
        {"L1 PFCR", LTDC_Layer1->PFCR, LTDC_PIXEL_FORMAT_RGB888},
        {"L1 CACR", LTDC_Layer1->CACR, 255},
        {"L1 DCCR", LTDC_Layer1->DCCR, 0xFF000000U},
        {"L1 BFCR", LTDC_Layer1->BFCR, 0x405},
        {"L1 CFBAR", LTDC_Layer1->CFBAR, busAddress(fb0)},
        {"L1 CFBLR", LTDC_Layer1->CFBLR, (2400U << 16) | 2403U},
        {"L1 CFBLNR", LTDC_Layer1->CFBLNR, H},
        {"L1 CR", LTDC_Layer1->CR & LTDC_LxCR_LEN, LTDC_LxCR_LEN},
        {"L2 CR", LTDC_Layer2->CR & LTDC_LxCR_LEN, 0},
    };
    for (const Expect& c : cases)
    {
        EXPECT_EQ(c.value, c.want) << c.name;
    }
    EXPECT_EQ(LTDC_LAYER(&hltdc, 0), LTDC_Layer1);
    EXPECT_EQ(LTDC_LAYER(&hltdc, 1), LTDC_Layer2);
}

// The board alternates the line interrupt between line 22 (vertical sync) and line 502 (porch).
TEST_F(LtdcTest, AlternatingLineInterruptFollowsPanelTiming)
{
    struct Hit
    {
        uint32_t programmed;
        uint32_t line;
        uint64_t cycle;
    };
    std::vector<Hit> hits;
    onLineEvent = [&](LTDC_HandleTypeDef* h)
    {
        const uint32_t programmed = h->Instance->LIPCR;
        hits.push_back({programmed, LTDC->CPSR & LTDC_CPSR_CYPOS, vboard::now()});
        EXPECT_EQ(HAL_LTDC_ProgramLineEvent(h, programmed == 22 ? 502 : 22), HAL_OK);
    };
    armLine(22);
    ASSERT_TRUE(waitUntil([&] { return hits.size() >= 5; }, 4 * CYCLES_PER_FRAME));

    for (const Hit& hit : hits)
    {
        EXPECT_EQ(hit.line, hit.programmed);
    }
    ASSERT_EQ(hits[0].programmed, 22U);
    // Sync to porch: 480 lines; porch to the next sync: 46 lines; each line 869 clocks at 9 MHz.
    EXPECT_EQ(hits[1].cycle - hits[0].cycle, 480 * CYCLES_PER_LINE);
    EXPECT_EQ(hits[2].cycle - hits[1].cycle, 46 * CYCLES_PER_LINE);
    EXPECT_EQ(hits[4].cycle - hits[2].cycle, CYCLES_PER_FRAME);
    // 526 x 869 clocks at 9 MHz: 19.69 frames per second.
    EXPECT_EQ(CORE_HZ * 100 / (hits[4].cycle - hits[2].cycle), 1968U);
}

TEST_F(LtdcTest, CurrentPositionCountsPixelClocks)
{
    uint64_t cycle = 0;
    uint32_t cpsr = 0;
    onLineEvent = [&](LTDC_HandleTypeDef* h)
    {
        cycle = vboard::now();
        cpsr = h->Instance->CPSR;
    };
    armLine(300);
    ASSERT_TRUE(waitUntil([&] { return cycle != 0; }, 2 * CYCLES_PER_FRAME));
    EXPECT_EQ(cpsr & LTDC_CPSR_CYPOS, 300U);
    EXPECT_LE(cpsr >> LTDC_CPSR_CXPOS_Pos, 2U);

    // A little over 7 lines later the position has advanced by the elapsed pixel clocks.
    const uint64_t start = vboard::now();
    const uint32_t before = LTDC->CPSR;
    bool probed = false;
    vboard::schedule(start + 7 * CYCLES_PER_LINE + 123 * CYCLES_PER_PIXEL, [&] { probed = true; });
    ASSERT_TRUE(waitUntil([&] { return probed; }, CYCLES_PER_FRAME));
    const uint32_t after = LTDC->CPSR;
    const uint64_t elapsed = vboard::now() - start;
    auto linear = [](uint32_t pos) { return (pos & 0xFFFFU) * CLOCKS_PER_LINE + (pos >> 16); };
    const uint64_t advanced = linear(after) - linear(before);
    EXPECT_LE(advanced, elapsed / CYCLES_PER_PIXEL + 1);
    EXPECT_GE(advanced + 1, elapsed / CYCLES_PER_PIXEL);
    EXPECT_EQ(after & 0xFFFFU, 307U);
}

// Flags rise whether or not their interrupt is enabled, so a line event armed without clearing a
// stale flag fires at once; the board's line callback copes with that (it only alternates).
TEST_F(LtdcTest, LineFlagRisesWithInterruptDisabled)
{
    __HAL_LTDC_DISABLE_IT(&hltdc, LTDC_IT_LI);
    LTDC->LIPCR = 100;
    __HAL_LTDC_CLEAR_FLAG(&hltdc, LTDC_FLAG_LI);
    ASSERT_TRUE(waitUntil([] { return (LTDC->ISR & LTDC_ISR_LIF) != 0; }, 2 * CYCLES_PER_FRAME));
    EXPECT_EQ(LTDC->CPSR & LTDC_CPSR_CYPOS, 100U);

    int calls = 0;
    onLineEvent = [&](LTDC_HandleTypeDef*) { ++calls; };
    ASSERT_EQ(HAL_LTDC_ProgramLineEvent(&hltdc, 100), HAL_OK);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(LTDC->ISR & LTDC_ISR_LIF, 0U);
}

TEST_F(LtdcTest, PanelShowsFrameScannedBeforeVsyncAndFollowsImmediateReload)
{
    for (uint32_t y = 0; y < H; ++y)
    {
        for (uint32_t x = 0; x < W; ++x)
        {
            uint8_t* p = fb0 + 3 * (y * W + x);
            p[0] = static_cast<uint8_t>(x);     // blue
            p[1] = static_cast<uint8_t>(y);     // green
            p[2] = static_cast<uint8_t>(x ^ y); // red
        }
    }
    ASSERT_TRUE(waitForFreshImage());
    const vboard::Panel& panel = vboard::panel();
    const uint32_t probes[][2] = {{0, 0}, {799, 0}, {0, 479}, {799, 479}, {123, 321}, {400, 240}};
    for (const auto& p : probes)
    {
        const uint32_t x = p[0];
        const uint32_t y = p[1];
        const uint32_t want = (((x ^ y) & 0xFFU) << 16) | ((y & 0xFFU) << 8) | (x & 0xFFU);
        EXPECT_EQ(panel.pixel(x, y), want) << x << "," << y;
    }
    EXPECT_EQ(panel.rgb()[0], 0);
    EXPECT_EQ(panel.rgb()[(479 * W + 1) * 3 + 1], 479 & 0xFF);

    // The board's swap: new address, immediate reload, done at the vertical-sync line.
    fillSolid(fb1, 0x12, 0x34, 0x56);
    bool swapped = false;
    onLineEvent = [&](LTDC_HandleTypeDef*)
    {
        LTDC_Layer1->CFBAR = busAddress(fb1);
        LTDC->SRCR = LTDC_SRCR_IMR;
        swapped = true;
    };
    armLine(22);
    ASSERT_TRUE(waitUntil([&] { return swapped; }, 2 * CYCLES_PER_FRAME));
    EXPECT_EQ(LTDC_Layer1->CFBAR, busAddress(fb1));
    EXPECT_EQ(LTDC->SRCR & LTDC_SRCR_IMR, 0U);
    const uint64_t gen = panel.generation();
    ASSERT_TRUE(waitUntil([&] { return panel.generation() > gen; }, 2 * CYCLES_PER_FRAME));
    EXPECT_EQ(panel.pixel(0, 0), 0x123456U);
    EXPECT_EQ(panel.pixel(799, 479), 0x123456U);
}

// A frame buffer in SDRAM: the panel shows each row as it was when scanned, however the memory
// changes after the scan (the model keeps references into watched memory instead of copies).
TEST_F(LtdcTest, PanelShowsSdramRowsAsScannedWhateverIsWrittenThereLater)
{
    uint8_t* sdram = reinterpret_cast<uint8_t*>(uintptr_t{0xD0000000U});
    ASSERT_NE(vboard::busMemory(0xD0000000U, W * H * 3, "test", true), nullptr);
    ASSERT_TRUE(vboard::writeWatchAvailable()); // the rows are kept by reference here
    fillSolid(sdram, 0x11, 0x22, 0x33);
    LTDC_Layer1->CFBAR = 0xD0000000U;
    LTDC->SRCR = LTDC_SRCR_IMR;
    ASSERT_TRUE(waitForFreshImage());
    const vboard::Panel& panel = vboard::panel();
    EXPECT_EQ(panel.pixel(5, 0), 0x112233U);

    // Written after the frame was latched: the panel still shows what was scanned, in every form.
    const uint64_t shown = panel.generation();
    fillSolid(sdram, 0x44, 0x55, 0x66);
    sdram[3 * (W * 200 + 7) + 1] = 0x99; // a second write into a page already written once
    EXPECT_EQ(panel.generation(), shown);
    const uint32_t rows[] = {0, 1, 239, 240, 478, 479};
    for (uint32_t y : rows)
    {
        EXPECT_EQ(panel.pixel(799, y), 0x112233U) << "row " << y;
    }
    const uint8_t* rgb = panel.rgb();
    EXPECT_EQ(std::count(rgb, rgb + W * H * 3, 0x11), static_cast<long>(W * H))
        << "red bytes of the old image";
    ASSERT_TRUE(waitForFreshImage());
    EXPECT_EQ(panel.pixel(7, 200), 0x449966U);
    EXPECT_EQ(panel.pixel(0, 479), 0x445566U);

    // Written while a frame is scanned: the rows above the scan line keep the old bytes, the rows
    // below show the new ones, in the frame then latched.
    ASSERT_TRUE(waitUntil([] { return (LTDC->CPSR & 0xFFFFU) == 300; }, 2 * CYCLES_PER_FRAME));
    const uint64_t scanning = panel.generation();
    fillSolid(sdram, 0x77, 0x88, 0x99);
    ASSERT_TRUE(waitUntil([&] { return panel.generation() > scanning; }, CYCLES_PER_FRAME));
    EXPECT_EQ(panel.pixel(1, 0), 0x445566U);
    EXPECT_EQ(panel.pixel(1, 200), 0x445566U);
    EXPECT_EQ(panel.pixel(1, 479), 0x778899U);

    LTDC_Layer1->CFBAR = busAddress(fb0);
    LTDC->SRCR = LTDC_SRCR_IMR;
    // This process never runs the SDRAM's power-up sequence: each user says so.
    const auto& all = vboard::diagnostics();
    for (size_t i = diagsBefore; i < all.size(); ++i)
    {
        EXPECT_NE(all[i].find("SDRAM used before"), std::string::npos) << all[i];
    }
    expectedDiags = all.size() - diagsBefore;
}

TEST_F(LtdcTest, VerticalBlankingReloadWaitsForEndOfActiveArea)
{
    fillSolid(fb0, 0, 0, 0);
    fillSolid(fb1, 0xFF, 0xFF, 0xFF);
    ASSERT_TRUE(waitUntil([] { return (LTDC->CPSR & 0xFFFFU) == 200; }, 2 * CYCLES_PER_FRAME));
    LTDC_Layer1->CFBAR = busAddress(fb1);
    LTDC->SRCR = LTDC_SRCR_VBR;
    EXPECT_EQ(LTDC_Layer1->CFBAR, busAddress(fb1)); // reads return the programmed value
    EXPECT_NE(LTDC->SRCR & LTDC_SRCR_VBR, 0U);
    ASSERT_TRUE(waitUntil([] { return (LTDC->SRCR & LTDC_SRCR_VBR) == 0; }, 2 * CYCLES_PER_FRAME));
    EXPECT_EQ(LTDC->CPSR & 0xFFFFU, 504U);
    EXPECT_NE(LTDC->ISR & LTDC_ISR_RRIF, 0U);
    // The frame that was being scanned ends on the old buffer; the next one is the new buffer.
    const uint64_t gen = vboard::panel().generation();
    ASSERT_TRUE(waitUntil([&] { return vboard::panel().generation() > gen; }, CYCLES_PER_FRAME));
    EXPECT_EQ(vboard::panel().pixel(10, 10), 0x000000U);
    ASSERT_TRUE(waitForFreshImage());
    EXPECT_EQ(vboard::panel().pixel(10, 10), 0xFFFFFFU);
    __HAL_LTDC_CLEAR_FLAG(&hltdc, LTDC_FLAG_RR);
}

TEST_F(LtdcTest, UnderrunKnobRaisesErrorOnceAndShowsBackground)
{
    fillSolid(fb0, 0xFF, 0xFF, 0xFF);
    ASSERT_TRUE(waitForFreshImage());
    int errors = 0;
    onLtdcError = [&](LTDC_HandleTypeDef*) { ++errors; };
    vboard::setFault("ltdc-underrun");
    ASSERT_TRUE(waitForFreshImage());
    ASSERT_TRUE(waitForFreshImage());
    vboard::setFault("ltdc-underrun=0");

    EXPECT_EQ(errors, 1); // the driver leaves the underrun interrupt off after the first one
    EXPECT_NE(hltdc.ErrorCode & HAL_LTDC_ERROR_FU, 0U);
    EXPECT_EQ(hltdc.State, HAL_LTDC_STATE_ERROR);
    EXPECT_EQ(LTDC->IER & LTDC_IER_FUIE, 0U);
    EXPECT_EQ(vboard::panel().pixel(5, 0), 0x000000U); // the underrun line shows the background
    EXPECT_EQ(vboard::panel().pixel(5, 1), 0xFFFFFFU);
    ASSERT_TRUE(waitForFreshImage());
    EXPECT_EQ(vboard::panel().pixel(5, 0), 0xFFFFFFU);
}

TEST_F(LtdcTest, UnservedFrameBufferIsTransferError)
{
    int errors = 0;
    onLtdcError = [&](LTDC_HandleTypeDef*) { ++errors; };
    LTDC_Layer1->CFBAR = 0x00001000U; // no memory there
    LTDC->SRCR = LTDC_SRCR_IMR;
    ASSERT_TRUE(waitUntil([&] { return errors > 0; }, 2 * CYCLES_PER_FRAME));
    EXPECT_NE(hltdc.ErrorCode & HAL_LTDC_ERROR_TE, 0U);
    EXPECT_EQ(LTDC->IER & LTDC_IER_TERRIE, 0U);
    ASSERT_TRUE(waitForFreshImage());
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(vboard::panel().pixel(400, 240), 0x000000U); // the layer's default colour
    expectedDiags = 1;                                     // the bus reports the address once
    EXPECT_NE(vboard::diagnostics().back().find("0x00001000"), std::string::npos);
}

TEST_F(LtdcTest, WriteWithClockOffIsIgnoredAndReported)
{
    LTDC->LIPCR = 77;
    __HAL_RCC_LTDC_CLK_DISABLE();
    LTDC->LIPCR = 123;
    __HAL_RCC_LTDC_CLK_ENABLE();
    EXPECT_EQ(LTDC->LIPCR, 77U);
    expectedDiags = 1;
    EXPECT_NE(vboard::diagnostics().back().find("clock is off"), std::string::npos);
}

TEST_F(LtdcTest, DriverRefusesLockedHandleAndBadArguments)
{
    LTDC_LayerCfgTypeDef layer = hltdc.LayerCfg[0];
    EXPECT_EQ(HAL_LTDC_ProgramLineEvent(&hltdc, 0x800), HAL_ERROR);
    EXPECT_EQ(HAL_LTDC_ConfigLayer(&hltdc, &layer, 2), HAL_ERROR);
    EXPECT_EQ(HAL_LTDC_SetPitch(&hltdc, W, 2), HAL_ERROR);
    hltdc.Lock = HAL_LOCKED;
    EXPECT_EQ(HAL_LTDC_ProgramLineEvent(&hltdc, 22), HAL_BUSY);
    EXPECT_EQ(HAL_LTDC_ConfigLayer(&hltdc, &layer, 0), HAL_BUSY);
    hltdc.Lock = HAL_UNLOCKED;
}

// ---- Composition of layers, windows, alpha and background (not the single opaque layer's path) ----

// Hand-computed pixels: blending rounds each product to the nearest integer, c = round(cL x f1 / 255)
// + round(cB x f2 / 255), with f1 = CA (or PA x CA rounded) and f2 = 255 - f1.
constexpr uint32_t L1_W = 200;
constexpr uint32_t L1_H = 100;
constexpr uint32_t L2_W = 150;
constexpr uint32_t L2_H = 100;
uint8_t layer1Fb[L1_W * L1_H * 3];
uint8_t layer2Fb[L2_W * L2_H * 4];

class LtdcCompositionTest : public LtdcTest
{
protected:
    void TearDown() override
    {
        // The next test starts with the fixture's one layer.
        LTDC_Layer2->CR = 0;
        LTDC->SRCR = LTDC_SRCR_IMR;
        LTDC->BCCR = 0;
        LtdcTest::TearDown();
    }

    static LTDC_LayerCfgTypeDef layer(uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, uint32_t format,
                                      const void* fb)
    {
        LTDC_LayerCfgTypeDef l = {};
        l.WindowX0 = x0;
        l.WindowX1 = x0 + w;
        l.WindowY0 = y0;
        l.WindowY1 = y0 + h;
        l.PixelFormat = format;
        l.FBStartAdress = busAddress(fb);
        l.ImageWidth = w;
        l.ImageHeight = h;
        return l;
    }

    struct Probe
    {
        uint32_t x, y;
        uint32_t rgb;
        const char* what;
    };
    void expectPixels(const Probe* probes, size_t n)
    {
        ASSERT_TRUE(waitForFreshImage());
        for (size_t i = 0; i < n; ++i)
        {
            const Probe& p = probes[i];
            EXPECT_EQ(vboard::panel().pixel(p.x, p.y), p.rgb)
                << std::hex << p.what << " at " << std::dec << p.x << "," << p.y;
        }
    }
};

// Background 0x204060. Layer 1: RGB888 (200, 100, 0) in the window x 100..299, y 50..149, its
// first column (0, 0, 200); constant alpha 128 with the constant-alpha factors; default colour
// blue. Layer 2: ARGB8888 (100, 0, 255, 40) in x 250..399, y 100..199, constant alpha 200 with
// the pixel-alpha factors; default colour transparent.
TEST_F(LtdcCompositionTest, TwoLayersInWindowsBlendOverTheBackground)
{
    for (uint32_t i = 0; i < L1_W * L1_H; ++i)
    {
        const bool firstColumn = i % L1_W == 0;
        layer1Fb[3 * i + 0] = firstColumn ? 200 : 0; // blue
        layer1Fb[3 * i + 1] = firstColumn ? 0 : 100; // green
        layer1Fb[3 * i + 2] = firstColumn ? 0 : 200; // red
    }
    for (uint32_t i = 0; i < L2_W * L2_H; ++i)
    {
        layer2Fb[4 * i + 0] = 40;  // blue
        layer2Fb[4 * i + 1] = 255; // green
        layer2Fb[4 * i + 2] = 0;   // red
        layer2Fb[4 * i + 3] = 100; // alpha
    }
    LTDC->BCCR = 0x204060;
    LTDC_LayerCfgTypeDef l1 = layer(100, 50, L1_W, L1_H, LTDC_PIXEL_FORMAT_RGB888, layer1Fb);
    l1.Alpha = 128;
    l1.Alpha0 = 255;
    l1.Backcolor = {0xFF, 0, 0, 0}; // blue, green, red, reserved
    l1.BlendingFactor1 = LTDC_BLENDING_FACTOR1_CA;
    l1.BlendingFactor2 = LTDC_BLENDING_FACTOR2_CA;
    ASSERT_EQ(HAL_LTDC_ConfigLayer(&hltdc, &l1, 0), HAL_OK);
    LTDC_LayerCfgTypeDef l2 = layer(250, 100, L2_W, L2_H, LTDC_PIXEL_FORMAT_ARGB8888, layer2Fb);
    l2.Alpha = 200;
    l2.Alpha0 = 0;
    l2.BlendingFactor1 = LTDC_BLENDING_FACTOR1_PAxCA;
    l2.BlendingFactor2 = LTDC_BLENDING_FACTOR2_PAxCA;
    ASSERT_EQ(HAL_LTDC_ConfigLayer(&hltdc, &l2, 1), HAL_OK);

    // Layer 1's default colour at 128 over the background: R 0 + round(32 x 127 / 255) = 16,
    // G 0 + round(64 x 127 / 255) = 32, B round(255 x 128 / 255) + round(96 x 127 / 255) = 128 + 48.
    const uint32_t outside = 0x1020B0;
    // Layer 1 at 128: R round(200 x 128 / 255) + 16 = 100 + 16, G 50 + 32, B 0 + 48.
    const uint32_t layer1 = 0x745230;
    // Its first column: R 16, G 32, B round(200 x 128 / 255) + 48 = 100 + 48.
    const uint32_t layer1FirstColumn = 0x102094;
    // Layer 2: PA x CA = round(100 x 200 / 255) = 78, f2 = 177. Over layer 1: R 0 + round(116 x
    // 177 / 255) = 81, G round(255 x 78 / 255) + round(82 x 177 / 255) = 78 + 57, B round(40 x 78 /
    // 255) + round(48 x 177 / 255) = 12 + 33.
    const uint32_t layer2OverLayer1 = 0x51872D;
    // Over layer 1's default colour: R round(16 x 177 / 255) = 11, G 78 + 22, B 12 + 122.
    const uint32_t layer2OverOutside = 0x0B6486;
    const Probe probes[] = {
        {0, 0, outside, "top left"},
        {799, 479, outside, "bottom right"},
        {99, 70, outside, "left of layer 1"},
        {100, 70, layer1FirstColumn, "layer 1's first column"},
        {101, 70, layer1, "layer 1"},
        {249, 120, layer1, "layer 1 left of layer 2"},
        {150, 49, outside, "above layer 1"},
        {150, 50, layer1, "layer 1's first line"},
        {150, 149, layer1, "layer 1's last line"},
        {150, 150, outside, "below layer 1"},
        {250, 100, layer2OverLayer1, "layer 2's first pixel"},
        {299, 149, layer2OverLayer1, "layer 2 over layer 1's last pixel"},
        {300, 120, layer2OverOutside, "layer 2 right of layer 1"},
        {280, 150, layer2OverOutside, "layer 2 below layer 1"},
        {399, 199, layer2OverOutside, "layer 2's last pixel"},
        {400, 199, outside, "right of layer 2"},
        {399, 200, outside, "below layer 2"},
        {260, 99, layer1, "layer 1 above layer 2"},
    };
    expectPixels(probes, sizeof probes / sizeof probes[0]);
}

TEST_F(LtdcCompositionTest, OneLayerWithConstantAlphaOrASmallWindowShowsTheBackground)
{
    struct Case
    {
        const char* name;
        uint32_t x0, y0, w, h;
        uint32_t alpha;
        Probe probes[3];
    };
    // fb0 is (200, 100, 0) everywhere; the background 0x204060.
    const Case cases[] = {
        // Full screen at 128: R 100 + 16, G 50 + 32, B 0 + 48, everywhere.
        {"full screen, constant alpha 128",
         0,
         0,
         W,
         H,
         128,
         {{0, 0, 0x745230, "first pixel"},
          {400, 240, 0x745230, "middle"},
          {799, 479, 0x745230, "last pixel"}}},
        // Opaque in a window with the pixel-alpha factors and a transparent default colour: the
        // layer's pixels inside, the background itself outside.
        {"opaque window",
         100,
         50,
         L1_W,
         L1_H,
         255,
         {{100, 50, 0xC86400, "window's first pixel"},
          {99, 50, 0x204060, "left of it"},
          {299, 150, 0x204060, "below it"}}},
    };
    fillSolid(fb0, 200, 100, 0);
    LTDC->BCCR = 0x204060;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LTDC_LayerCfgTypeDef l = layer(c.x0, c.y0, c.w, c.h, LTDC_PIXEL_FORMAT_RGB888, fb0);
        l.ImageWidth = W; // the window shows the top left of fb0
        l.Alpha = c.alpha;
        l.Alpha0 = 0;
        l.BlendingFactor1 = LTDC_BLENDING_FACTOR1_PAxCA;
        l.BlendingFactor2 = LTDC_BLENDING_FACTOR2_PAxCA;
        ASSERT_EQ(HAL_LTDC_ConfigLayer(&hltdc, &l, 0), HAL_OK);
        expectPixels(c.probes, 3);
    }
}
} // namespace
