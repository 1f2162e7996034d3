// The DMA2D driver on the DMA2D model, programmed as the board's blitter programs it: every mode and
// input format against hand-computed pixels (rounding of "/ 255" to nearest, A4 as v x 17), line
// offsets inside an 800-pixel-wide buffer, transfer time, and the error paths.
#include "GraphicsBoard.hpp"
#include "PanelTiming.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace gfxtest;

namespace
{
constexpr uint32_t PITCH = 800;

// Buffers below 4 GiB (the test is linked without PIE), as the firmware's tables and SDRAM are.
alignas(16) uint8_t src[PITCH * 8 * 4];
alignas(16) uint8_t dst[PITCH * 8 * 4];

uint32_t busAddress(const void* p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

int completions = 0;
int errors = 0;

class Dma2dTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        configureClocks();
        diagsBefore = vboard::diagCount();
        hdma2d.Instance = DMA2D;
        setMode(DMA2D_M2M, DMA2D_OUTPUT_RGB888, 0);
        hdma2d.XferCpltCallback = [](DMA2D_HandleTypeDef*) { ++completions; };
        hdma2d.XferErrorCallback = [](DMA2D_HandleTypeDef*) { ++errors; };
        std::memset(src, 0, sizeof src);
        std::memset(dst, 0xEE, sizeof dst);
    }

    void TearDown() override
    {
        const size_t diags = vboard::diagCount() - diagsBefore;
        EXPECT_EQ(diags, expectedDiags) << (diags > 0 ? vboard::diagnostics().back() : std::string());
    }

    // The board's per-operation reconfiguration: mode, output colour mode and output offset.
    void setMode(uint32_t mode, uint32_t outCm, uint32_t outOffset)
    {
        hdma2d.Init.Mode = mode;
        hdma2d.Init.ColorMode = outCm;
        hdma2d.Init.OutputOffset = outOffset;
        ASSERT_EQ(HAL_DMA2D_Init(&hdma2d), HAL_OK);
    }

    void layer(uint32_t idx, uint32_t cm, uint32_t offset, uint32_t am, uint32_t alpha)
    {
        hdma2d.LayerCfg[idx] = {offset, cm, am, alpha};
        ASSERT_EQ(HAL_DMA2D_ConfigLayer(&hdma2d, idx), HAL_OK);
    }

    static int interrupts() { return completions + errors; }

    // Waits for the completion or error interrupt of a transfer started after interrupts() was
    // before (a configuration error is signalled by the start itself).
    static void finish(int before)
    {
        ASSERT_TRUE(waitUntil([&] { return interrupts() > before; }, 10000000));
    }

    size_t diagsBefore = 0;
    size_t expectedDiags = 0;
};

std::vector<uint8_t> bytesAt(const uint8_t* p, size_t n)
{
    return std::vector<uint8_t>(p, p + n);
}

// ---- Fills ------------------------------------------------------------------------------------

struct FillCase
{
    const char* name;
    uint32_t outCm;
    unsigned bytesPerPixel;
    uint32_t argb;
    std::vector<uint8_t> pixel;
};

TEST_F(Dma2dTest, RegisterToMemoryFillsRectangleInsideWideBuffer)
{
    const FillCase cases[] = {
        {"RGB888", DMA2D_OUTPUT_RGB888, 3, 0xFF123456, {0x56, 0x34, 0x12}},
        {"RGB565", DMA2D_OUTPUT_RGB565, 2, 0x00FF8040, {0x08, 0xFC}},
        {"ARGB8888", DMA2D_OUTPUT_ARGB8888, 4, 0x80112233, {0x33, 0x22, 0x11, 0x80}},
    };
    for (const FillCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::memset(dst, 0xEE, sizeof dst);
        const unsigned bpp = c.bytesPerPixel;
        // A 3 x 2 rectangle at (10, 5) of an 800-pixel-wide buffer: output offset 797.
        setMode(DMA2D_R2M, c.outCm, PITCH - 3);
        layer(1, c.outCm, 0, DMA2D_NO_MODIF_ALPHA, 0);
        uint8_t* first = dst + (5 * PITCH + 10) * bpp;
        const int before = interrupts();
        ASSERT_EQ(HAL_DMA2D_Start_IT(&hdma2d, c.argb, busAddress(first), 3, 2), HAL_OK);
        finish(before);
        for (uint32_t y = 4; y <= 7; ++y)
        {
            for (uint32_t x = 9; x <= 13; ++x)
            {
                const bool inside = y >= 5 && y <= 6 && x >= 10 && x <= 12;
                const std::vector<uint8_t> want = inside ? c.pixel : std::vector<uint8_t>(bpp, 0xEE);
                EXPECT_EQ(bytesAt(dst + (y * PITCH + x) * bpp, bpp), want) << x << "," << y;
            }
        }
    }
}

