// The board's blitter (STM32F4DMA programming the DMA2D model) against the engine's CPU paths, for
// the operations this firmware's one screen never issues: RGB888 copies with a global alpha below
// 255, ARGB8888 images whose per-pixel alpha combines with a global alpha, and A4 and A8 glyph
// blends. Each case is drawn through the 24-bpp LCD over the same background twice, with the
// blitter and with the blitter switched off (disableBlitter, as --cpu-only sets it), and the frames
// must agree. Not to the byte: the two sides round differently by design (the CPU weighs with
// 256 - a and shifts, the DMA2D divides by 255 and rounds; the CPU widens a 4-bit coverage v to
// 16 v + 15, the DMA2D to 17 v). Each comparison allows the largest difference those rules give
// over the inputs: 2 for copies with alpha, 3 for ARGB8888 and A8, 14 for A4; and the
// blitter's A4 glyph must match, within 3, the CPU's A8 blend of the same coverages widened to 17 v.
#include "vboard/core.hpp"
#include "vboard/graphics.hpp"

#include "board_clocks.hpp"
#include "STM32F4DMA.hpp"
#include "stm32f4xx_hal.h"
#include "tw/Font.hpp"
#include "tw/lcd/LCD24bpp.hpp"
#include "tw_test/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr int W = 800;
constexpr int H = 480;
constexpr size_t FRAME_BYTES = static_cast<size_t>(W) * H * 3;

// Below 4 GiB (the test is linked without PIE), as the firmware's SDRAM and tables are.
alignas(16) uint8_t frame[FRAME_BYTES];
constexpr int IMAGE_W = 37;
constexpr int IMAGE_H = 23;
alignas(4) uint8_t rgbImage[IMAGE_W * IMAGE_H * 3];
alignas(4) uint32_t argbImage[IMAGE_W * IMAGE_H];
constexpr int GLYPH_W = 13; // odd: A4 rows carry a padding column
constexpr int GLYPH_H = 17;
constexpr int A4_ROW_BYTES = (GLYPH_W + 1) / 2;
uint8_t a4Glyph[A4_ROW_BYTES * GLYPH_H];
uint8_t a8Glyph[GLYPH_W * GLYPH_H];
uint8_t a4AsA8Glyph[GLYPH_W * GLYPH_H]; // a4Glyph's coverages v as 17 v

// Fixed contents, every value of alpha and coverage among them (0 and the maximum included).
void fillSources()
{
    std::mt19937 rng(26);
    for (uint8_t& b : rgbImage)
    {
        b = static_cast<uint8_t>(rng());
    }
    for (size_t i = 0; i < sizeof argbImage / sizeof argbImage[0]; ++i)
    {
        const uint32_t a = i % 7 == 0 ? 0u : (i % 7 == 1 ? 255u : rng() & 0xFFu);
        argbImage[i] = (a << 24) | (rng() & 0xFFFFFFu);
    }
    for (size_t i = 0; i < sizeof a4Glyph; ++i)
    {
        a4Glyph[i] = static_cast<uint8_t>(i < 3 ? (i == 0 ? 0x00 : (i == 1 ? 0xFF : 0xF0)) : rng());
        if (GLYPH_W % 2 != 0 && i % A4_ROW_BYTES == A4_ROW_BYTES - 1)
        {
            a4Glyph[i] &= 0x0F; // a font's padding column has coverage 0
        }
    }
    for (int y = 0; y < GLYPH_H; ++y)
    {
        for (int x = 0; x < GLYPH_W; ++x)
        {
            const uint8_t v = (a4Glyph[y * A4_ROW_BYTES + x / 2] >> (x % 2 * 4)) & 0x0F;
            a4AsA8Glyph[y * GLYPH_W + x] = static_cast<uint8_t>(17 * v);
        }
    }
    for (size_t i = 0; i < sizeof a8Glyph; ++i)
    {
        a8Glyph[i] = static_cast<uint8_t>(i < 2 ? (i == 0 ? 0 : 255) : rng());
    }
}

void fillBackground()
{
    static const std::vector<uint8_t> background = []
    {
        std::mt19937 rng(7);
        std::vector<uint8_t> b(FRAME_BYTES);
        for (uint8_t& v : b)
        {
            v = static_cast<uint8_t>(rng());
        }
        return b;
    }();
    std::memcpy(frame, background.data(), FRAME_BYTES);
}

tw::GlyphNode glyphNode(bool a4)
{
    tw::GlyphNode g{};
    g._width = GLYPH_W;
    g._height = GLYPH_H;
    g._advance = GLYPH_W;
    g.flags = a4 ? tw::GLYPH_DATA_FORMAT_A4 : 0;
    return g;
}
} // namespace

extern "C"
{
    // The test needs no time base: the clock set-up must not start one.
    HAL_StatusTypeDef HAL_InitTick(uint32_t TickPriority)
    {
        (void)TickPriority;
        return HAL_OK;
    }

    void HAL_DMA2D_MspInit(DMA2D_HandleTypeDef* h)
    {
        if (h->Instance == DMA2D)
        {
            __HAL_RCC_DMA2D_CLK_ENABLE();
            HAL_NVIC_SetPriority(DMA2D_IRQn, 9, 0);
            HAL_NVIC_EnableIRQ(DMA2D_IRQn);
        }
    }

    void DMA2D_IRQHandler(void)
    {
        HAL_DMA2D_IRQHandler(&hdma2d);
    }
}

