// The LTDC model against arbitrary register programming: any timing (down to zero and up to the
// field limits), windows outside the active area, pixel formats, frame buffers in and out of
// memory, line lengths and pitches that do not fit, CLUT writes, reloads at any moment. The panel
// keeps a whole image, misuse is a flag or a diagnostic, and no host memory outside SDRAM and the
// tables is read.
#include <cstdint>
#include <cstdlib>

#include "GraphicsBoard.hpp"
#include "GraphicsFuzz.hpp"
#include "VboardFuzz.hpp"

namespace twfuzz
{
const uint8_t kReadOnlyTable[4096] = {1, 2, 3, 4};
} // namespace twfuzz

namespace
{
LTDC_Layer_TypeDef* layer(unsigned i)
{
    return i == 0 ? LTDC_Layer1 : LTDC_Layer2;
}

tw_reg32_t* reg(twfuzz::FuzzInput& in, bool& address)
{
    address = false;
    const unsigned i = in.below(24);
    tw_reg32_t* global[] = {&LTDC->SSCR, &LTDC->BPCR, &LTDC->AWCR, &LTDC->TWCR, &LTDC->GCR,
                            &LTDC->SRCR, &LTDC->BCCR, &LTDC->IER,  &LTDC->ICR,  &LTDC->LIPCR};
    if (i < 10)
    {
        return global[i];
    }
    LTDC_Layer_TypeDef* l = layer(i & 1);
    tw_reg32_t* layerRegs[] = {&l->CR,   &l->WHPCR, &l->WVPCR, &l->CKCR,   &l->PFCR,   &l->CACR,  &l->DCCR,
                               &l->BFCR, &l->CFBAR, &l->CFBLR, &l->CFBLNR, &l->CLUTWR, &l->CFBAR, &l->PFCR};
    tw_reg32_t* r = layerRegs[(i - 10) % 14];
    address = r == &l->CFBAR;
    return r;
}

// Timings mostly near the board's (small totals), sometimes anything the fields hold.
uint32_t timing(twfuzz::FuzzInput& in)
{
    if (in.u8() & 1)
    {
        return in.u32();
    }
    return (static_cast<uint32_t>(in.u16() % 1100) << 16) | (in.u16() % 560);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready)
    {
        gfxtest::configureClocks();
        __HAL_RCC_LTDC_CLK_ENABLE();
        ready = true;
    }
    // Off, both layers off, as after the previous input.
    LTDC->GCR = 0;
    LTDC_Layer1->CR = 0;
    LTDC_Layer2->CR = 0;
    LTDC->SRCR = LTDC_SRCR_IMR;
    LTDC->IER = 0;
    LTDC->ICR = 0xF;

    twfuzz::FuzzInput in(data, size);
    for (int op = 0; op < 64 && !in.empty(); ++op)
    {
        const unsigned what = in.below(8);
        if (what < 6)
        {
            bool address = false;
            tw_reg32_t* r = reg(in, address);
            const bool isTiming =
                r == &LTDC->SSCR || r == &LTDC->BPCR || r == &LTDC->AWCR || r == &LTDC->TWCR;
            *r = address ? twfuzz::busAddress(in, false) : isTiming ? timing(in) : in.u32();
        }
        else
        {
            // Let a few lines or frames go by (at most about two of the board's frames).
            (void)twfuzz::runUntil([] { return false; }, 1 + (in.u16() % 6000u) * 1000u);
        }
    }
    return 0;
}