// ---- Conversions and blending, one line of pixels each -----------------------------------------

struct PixelCase
{
    const char* name;
    uint32_t mode;
    uint32_t fgCm;
    std::vector<uint8_t> fg;
    uint32_t fgAm;
    uint32_t fgAlpha; // InputAlpha: A8/A4 colour in bits 23:0
    uint32_t bgCm;    // blending: the background is the destination, as in the board's blits
    uint32_t outCm;
    std::vector<uint8_t> bgOrOut;
    uint32_t pixels;
    std::vector<uint8_t> expected;
};

TEST_F(Dma2dTest, ConvertsAndBlendsAsHandComputed)
{
    const PixelCase cases[] = {
        // a 128 red over blue: r = round(255 x 128 / 255) = 128, b = round(255 x 127 / 255) = 127
        {"ARGB8888 per-pixel alpha",
         DMA2D_M2M_BLEND,
         DMA2D_INPUT_ARGB8888,
         {0x00, 0x00, 0xFF, 0x80},
         DMA2D_NO_MODIF_ALPHA,
         0,
         DMA2D_INPUT_RGB888,
         DMA2D_OUTPUT_RGB888,
         {0xFF, 0x00, 0x00},
         1,
         {127, 0, 128}},
        // combined alpha round(128 x 128 / 255) = 64
        {"ARGB8888 with global alpha 128",
         DMA2D_M2M_BLEND,
         DMA2D_INPUT_ARGB8888,
         {0x00, 0x00, 0xFF, 0x80},
         DMA2D_COMBINE_ALPHA,
         128,
         DMA2D_INPUT_RGB888,
         DMA2D_OUTPUT_RGB888,
         {0xFF, 0x00, 0x00},
         1,
         {191, 0, 64}},
        // (200,100,50) at alpha 100 over (0,50,250): r = round(20000/255) = 78, g = round(17750/255) = 70,
        // b = round(43750/255) = 172
        {"RGB888 with global alpha 100",
         DMA2D_M2M_BLEND,
         DMA2D_INPUT_RGB888,
         {50, 100, 200},
         DMA2D_COMBINE_ALPHA,
         100,
         DMA2D_INPUT_RGB888,
         DMA2D_OUTPUT_RGB888,
         {250, 50, 0},
         1,
         {172, 70, 78}},
        // colour 0xFF8000 with coverage 128, 0, 255 over black
        {"A8 glyph",
         DMA2D_M2M_BLEND,
         DMA2D_INPUT_A8,
         {0x80, 0x00, 0xFF},
         DMA2D_NO_MODIF_ALPHA,
         0xFFFF8000,
         DMA2D_INPUT_RGB888,
         DMA2D_OUTPUT_RGB888,
         {0, 0, 0, 0, 0, 0, 0, 0, 0},
         3,
         {0, 64, 128, 0, 0, 0, 0, 128, 255}},
        // coverage 8 (low nibble) and 15: a = 136 and 255, times 128 / 255: 68 and 128; over white
        {"A4 glyph with colour and global alpha 128",
         DMA2D_M2M_BLEND,
         DMA2D_INPUT_A4,
         {0xF8},
         DMA2D_COMBINE_ALPHA,
         0x80FF8000,
         DMA2D_INPUT_RGB888,
         DMA2D_OUTPUT_RGB888,
         {255, 255, 255, 255, 255, 255},
         2,
         {187, 221, 255, 127, 191, 255}},
        // coverage 15, 0, 0, 1 in blue over (30,20,10): 1 gives a = 17
        {"A4 glyph at alpha 255",
         DMA2D_M2M_BLEND,
         DMA2D_INPUT_A4,
         {0x0F, 0x10},
         DMA2D_NO_MODIF_ALPHA,
         0xFF0000FF,
         DMA2D_INPUT_RGB888,
         DMA2D_OUTPUT_RGB888,
         {10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30},
         4,
         {255, 0, 0, 10, 20, 30, 10, 20, 30, 26, 19, 28}},
        // the board's fill with alpha 100: A8 read from the destination, alpha and colour replaced
        {"fill with alpha below 255",
         DMA2D_M2M_BLEND,
         DMA2D_INPUT_A8,
         {},
         DMA2D_REPLACE_ALPHA,
         0x6400FF00,
         DMA2D_INPUT_RGB888,
         DMA2D_OUTPUT_RGB888,
         {30, 20, 10},
         1,
         {18, 112, 6}},
        // translucent over translucent: aMult 64, aOut 192, r = 32640/192 = 170, b = 16320/192 = 85
        {"ARGB8888 over translucent ARGB8888",
         DMA2D_M2M_BLEND,
         DMA2D_INPUT_ARGB8888,
         {0x00, 0x00, 0xFF, 0x80},
         DMA2D_NO_MODIF_ALPHA,
         0,
         DMA2D_INPUT_ARGB8888,
         DMA2D_OUTPUT_ARGB8888,
         {0xFF, 0x00, 0x00, 0x80},
         1,
         {85, 0, 170, 192}},
        // 0xF81F: 31 -> 255; 0x0400: green 32 -> 130
        {"RGB565 to RGB888",
         DMA2D_M2M_PFC,
         DMA2D_INPUT_RGB565,
         {0x1F, 0xF8, 0x00, 0x04},
         DMA2D_NO_MODIF_ALPHA,
         0,
         0,
         DMA2D_OUTPUT_RGB888,
         {},
         2,
         {255, 0, 255, 0, 130, 0}},
        // (255, 128, 8) -> 31, 32, 1
        {"RGB888 to RGB565",
         DMA2D_M2M_PFC,
         DMA2D_INPUT_RGB888,
         {0x08, 0x80, 0xFF},
         DMA2D_NO_MODIF_ALPHA,
         0,
         0,
         DMA2D_OUTPUT_RGB565,
         {},
         1,
         {0x01, 0xFC}},
        {"ARGB8888 to RGB888 drops alpha",
         DMA2D_M2M_PFC,
         DMA2D_INPUT_ARGB8888,
         {0x11, 0x22, 0x33, 0x44},
         DMA2D_NO_MODIF_ALPHA,
         0,
         0,
         DMA2D_OUTPUT_RGB888,
         {},
         1,
         {0x11, 0x22, 0x33}},
    };
    for (const PixelCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::memset(src, 0, sizeof src);
        std::memset(dst, 0xEE, sizeof dst);
        if (!c.fg.empty())
        {
            std::memcpy(src, c.fg.data(), c.fg.size());
        }
        if (!c.bgOrOut.empty())
        {
            std::memcpy(dst, c.bgOrOut.data(), c.bgOrOut.size());
        }
        // A fill's foreground is fetched from the destination; its values do not matter.
        const uint32_t fgAddress = c.fg.empty() ? busAddress(dst) : busAddress(src);
        setMode(c.mode, c.outCm, 0);
        layer(1, c.fgCm, 0, c.fgAm, c.fgAlpha);
        const int before = interrupts();
        if (c.mode == DMA2D_M2M_BLEND)
        {
            layer(0, c.bgCm, 0, DMA2D_NO_MODIF_ALPHA, 0);
            ASSERT_EQ(
                HAL_DMA2D_BlendingStart_IT(&hdma2d, fgAddress, busAddress(dst), busAddress(dst), c.pixels, 1),
                HAL_OK);
        }
        else
        {
            ASSERT_EQ(HAL_DMA2D_Start_IT(&hdma2d, fgAddress, busAddress(dst), c.pixels, 1), HAL_OK);
        }
        finish(before);
        EXPECT_EQ(bytesAt(dst, c.expected.size()), c.expected);
        EXPECT_EQ(dst[c.expected.size()], 0xEE); // nothing beyond the line
    }
    EXPECT_EQ(errors, 0);
}

