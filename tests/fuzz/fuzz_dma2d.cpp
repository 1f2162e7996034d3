// The DMA2D model against arbitrary register programming: any mode, formats, offsets, sizes,
// CLUT loads, starts while busy, aborts, and addresses in and out of memory (see GraphicsFuzz.hpp).
// The model must refuse what it cannot serve with a flag or a diagnostic, never touch host memory
// outside SDRAM and the tables, and always come back to idle.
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
using twfuzz::busAddress;

tw_reg32_t* reg(unsigned index)
{
    tw_reg32_t* regs[] = {&DMA2D->CR,     &DMA2D->IFCR,    &DMA2D->FGMAR,  &DMA2D->FGOR,    &DMA2D->BGMAR,
                          &DMA2D->BGOR,   &DMA2D->FGPFCCR, &DMA2D->FGCOLR, &DMA2D->BGPFCCR, &DMA2D->BGCOLR,
                          &DMA2D->FGCMAR, &DMA2D->BGCMAR,  &DMA2D->OPFCCR, &DMA2D->OCOLR,   &DMA2D->OMAR,
                          &DMA2D->OOR,    &DMA2D->NLR,     &DMA2D->LWR,    &DMA2D->AMTCR};
    return regs[index % (sizeof regs / sizeof regs[0])];
}

bool idle()
{
    return (DMA2D->CR & (DMA2D_CR_START | DMA2D_CR_ABORT)) == 0 &&
           (DMA2D->FGPFCCR & DMA2D_FGPFCCR_START) == 0 && (DMA2D->BGPFCCR & DMA2D_BGPFCCR_START) == 0;
}

// Sizes mostly small, so that an input runs quickly; sometimes the whole field.
uint32_t lines(twfuzz::FuzzInput& in)
{
    const uint32_t pl = in.u8() & 1 ? in.u16() & 0x3FFFU : in.u16() % 900;
    const uint32_t nl = in.u8() & 1 ? in.u16() : in.u16() % 500;
    return (pl << 16) | nl;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready)
    {
        gfxtest::configureClocks();
        __HAL_RCC_DMA2D_CLK_ENABLE();
        ready = true;
    }
    // Idle, flags clear, as after the previous input.
    DMA2D->CR = DMA2D_CR_ABORT;
    if (!twfuzz::runUntil(idle, gfxtest::CORE_HZ))
    {
        std::abort();
    }
    DMA2D->IFCR = 0x3F;

    twfuzz::FuzzInput in(data, size);
    for (int op = 0; op < 48 && !in.empty(); ++op)
    {
        const unsigned what = in.below(16);
        if (what < 9)
        {
            tw_reg32_t* r = reg(in.u8());
            const bool address = r == &DMA2D->FGMAR || r == &DMA2D->BGMAR || r == &DMA2D->FGCMAR ||
                                 r == &DMA2D->BGCMAR || r == &DMA2D->OMAR;
            *r = address ? busAddress(in, r == &DMA2D->OMAR) : r == &DMA2D->NLR ? lines(in) : in.u32();
        }
        else if (what < 11)
        {
            // Start a transfer (any mode, any interrupt enables), or a CLUT load.
            const uint32_t v = in.u32();
            if (in.u8() & 1)
            {
                DMA2D->CR = (v & ~DMA2D_CR_ABORT) | DMA2D_CR_START;
            }
            else
            {
                DMA2D->FGPFCCR = v | DMA2D_FGPFCCR_START;
            }
        }
        else if (what < 14)
        {
            // Let the transfer run for a while or to its end.
            (void)twfuzz::runUntil(idle, in.u8() & 1 ? in.u16() : gfxtest::CORE_HZ);
        }
        else if (what < 15)
        {
            DMA2D->CR = DMA2D_CR_ABORT;
        }
        else
        {
            DMA2D->IFCR = DMA2D->ISR;
        }
    }
    // Whatever was programmed, the engine finishes or is stopped.
    if (!twfuzz::runUntil(idle, 4 * gfxtest::CORE_HZ))
    {
        DMA2D->CR = DMA2D_CR_ABORT;
        if (!twfuzz::runUntil(idle, gfxtest::CORE_HZ))
        {
            std::abort();
        }
    }
    if (!twfuzz::heapCanaryIntact())
    {
        std::abort(); // a transfer wrote into the host's heap
    }
    return 0;
}