namespace
{
class BlitterAgainstCpu : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        board_test::systemClockConfig();
        fillSources();
    }

    void SetUp() override
    {
        twtest::FakeOS::reset();
        dma.initialize();
        hal.setFrameBufferStartAddress(frame, 24, false, false);
        hal.allowDMATransfers();
        diagsBefore = vboard::diagCount();
    }

    void TearDown() override
    {
        disableBlitter = false;
        EXPECT_EQ(vboard::diagCount(), diagsBefore)
            << (vboard::diagCount() > diagsBefore ? vboard::diagnostics().back() : std::string());
        EXPECT_EQ(STM32F4DMA::getTransferErrorCount(), 0u);
    }

    // The frame after draw() over the background, drawn by the blitter or by the CPU.
    std::vector<uint8_t> frameAfter(const std::function<void()>& draw, bool blitter)
    {
        disableBlitter = !blitter;
        fillBackground();
        const vboard::Dma2dStats before = vboard::dma2dStats();
        draw();
        const bool done = waitUntil(
            [this]
            { return dma.isDmaQueueEmpty() && (static_cast<uint32_t>(DMA2D->CR) & DMA2D_CR_START) == 0; });
        EXPECT_TRUE(done) << "the blitter did not finish";
        // Only the blitter's run uses the DMA2D, and it must: else both frames are the CPU's.
        EXPECT_EQ(vboard::dma2dStats().completed > before.completed, blitter);
        return std::vector<uint8_t>(frame, frame + FRAME_BYTES);
    }

    // Every byte of the blitter's frame within tolerance of the CPU's.
    void expectClose(const std::function<void()>& blitterDraw, const std::function<void()>& cpuDraw,
                     int tolerance)
    {
        const std::vector<uint8_t> blitted = frameAfter(blitterDraw, true);
        const std::vector<uint8_t> cpu = frameAfter(cpuDraw, false);
        size_t beyond = 0;
        size_t worst = 0;
        for (size_t i = 0; i < FRAME_BYTES; ++i)
        {
            const int d = std::abs(int(blitted[i]) - int(cpu[i]));
            if (d > tolerance)
            {
                ++beyond;
            }
            if (d > std::abs(int(blitted[worst]) - int(cpu[worst])))
            {
                worst = i;
            }
        }
        EXPECT_EQ(beyond, 0u) << "bytes more than " << tolerance << " apart; the worst at pixel ("
                              << (worst / 3) % W << ", " << (worst / 3) / W << ") byte " << worst % 3
                              << ": blitter " << int(blitted[worst]) << ", CPU " << int(cpu[worst]);
    }

    void expectClose(const std::function<void()>& draw, int tolerance) { expectClose(draw, draw, tolerance); }

    static bool waitUntil(const std::function<bool()>& done)
    {
        const uint64_t deadline = vboard::now() + 100000000ull;
        while (!done() && vboard::now() < deadline)
        {
            __WFI();
        }
        return done();
    }

    STM32F4DMA dma;
    tw::LCD24bpp lcd;
    twtest::FakeTouchController touch;
    twtest::TestHAL hal{dma, lcd, touch};
    size_t diagsBefore = 0;
};

const tw::uint8 kAlphas[] = {1, 37, 128, 200, 254, 255};

// The image lies at (100, 50); the part drawn (relative to the image) leaves out its first columns
// and rows and its last ones.
const tw::Rect kImage(100, 50, IMAGE_W, IMAGE_H);
const tw::Rect kDrawn(3, 2, IMAGE_W - 5, IMAGE_H - 4);

TEST_F(BlitterAgainstCpu, Rgb888CopiesWithGlobalAlpha)
{
    for (const tw::uint8 alpha : kAlphas)
    {
        SCOPED_TRACE("alpha " + std::to_string(alpha));
        expectClose(
            [&]
            { lcd.blitCopy(reinterpret_cast<const tw::uint16*>(rgbImage), kImage, kDrawn, alpha, false); },
            2);
    }
}

TEST_F(BlitterAgainstCpu, Argb8888ImagesWithPixelAlphaAndGlobalAlpha)
{
    for (const tw::uint8 alpha : kAlphas)
    {
        SCOPED_TRACE("alpha " + std::to_string(alpha));
        expectClose(
            [&]
            { lcd.blitCopyARGB8888(reinterpret_cast<const tw::uint16*>(argbImage), kImage, kDrawn, alpha); },
            3);
    }
}

TEST_F(BlitterAgainstCpu, A4AndA8GlyphBlends)
{
    const tw::GlyphNode a4 = glyphNode(true);
    const tw::GlyphNode a8 = glyphNode(false);
    const tw::colortype colours[] = {tw::colortype(0x000000), tw::colortype(0xFFFFFF),
                                     tw::colortype(0x13C27A)};
    for (const tw::colortype colour : colours)
    {
        for (const tw::uint8 alpha : kAlphas)
        {
            auto glyph = [&](const tw::GlyphNode& node, const uint8_t* data, uint8_t bitsPerPixel)
            {
                return [&, data, bitsPerPixel]
                {
                    const tw::Rect everywhere(0, 0, W, H);
                    lcd.drawGlyph(hal.getClientFrameBuffer(), everywhere, 211, 97, 0, 0, everywhere, &node,
                                  data, colour, bitsPerPixel, alpha, tw::TEXT_ROTATE_0);
                };
            };
            const std::string what =
                "colour " + std::to_string(colour.getColor32()) + ", alpha " + std::to_string(alpha);
            {
                SCOPED_TRACE("A8, " + what);
                expectClose(glyph(a8, a8Glyph, 8), 3);
            }
            {
                SCOPED_TRACE("A4, " + what);
                expectClose(glyph(a4, a4Glyph, 4), 14);
            }
            {
                SCOPED_TRACE("A4 against the CPU's A8 of 17 v, " + what);
                expectClose(glyph(a4, a4Glyph, 4), glyph(a8, a4AsA8Glyph, 8), 3);
            }
        }
    }
}
} // namespace