// The A8/A4 layer record carries the glyph colour in the low 24 bits of InputAlpha.
TEST_F(Dma2dTest, AlphaOnlyLayerSplitsInputAlphaIntoColourAndAlpha)
{
    layer(1, DMA2D_INPUT_A4, 5, DMA2D_COMBINE_ALPHA, 0x80FF8000);
    EXPECT_EQ(DMA2D->FGCOLR, 0x00FF8000U);
    EXPECT_EQ(DMA2D->FGPFCCR & (DMA2D_FGPFCCR_CM | DMA2D_FGPFCCR_AM | DMA2D_FGPFCCR_ALPHA),
              DMA2D_INPUT_A4 | (DMA2D_COMBINE_ALPHA << DMA2D_FGPFCCR_AM_Pos) |
                  (0x80U << DMA2D_FGPFCCR_ALPHA_Pos));
    EXPECT_EQ(DMA2D->FGOR, 5U);
    layer(0, DMA2D_INPUT_RGB888, 7, DMA2D_COMBINE_ALPHA, 0x42);
    EXPECT_EQ(DMA2D->BGPFCCR & (DMA2D_BGPFCCR_CM | DMA2D_BGPFCCR_ALPHA),
              DMA2D_INPUT_RGB888 | (0x42U << DMA2D_BGPFCCR_ALPHA_Pos));
    EXPECT_EQ(DMA2D->BGOR, 7U);
}

// ---- Copies with line offsets ------------------------------------------------------------------

struct CopyCase
{
    const char* name;
    uint32_t width, height, srcPitch, srcX, srcY, dstX, dstY;
};

TEST_F(Dma2dTest, MemoryToMemoryCopyHonoursLineOffsets)
{
    const CopyCase cases[] = {
        {"block out of a 10-wide image", 4, 3, 10, 2, 1, 100, 2},
        {"1-pixel column out of an 800-wide source", 1, 3, 800, 5, 0, 799, 4},
    };
    for (const CopyCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < sizeof src; ++i)
        {
            src[i] = static_cast<uint8_t>(i * 7 + 1);
        }
        std::memset(dst, 0xEE, sizeof dst);
        setMode(DMA2D_M2M, DMA2D_OUTPUT_RGB888, PITCH - c.width);
        layer(1, DMA2D_INPUT_RGB888, c.srcPitch - c.width, DMA2D_NO_MODIF_ALPHA, 0);
        const uint8_t* from = src + (c.srcY * c.srcPitch + c.srcX) * 3;
        uint8_t* to = dst + (c.dstY * PITCH + c.dstX) * 3;
        const int before = interrupts();
        ASSERT_EQ(HAL_DMA2D_Start_IT(&hdma2d, busAddress(from), busAddress(to), c.width, c.height), HAL_OK);
        finish(before);
        for (uint32_t y = 0; y < c.height; ++y)
        {
            EXPECT_EQ(bytesAt(to + y * PITCH * 3, c.width * 3),
                      bytesAt(from + y * c.srcPitch * 3, c.width * 3))
                << "line " << y;
            EXPECT_EQ(to[y * PITCH * 3 + c.width * 3], 0xEE) << "after line " << y;
            EXPECT_EQ(*(to + y * PITCH * 3 - 1), 0xEE) << "before line " << y;
        }
    }
}

// A plain copy moves pixels of the foreground's colour mode, whatever the output mode says (the
// board's blitter programs both alike; a port that does not gets whole-byte shifted images).
struct CopySizeCase
{
    const char* name;
    uint32_t fgCm;
    unsigned bytesPerPixel;
};

TEST_F(Dma2dTest, MemoryToMemoryPixelSizeComesFromTheForeground)
{
    const CopySizeCase cases[] = {
        {"ARGB8888 foreground", DMA2D_INPUT_ARGB8888, 4},
        {"RGB565 foreground", DMA2D_INPUT_RGB565, 2},
        {"RGB888 foreground", DMA2D_INPUT_RGB888, 3},
    };
    for (const CopySizeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < sizeof src; ++i)
        {
            src[i] = static_cast<uint8_t>(i * 13 + 5);
        }
        std::memset(dst, 0xEE, sizeof dst);
        setMode(DMA2D_M2M, DMA2D_OUTPUT_RGB888, 0);
        layer(1, c.fgCm, 0, DMA2D_NO_MODIF_ALPHA, 0);
        const int before = interrupts();
        ASSERT_EQ(HAL_DMA2D_Start_IT(&hdma2d, busAddress(src), busAddress(dst), 5, 1), HAL_OK);
        finish(before);
        EXPECT_EQ(bytesAt(dst, 5 * c.bytesPerPixel), bytesAt(src, 5 * c.bytesPerPixel));
        EXPECT_EQ(dst[5 * c.bytesPerPixel], 0xEE);
    }
}

// The engine reads and writes memory line by line while the transfer runs. A CPU fill into the area
// of a blend that has not finished (a renderer that does not wait for the blitter) is overwritten in
// the lines the engine has done and blended over in the lines still to come, as on the chip; waiting
// for the completion first leaves the fill alone.
TEST_F(Dma2dTest, CpuFillRacingARunningBlendIsPartlyOverwritten)
{
    constexpr uint32_t W = 100;
    constexpr uint32_t LINES = 8;
    constexpr uint8_t CPU = 0x10;
    for (uint32_t i = 0; i < W * LINES; ++i)
    {
        const uint8_t px[4] = {0x00, 0x00, 0xFF, 0x80}; // red at alpha 128 (ARGB8888, little-endian)
        std::memcpy(src + 4 * i, px, 4);
    }
    auto cpuFill = []
    {
        for (uint32_t y = 0; y < LINES; ++y)
        {
            std::memset(dst + y * PITCH * 3, CPU, W * 3);
        }
    };
    auto blend = [&](bool waitFirst) -> std::vector<uint8_t>
    {
        std::memset(dst, 0xEE, sizeof dst);
        setMode(DMA2D_M2M_BLEND, DMA2D_OUTPUT_RGB888, PITCH - W);
        layer(0, DMA2D_INPUT_RGB888, PITCH - W, DMA2D_NO_MODIF_ALPHA, 0);
        layer(1, DMA2D_INPUT_ARGB8888, 0, DMA2D_NO_MODIF_ALPHA, 0);
        const int before = interrupts();
        const uint64_t start = vboard::now();
        EXPECT_EQ(
            HAL_DMA2D_BlendingStart_IT(&hdma2d, busAddress(src), busAddress(dst), busAddress(dst), W, LINES),
            HAL_OK);
        if (waitFirst)
        {
            finish(before);
            cpuFill();
        }
        else
        {
            // Half-way through: 20 cycles of set-up, then 10 bytes a pixel.
            EXPECT_TRUE(waitUntil([&] { return vboard::now() >= start + 20 + W * 10 * LINES / 2; }, 100000));
            EXPECT_EQ(interrupts(), before);
            cpuFill();
            finish(before);
        }
        std::vector<uint8_t> firstPixels;
        for (uint32_t y = 0; y < LINES; ++y)
        {
            firstPixels.push_back(dst[y * PITCH * 3 + 2]); // red of each line's first pixel
        }
        return firstPixels;
    };
    const uint8_t blended = 128 + static_cast<uint8_t>((CPU * 127 + 127) / 255); // red over the fill

    const std::vector<uint8_t> raced = blend(false);
    for (uint32_t y = 0; y < LINES; ++y)
    {
        EXPECT_EQ(raced[y], y < LINES / 2 ? CPU : blended) << "line " << y;
    }
    EXPECT_EQ(blend(true), std::vector<uint8_t>(LINES, CPU));
}

// The bus answers with an error where there is no memory, and for a write to flash: the engine
// ends with TEIF, writes nothing and the handle stays in error until a new init.
struct BusErrorCase
{
    const char* name;
    uint32_t source;
    uint32_t destination; // 0: the test's buffer
};

const uint8_t constantTable[16] = {1, 2, 3};

TEST_F(Dma2dTest, TransferErrorForMissingMemoryAndFlashAsDestination)
{
    const BusErrorCase cases[] = {
        {"destination in flash", busAddress(src), 0x08010000U},
        {"destination in the image's constant tables", busAddress(src), busAddress(constantTable)},
        {"source where there is no memory", 0x60000000U, 0},
        {"source in the core-coupled memory", 0x10000100U, 0},
    };
    for (const BusErrorCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(HAL_DMA2D_DeInit(&hdma2d), HAL_OK);
        setMode(DMA2D_M2M, DMA2D_OUTPUT_RGB888, 0);
        layer(1, DMA2D_INPUT_RGB888, 0, DMA2D_NO_MODIF_ALPHA, 0);
        std::memset(dst, 0xEE, sizeof dst);
        const int errorsBefore = errors;
        const int before = interrupts();
        const uint32_t to = c.destination != 0 ? c.destination : busAddress(dst);
        ASSERT_EQ(HAL_DMA2D_Start_IT(&hdma2d, c.source, to, 4, 1), HAL_OK);
        finish(before);
        EXPECT_EQ(errors, errorsBefore + 1);
        EXPECT_NE(hdma2d.ErrorCode & HAL_DMA2D_ERROR_TE, 0U);
        EXPECT_EQ(hdma2d.State, HAL_DMA2D_STATE_ERROR);
        EXPECT_EQ(dst[0], 0xEE);
        EXPECT_EQ(constantTable[0], 1);
        ++expectedDiags; // and the bus says where
    }
    ASSERT_EQ(HAL_DMA2D_DeInit(&hdma2d), HAL_OK);
}

// 20 cycles of set-up plus one per byte on the bus: 100 x 10 RGB888 pixels written is 3000 bytes.
TEST_F(Dma2dTest, TransferTimeFollowsBytesMoved)
{
    setMode(DMA2D_R2M, DMA2D_OUTPUT_RGB888, 0);
    uint64_t doneAt = 0;
    hdma2d.XferCpltCallback = [](DMA2D_HandleTypeDef*) { ++completions; };
    const int before = completions;
    const uint64_t start = vboard::now();
    ASSERT_EQ(HAL_DMA2D_Start_IT(&hdma2d, 0x000000FF, busAddress(dst), 100, 10), HAL_OK);
    ASSERT_TRUE(waitUntil(
        [&]
        {
            if (completions > before && doneAt == 0)
            {
                doneAt = vboard::now();
            }
            return doneAt != 0;
        },
        1000000));
    EXPECT_GE(doneAt - start, 3020U);
    EXPECT_LE(doneAt - start, 3020U + 64U);
    EXPECT_EQ(dst[3 * 999], 0xFF);
}

// In SDRAM the DMA2D gets what the LTDC's scan-out leaves of the 16-bit bus at 90 MHz: one byte a
// cycle at 180 MHz while the LTDC is stopped; with 800 x 480 RGB888 scanned at 9 MHz (869 x 526
// clocks a frame) the LTDC takes 22.68 MB/s of the 180, so a byte costs 293/256 cycles.
TEST_F(Dma2dTest, SdramTransfersShareTheBusWithTheLtdcScanOut)
{
    auto fillCycles = [&]
    {
        setMode(DMA2D_R2M, DMA2D_OUTPUT_RGB888, 0);
        uint64_t doneAt = 0;
        const int before = completions;
        const uint64_t start = vboard::now();
        EXPECT_EQ(HAL_DMA2D_Start_IT(&hdma2d, 0x00102030, 0xD0000000U, 800, 10), HAL_OK);
        EXPECT_TRUE(waitUntil(
            [&]
            {
                doneAt = completions > before && doneAt == 0 ? vboard::now() : doneAt;
                return doneAt != 0;
            },
            1000000));
        return doneAt - start;
    };
    LTDC->GCR = LTDC->GCR & ~LTDC_GCR_LTDCEN;
    const uint64_t alone = fillCycles();

    // The firmware's panel timing and one RGB888 layer of 800 x 480 in SDRAM.
    using namespace panel_timing;
    LTDC->SSCR = (kHorizontalSync << 16) | kVerticalSync;
    LTDC->BPCR = (kAccumulatedHBP << 16) | kAccumulatedVBP;
    LTDC->AWCR = (kAccumulatedActiveW << 16) | kAccumulatedActiveH;
    LTDC->TWCR = (kTotalWidth << 16) | kTotalHeight;
    LTDC_Layer1->WHPCR = (kAccumulatedActiveW << 16) | (kAccumulatedHBP + 1U);
    LTDC_Layer1->WVPCR = (kAccumulatedActiveH << 16) | (kAccumulatedVBP + 1U);
    LTDC_Layer1->PFCR = LTDC_PIXEL_FORMAT_RGB888;
    LTDC_Layer1->CFBAR = kFrameBufferStart;
    LTDC_Layer1->CFBLR = ((3U * kWidth) << 16) | (3U * kWidth + 3U);
    LTDC_Layer1->CFBLNR = kHeight;
    LTDC_Layer1->CR = LTDC_LxCR_LEN;
    LTDC->SRCR = LTDC_SRCR_IMR;
    LTDC->GCR = LTDC->GCR | LTDC_GCR_LTDCEN;
    ASSERT_TRUE(waitUntil([] { return (LTDC->CPSR & 0xFFFFU) > 30; }, 10000000));
    const uint64_t shared = fillCycles();
    LTDC_Layer1->CR = 0;
    LTDC->SRCR = LTDC_SRCR_IMR;

    // The driver's register writes after the start count as well.
    EXPECT_GE(alone, 20U + 24000U);
    EXPECT_LE(alone, 20U + 24000U + 64U);
    EXPECT_NEAR(static_cast<double>(shared - alone), 24000.0 * 293 / 256 - 24000, 2.0);
    // This process never runs the SDRAM's power-up sequence: each user says so.
    const auto& all = vboard::diagnostics();
    for (size_t i = diagsBefore; i < all.size(); ++i)
    {
        EXPECT_NE(all[i].find("SDRAM used before"), std::string::npos) << all[i];
    }
    expectedDiags = all.size() - diagsBefore;
}

// ---- Errors -------------------------------------------------------------------------------------

TEST_F(Dma2dTest, NthTransferFailsWithFaultKnobAndLeavesHandleLocked)
{
    setMode(DMA2D_R2M, DMA2D_OUTPUT_RGB888, 0);
    vboard::setFault("dma2d-error=" + std::to_string(vboard::dma2dStats().started + 2));
    const int before = interrupts();
    ASSERT_EQ(HAL_DMA2D_Start_IT(&hdma2d, 0x00112233, busAddress(dst), 4, 1), HAL_OK);
    finish(before);
    EXPECT_EQ(dst[0], 0x33);
    const int errorsBefore = errors;
    const int beforeFailing = interrupts();
    ASSERT_EQ(HAL_DMA2D_Start_IT(&hdma2d, 0x00445566, busAddress(dst + 100), 4, 1), HAL_OK);
    finish(beforeFailing);
    vboard::setFault("dma2d-error=0");

    EXPECT_EQ(errors, errorsBefore + 1);
    EXPECT_EQ(dst[100], 0xEE); // nothing written
    EXPECT_NE(hdma2d.ErrorCode & HAL_DMA2D_ERROR_TE, 0U);
    EXPECT_EQ(hdma2d.State, HAL_DMA2D_STATE_ERROR);
    EXPECT_EQ(HAL_DMA2D_Start_IT(&hdma2d, 0, busAddress(dst), 1, 1), HAL_BUSY);

    // Recovery is a new init after a de-init.
    ASSERT_EQ(HAL_DMA2D_DeInit(&hdma2d), HAL_OK);
    setMode(DMA2D_R2M, DMA2D_OUTPUT_RGB888, 0);
    const int beforeRecovered = interrupts();
    ASSERT_EQ(HAL_DMA2D_Start_IT(&hdma2d, 0x00445566, busAddress(dst + 100), 4, 1), HAL_OK);
    finish(beforeRecovered);
    EXPECT_EQ(dst[100], 0x66);
}

struct ConfigErrorCase
{
    const char* name;
    uint32_t mode;
    uint32_t fgCm;
    uint32_t fgOffsetBytes;
    uint32_t width;
    size_t diags; // CLUT formats are also reported as not modelled
};

TEST_F(Dma2dTest, BadConfigurationRaisesConfigurationError)
{
    const ConfigErrorCase cases[] = {
        {"zero width", DMA2D_M2M_PFC, DMA2D_INPUT_RGB888, 0, 0, 0},
        {"ARGB8888 source not word-aligned", DMA2D_M2M_PFC, DMA2D_INPUT_ARGB8888, 2, 4, 0},
        {"CLUT input", DMA2D_M2M_PFC, DMA2D_INPUT_L8, 0, 4, 1},
    };
    for (const ConfigErrorCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(HAL_DMA2D_DeInit(&hdma2d), HAL_OK);
        setMode(c.mode, DMA2D_OUTPUT_RGB888, 0);
        layer(1, c.fgCm, 0, DMA2D_NO_MODIF_ALPHA, 0);
        const int errorsBefore = errors;
        const int before = interrupts();
        ASSERT_EQ(HAL_DMA2D_Start_IT(&hdma2d, busAddress(src) + c.fgOffsetBytes, busAddress(dst), c.width, 1),
                  HAL_OK);
        finish(before);
        EXPECT_EQ(errors, errorsBefore + 1);
        EXPECT_NE(hdma2d.ErrorCode & HAL_DMA2D_ERROR_CE, 0U);
        EXPECT_EQ(DMA2D->CR & DMA2D_CR_START, 0U);
        EXPECT_EQ(dst[0], 0xEE);
        expectedDiags += c.diags;
    }
    ASSERT_EQ(HAL_DMA2D_DeInit(&hdma2d), HAL_OK);
}

TEST_F(Dma2dTest, StartWhileBusyIsReportedAndIgnored)
{
    setMode(DMA2D_R2M, DMA2D_OUTPUT_RGB888, 0);
    const int completed = completions;
    const int before = interrupts();
    ASSERT_EQ(HAL_DMA2D_Start_IT(&hdma2d, 0x00ABCDEF, busAddress(dst), 800, 4), HAL_OK);
    EXPECT_EQ(HAL_DMA2D_Start_IT(&hdma2d, 0, busAddress(dst), 1, 1), HAL_BUSY); // the lock holds
    DMA2D->CR = DMA2D->CR | DMA2D_CR_START; // a start behind the driver's back
    EXPECT_EQ(vboard::diagCount() - diagsBefore, 1U);
    EXPECT_NE(vboard::diagnostics().back().find("started while busy"), std::string::npos);
    DMA2D->OMAR = busAddress(src); // ignored while running
    finish(before);
    EXPECT_EQ(completions, completed + 1);
    EXPECT_EQ(DMA2D->OMAR, busAddress(dst));
    EXPECT_EQ(dst[3 * 3199], 0xEF);
    expectedDiags = 2;
}

TEST_F(Dma2dTest, PollingStartCompletesWithoutInterrupts)
{
    setMode(DMA2D_R2M, DMA2D_OUTPUT_RGB888, 0);
    const int before = completions;
    ASSERT_EQ(HAL_DMA2D_Start(&hdma2d, 0x00010203, busAddress(dst), 16, 2), HAL_OK);
    EXPECT_EQ(HAL_DMA2D_PollForTransfer(&hdma2d, 10), HAL_OK);
    EXPECT_EQ(hdma2d.State, HAL_DMA2D_STATE_READY);
    EXPECT_EQ(completions, before);
    EXPECT_EQ(bytesAt(dst + 3 * 31, 3), (std::vector<uint8_t>{3, 2, 1}));
}

TEST_F(Dma2dTest, WriteWithClockOffIsIgnoredAndReported)
{
    DMA2D->OOR = 12;
    __HAL_RCC_DMA2D_CLK_DISABLE();
    DMA2D->OOR = 34;
    __HAL_RCC_DMA2D_CLK_ENABLE();
    EXPECT_EQ(DMA2D->OOR, 12U);
    expectedDiags = 1;
    EXPECT_NE(vboard::diagnostics().back().find("clock is off"), std::string::npos);
}
// This test process never runs the SDRAM power-up sequence: the model serves SDRAM but says so.
TEST_F(Dma2dTest, SdramBeforeItsInitIsReportedAndTransfersAreTraced)
{
    setMode(DMA2D_R2M, DMA2D_OUTPUT_RGB888, 0);
    vboard::enableTrace(TRACE_DMA2D);
    const size_t tracesBefore = vboard::traceLines().size();
    const int before = interrupts();
    ASSERT_EQ(HAL_DMA2D_Start_IT(&hdma2d, 0x00C0FFEE, 0xD0000000U, 2, 1), HAL_OK);
    finish(before);
    vboard::enableTrace(TRACE_DMA2D, false);

    const uint8_t* sdram = vboard::busMemory(0xD0000000U, 6, "test");
    ASSERT_NE(sdram, nullptr);
    EXPECT_EQ(bytesAt(sdram, 6), (std::vector<uint8_t>{0xEE, 0xFF, 0xC0, 0xEE, 0xFF, 0xC0}));
    expectedDiags = 1;
    EXPECT_NE(vboard::diagnostics().back().find("SDRAM used before"), std::string::npos);
    const std::vector<std::string>& traces = vboard::traceLines();
    ASSERT_EQ(traces.size() - tracesBefore, 2U);
    EXPECT_NE(traces[tracesBefore].find("start R2M 2x1 out RGB888@0xD0000000+0"), std::string::npos)
        << traces[tracesBefore];
    EXPECT_NE(traces[tracesBefore + 1].find("complete"), std::string::npos);
}
} // namespace
