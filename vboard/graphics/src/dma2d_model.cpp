// DMA2D model: the four transfer modes (M2M, M2M_PFC, M2M_BLEND, R2M), inputs ARGB8888, RGB888,
// RGB565, ARGB1555, ARGB4444, A8 and A4, the three alpha modes, every direct-colour output format,
// line offsets, transfer time, and the transfer-complete, transfer-error and configuration-error
// flags with their interrupt.
//
// Model choices (where the reference manual leaves room):
// - START snapshots the configuration. After 20 AHB cycles of set-up the transfer runs line by
//   line: each line's source pixels are read and its output written when the line's bus time has
//   passed, so memory the CPU changes during a transfer is seen (or overwritten) as on the chip,
//   line by line. A line's bus time is the bytes it moves (read from the foreground and background,
//   written to the output; an A4 pixel is half a byte) at one AHB cycle per byte, and in SDRAM at
//   what the SDRAM leaves to the DMA2D: 16 bits per 90 MHz SDRAM clock (180 MB/s, one byte per
//   cycle at 180 MHz) less the LTDC scan-out's average fetch rate (800 x 480 RGB888 at 9 MHz:
//   about 23 MB/s), so an SDRAM byte costs about 1.15 cycles while the LTDC scans.
// - In M2M mode the pixel size is the foreground colour mode's (FGPFCCR.CM); the data is copied
//   unchanged. 4-bit formats are not modelled there (configuration error and a diagnostic).
// - Unpacking and packing as in pixels.hpp. Alpha modes: 0 keeps the pixel's alpha, 1 replaces it
//   by ALPHA, 2 multiplies: round(a x ALPHA / 255). A8/A4 pixels take their colour from FGCOLR or
//   BGCOLR. A4: low nibble first, pixels counted continuously over line and offset.
// - Blending as the reference manual states it, each "/ 255" and the final division rounded to
//   nearest: aMult = round(aF x aB / 255), aOut = aF + aB - aMult,
//   c = round((cF x aF + cB x aB - cB x aMult) / aOut); with aB or aF 255 this is exactly
//   round((cF x aF + cB x (255 - aF)) / 255).
// - Configuration errors (CEIF, no transfer): zero pixels per line or lines; an invalid colour mode;
//   a memory address not aligned to its 16- or 32-bit pixels; the CLUT formats L8, AL44, AL88 and L4,
//   which the model does not implement (also a diagnostic).
// - A range the bus cannot serve (no memory there, or flash as the output) is a transfer error: TEIF
//   when the first line would be accessed, nothing written. Fault knob
//   "dma2d-error=N": the N-th transfer accepted since reset (Dma2dStats::started) ends with TEIF
//   instead of TCIF and writes nothing; 0 disarms it; without a value every transfer started
//   while the knob is on fails.
// - While a transfer runs, only CR's interrupt enables and ABORT may change; a START written then is
//   the diagnostic "started while busy", and writes to the other registers are ignored with a
//   diagnostic. ABORT stops the transfer without a flag.
#include "vboard/graphics.hpp"

#include "bus.hpp"
#include "models.hpp"
#include "clocks.hpp"
#include "pixels.hpp"
#include "vboard/chip.hpp"
#include "vboard/core.hpp"
#include "vboard/probe.hpp"
#include "vboard/sdram_bus.hpp"

#include <cstring>
#include <vector>

namespace vboard
{
namespace
{
constexpr uint32_t BASE = chip::kDma2dBase;
constexpr uint32_t SIZE = 0xC00U;
constexpr int IRQ_DMA2D = chip::kIrqDma2d;

enum Reg : uint32_t
{
    CR = 0x00,
    ISR = 0x04,
    IFCR = 0x08,
    FGMAR = 0x0C,
    FGOR = 0x10,
    BGMAR = 0x14,
    BGOR = 0x18,
    FGPFCCR = 0x1C,
    FGCOLR = 0x20,
    BGPFCCR = 0x24,
    BGCOLR = 0x28,
    OPFCCR = 0x34,
    OCOLR = 0x38,
    OMAR = 0x3C,
    OOR = 0x40,
    NLR = 0x44,
    FGCMAR = 0x2C,
    BGCMAR = 0x30,
    LWR = 0x48,
    AMTCR = 0x4C,
    FGCLUT = 0x400,
    BGCLUT = 0x800,
};
constexpr uint32_t ALL = 0xFFFFFFFFU;

constexpr uint32_t START = 1U << 0;
constexpr uint32_t SUSP = 1U << 1;
constexpr uint32_t ABORT = 1U << 2;
constexpr uint32_t IE_MASK = 0x3FU << 8; // TEIE .. CEIE, in the order of the ISR flags
constexpr uint32_t CR_WRITABLE = IE_MASK | (3U << 16);
constexpr uint32_t PFCCR_START = 1U << 5;

constexpr uint32_t TEIF = 1U << 0;
constexpr uint32_t TCIF = 1U << 1;
constexpr uint32_t CEIF = 1U << 5;
constexpr uint32_t ALL_FLAGS = 0x3FU;

enum Mode : uint32_t
{
    M2M = 0,
    M2M_PFC = 1,
    M2M_BLEND = 2,
    R2M = 3,
};

constexpr uint32_t CM_A8 = 9;
constexpr uint32_t CM_A4 = 10;

const char* modeName(uint32_t mode)
{
    static const char* const names[] = {"M2M", "M2M_PFC", "M2M_BLEND", "R2M"};
    return names[mode & 3U];
}

const char* formatName(uint32_t cm)
{
    static const char* const names[] = {"ARGB8888", "RGB888", "RGB565", "ARGB1555", "ARGB4444", "L8",
                                        "AL44",     "AL88",   "L4",     "A8",       "A4"};
    return cm < 11 ? names[cm] : "invalid";
}

// Bits per pixel of an input colour mode the model implements (0: not implemented or invalid).
unsigned inputBits(uint32_t cm)
{
    if (cm == CM_A8)
    {
        return 8;
    }
    if (cm == CM_A4)
    {
        return 4;
    }
    return pixels::bytesPerPixel(cm) * 8;
}

struct Input
{
    uint32_t address, offset, cm, am, alpha, color;
};

struct Transfer
{
    uint32_t mode;
    Input fg, bg;
    uint32_t outAddress, outOffset, outCm, outColor;
    uint32_t pl, nl;
    bool injectError;
    // Resolved at the start.
    unsigned fgBits, bgBits, outBits; // bits per pixel of each stream (0: not read)
    uint8_t* out;
    const uint8_t* fgMem;
    const uint8_t* bgMem;
    bool busError;
    uint64_t lineCostQ; // bus time of one line, in 1/(8 x 256) cycles
    // Progress.
    uint32_t line;
    uint64_t begin;    // cycle the first line starts
    uint64_t elapsedQ; // bus time of the lines done, same unit as lineCostQ
};

// Bits per pixel of any colour mode as stored in memory (0: invalid).
unsigned storedBits(uint32_t cm)
{
    static const unsigned bits[] = {32, 24, 16, 16, 16, 8, 8, 16, 4, 8, 4};
    return cm < 11 ? bits[cm] : 0;
}

// Cost of one byte in SDRAM, in 1/256 cycles: the SDRAM moves 2 bytes per SDRAM clock (HCLK / 2), of
// which the LTDC scan-out takes its share.
uint64_t sdramByteCostQ8(const LtdcModel& scanOut)
{
    const uint64_t hclk = coreClockHz();
    const uint64_t capacity = hclk; // 16 bits at HCLK / 2
    const uint64_t ltdc = scanOut.sdramFetchBytesPerSecond();
    const uint64_t left = ltdc + capacity / 8 < capacity ? capacity - ltdc : capacity / 8;
    return (256 * hclk + left - 1) / left;
}

// Registers keep what is written (the transfer reads them at START); the CLUT memories are storage.
class Dma2dImpl final : public Dma2dModel
{
public:
    explicit Dma2dImpl(const LtdcModel& ltdc)
        : Dma2dModel(SIZE, {{CR, "CR", 0, CR_WRITABLE | START, Access::ReadWrite},
                            {ISR, "ISR", 0, 0, Access::ReadOnly},
                            {IFCR, "IFCR", 0, 0, Access::WriteOnly},
                            {FGMAR, "FGMAR", 0, ALL, Access::ReadWrite},
                            {FGOR, "FGOR", 0, ALL, Access::ReadWrite},
                            {BGMAR, "BGMAR", 0, ALL, Access::ReadWrite},
                            {BGOR, "BGOR", 0, ALL, Access::ReadWrite},
                            {FGPFCCR, "FGPFCCR", 0, ALL, Access::ReadWrite},
                            {FGCOLR, "FGCOLR", 0, ALL, Access::ReadWrite},
                            {BGPFCCR, "BGPFCCR", 0, ALL, Access::ReadWrite},
                            {BGCOLR, "BGCOLR", 0, ALL, Access::ReadWrite},
                            {FGCMAR, "FGCMAR", 0, ALL, Access::ReadWrite},
                            {BGCMAR, "BGCMAR", 0, ALL, Access::ReadWrite},
                            {OPFCCR, "OPFCCR", 0, ALL, Access::ReadWrite},
                            {OCOLR, "OCOLR", 0, ALL, Access::ReadWrite},
                            {OMAR, "OMAR", 0, ALL, Access::ReadWrite},
                            {OOR, "OOR", 0, ALL, Access::ReadWrite},
                            {NLR, "NLR", 0, ALL, Access::ReadWrite},
                            {LWR, "LWR", 0, ALL, Access::ReadWrite},
                            {AMTCR, "AMTCR", 0, ALL, Access::ReadWrite},
                            {FGCLUT, "FGCLUT", 0, ALL, Access::ReadWrite, 256},
                            {BGCLUT, "BGCLUT", 0, ALL, Access::ReadWrite, 256}}),
          ltdc_(ltdc)
    {
        onWrite(CR,
                [this](uint32_t old, uint32_t word)
                {
                    // The control register's bits follow the transfer, not the write alone.
                    valueRef(CR) = old;
                    writeControl(word, valueRef(CR));
                });
        onWrite(IFCR,
                [this](uint32_t, uint32_t word)
                {
                    clearBits(ISR, word & ALL_FLAGS);
                    updateIrq();
                });
        for (uint32_t offset : {FGPFCCR, BGPFCCR})
        {
            onWrite(offset,
                    [this, offset](uint32_t, uint32_t word)
                    {
                        if ((word & PFCCR_START) != 0)
                        {
                            diag("DMA2D", "CLUT loading is not modelled");
                            clearBits(offset, PFCCR_START);
                        }
                    });
        }
    }

    void install() override { attachAt(BASE); }

    void resetModel() override
    {
        pending_.cancel();
        if (busy_)
        {
            probe::dma2dEnd();
        }
        busy_ = false;
        run_ = Transfer{};
        accepted_ = 0;
        stats_ = Dma2dStats{};
        resetRegisters();
    }

    bool accessAllowed(uint32_t offset, bool write, uint32_t word) override
    {
        if (!write)
        {
            return true;
        }
        if (!gfxclock::dma2dOn())
        {
            diag("DMA2D", "write of 0x%08X to offset 0x%03X while the DMA2D clock is off (ignored)", word,
                 offset);
            return false;
        }
        if (busy_ && offset != CR && offset != ISR && offset != IFCR)
        {
            diag("DMA2D", "write of 0x%08X to offset 0x%03X while a transfer runs (ignored)", word, offset);
            return false;
        }
        return true;
    }

    const char* eventTargetName() const override { return "DMA2D"; }
    // Tag 0: the transfer ends (a bus error found at its start); 1: a line is done.
    void onEvent(uint32_t tag, uint64_t) override
    {
        pending_.fired();
        if (tag == 0)
        {
            finish();
        }
        else
        {
            lineDone();
        }
    }

    Dma2dStats stats() const override { return stats_; }
    void save(StateWriter& w) const override;
    void restore(StateReader& r) override;
    void resumeEvents() override { pending_.resume(this); }

private:
    uint32_t cell(uint32_t offset) const { return value(offset); }

    void updateIrq()
    {
        const uint32_t enabled = (cell(CR) & IE_MASK) >> 8;
        if ((cell(ISR) & enabled) != 0)
        {
            raiseIrq(IRQ_DMA2D);
        }
        else
        {
            clearIrq(IRQ_DMA2D);
        }
    }

    void raiseFlag(uint32_t flag)
    {
        setBits(ISR, flag);
        updateIrq();
    }

    void writeControl(uint32_t value, uint32_t& stored)
    {
        if ((value & SUSP) != 0)
        {
            diag("DMA2D", "suspend is not modelled (ignored)");
        }
        if (busy_)
        {
            if ((value & ABORT) != 0)
            {
                busy_ = false;
                pending_.cancel();
                probe::dma2dEnd();
                stored = (stored & ~START & ~IE_MASK) | (value & IE_MASK);
                trace(Trace::DMA2D, "aborted");
                updateIrq();
                return;
            }
            const bool enablesChanged = (value & IE_MASK) != (stored & IE_MASK);
            if ((value & START) != 0 && !enablesChanged)
            {
                diag("DMA2D", "started while busy (the running transfer continues; the start is ignored)");
            }
            else if ((value & (3U << 16)) != (stored & (3U << 16)))
            {
                diag("DMA2D", "mode written while a transfer runs (ignored)");
            }
            stored = (stored & ~IE_MASK) | (value & IE_MASK);
            updateIrq();
            return;
        }
        stored = value & CR_WRITABLE;
        if ((value & START) != 0)
        {
            stored |= START;
            start(stored);
            if (!busy_)
            {
                stored &= ~START;
            }
        }
        updateIrq();
    }

    Input readInput(uint32_t mar, uint32_t orr, uint32_t pfccr, uint32_t colr)
    {
        const uint32_t p = cell(pfccr);
        return Input{cell(mar), cell(orr) & 0x3FFFU,   p & 0xFU, (p >> 16) & 3U,
                     p >> 24,   cell(colr) & 0xFFFFFFU};
    }

    static const char* alignmentError(uint32_t address, unsigned bits)
    {
        if ((bits == 32 && (address & 3U) != 0) || (bits == 16 && (address & 1U) != 0))
        {
            return "address not aligned to its pixels";
        }
        return nullptr;
    }

    const char* inputError(const Input& in)
    {
        if (in.cm > CM_A4)
        {
            return "invalid input colour mode";
        }
        if (inputBits(in.cm) == 0)
        {
            diag("DMA2D", "input colour mode %s (colour look-up table) is not modelled", formatName(in.cm));
            return "CLUT input colour mode";
        }
        return alignmentError(in.address, inputBits(in.cm));
    }

    const char* configError(const Transfer& x)
    {
        if (x.pl == 0 || x.nl == 0)
        {
            return "zero pixels per line or zero lines";
        }
        if (x.outCm > pixels::ARGB4444)
        {
            return "invalid output colour mode";
        }
        if (x.mode == M2M)
        {
            // The foreground's pixels are copied as they are: its colour mode gives their size.
            const unsigned bits = storedBits(x.fg.cm);
            if (bits == 0)
            {
                return "invalid input colour mode";
            }
            if (bits == 4)
            {
                diag("DMA2D", "memory-to-memory copy of 4-bit pixels is not modelled");
                return "4-bit pixels in memory-to-memory mode";
            }
            if (const char* e = alignmentError(x.outAddress, bits))
            {
                return e;
            }
            return alignmentError(x.fg.address, bits);
        }
        const unsigned outBits = pixels::bytesPerPixel(x.outCm) * 8;
        if (const char* e = alignmentError(x.outAddress, outBits))
        {
            return e;
        }
        if (x.mode == M2M_PFC || x.mode == M2M_BLEND)
        {
            if (const char* e = inputError(x.fg))
            {
                return e;
            }
        }
        if (x.mode == M2M_BLEND)
        {
            return inputError(x.bg);
        }
        return nullptr;
    }

    void start(uint32_t cr)
    {
        Transfer x{};
        x.mode = (cr >> 16) & 3U;
        x.fg = readInput(FGMAR, FGOR, FGPFCCR, FGCOLR);
        x.bg = readInput(BGMAR, BGOR, BGPFCCR, BGCOLR);
        x.outCm = cell(OPFCCR) & 7U;
        x.outColor = cell(OCOLR);
        x.outAddress = cell(OMAR);
        x.outOffset = cell(OOR) & 0x3FFFU;
        x.pl = (cell(NLR) >> 16) & 0x3FFFU;
        x.nl = cell(NLR) & 0xFFFFU;

        if (const char* why = configError(x))
        {
            ++stats_.configErrors;
            trace(Trace::DMA2D, "configuration error: %s", why);
            raiseFlag(CEIF);
            return;
        }
        ++accepted_;
        ++stats_.started;
        // Without a value the knob fails every transfer started while it is on (a window in time).
        const long n = faultValue("dma2d-error", -1);
        x.injectError = faultOn("dma2d-error") && (n < 0 || (n > 0 && static_cast<uint64_t>(n) == accepted_));
        resolve(x);

        const uint64_t cycles = 20 + (x.lineCostQ * x.nl + 2047) / 2048;
        traceStart(x, cycles);
        busy_ = true;
        probe::dma2dStart(x.mode, x.pl, x.nl, cycles);
        x.begin = now() + 20;
        run_ = x;
        scheduleLine();
    }

    // Pixel sizes, memory and bus time of the transfer's streams.
    void resolve(Transfer& x)
    {
        x.outBits = x.mode == M2M ? storedBits(x.fg.cm) : pixels::bytesPerPixel(x.outCm) * 8;
        x.fgBits = x.mode == R2M ? 0 : (x.mode == M2M ? x.outBits : inputBits(x.fg.cm));
        x.bgBits = x.mode == M2M_BLEND ? inputBits(x.bg.cm) : 0;
        x.out = gfxbus::range(x.outAddress, spanBytes(x.pl, x.nl, x.outOffset, x.outBits), "DMA2D", true);
        if (x.fgBits != 0)
        {
            x.fgMem = gfxbus::range(x.fg.address, spanBytes(x.pl, x.nl, x.fg.offset, x.fgBits), "DMA2D");
        }
        if (x.bgBits != 0)
        {
            x.bgMem = gfxbus::range(x.bg.address, spanBytes(x.pl, x.nl, x.bg.offset, x.bgBits), "DMA2D");
        }
        x.busError = x.out == nullptr || (x.fgBits != 0 && x.fgMem == nullptr) ||
                     (x.bgBits != 0 && x.bgMem == nullptr);
        const uint64_t sdramQ8 = sdramByteCostQ8(ltdc_);
        auto cost = [&](uint32_t address, unsigned bits)
        { return uint64_t{x.pl} * bits * (gfxbus::inSdram(address) ? sdramQ8 : 256); };
        x.lineCostQ =
            cost(x.outAddress, x.outBits) + cost(x.fg.address, x.fgBits) + cost(x.bg.address, x.bgBits);
    }

    // The next line of the running transfer ends when its bus time has passed after the previous ones.
    void scheduleLine()
    {
        Transfer& x = run_;
        if (x.busError)
        {
            pending_.schedule(x.begin, this, 0);
            return;
        }
        // -- cycle model hook: on the emulated board the shared SDRAM bus times the line.
        if (sdram::enabled())
        {
            pending_.schedule(busLineEnd(x), this, 1);
            return;
        }
        // -- end of hook
        pending_.schedule(x.begin + (x.elapsedQ + x.lineCostQ + 2047) / 2048, this, 1);
    }

    // -- cycle model hook: the line's streams (foreground, background, output) through the bus.
    static uint64_t busLineEnd(const Transfer& x)
    {
        auto span = [&](uint32_t address, uint32_t offset, unsigned bits, bool write)
        {
            const uint64_t stride = (uint64_t{x.pl} + offset) * bits / 8;
            return sdram::Span{static_cast<uint32_t>(address + stride * x.line),
                               static_cast<uint32_t>((uint64_t{x.pl} * bits + 7) / 8), write};
        };
        const sdram::Span spans[] = {span(x.fg.address, x.fg.offset, x.fgBits, false),
                                     span(x.bg.address, x.bg.offset, x.bgBits, false),
                                     span(x.outAddress, x.outOffset, x.outBits, true)};
        return sdram::masterLine(sdram::Master::Dma2d, x.line == 0 ? x.begin : now(), spans, 3);
    }
    // -- end of hook

    void lineDone()
    {
        Transfer& x = run_;
        // -- cycle model hook: the core's accesses during the line made it longer.
        if (const uint64_t stolen = sdram::enabled() ? sdram::takeStolen(sdram::Master::Dma2d) : 0)
        {
            pending_.schedule(now() + stolen, this, 1);
            return;
        }
        // -- end of hook
        if (!x.injectError)
        {
            executeLine(x, x.line);
        }
        ++x.line;
        x.elapsedQ += x.lineCostQ;
        if (x.line < x.nl)
        {
            scheduleLine();
            return;
        }
        finish();
    }

    void traceStart(const Transfer& x, uint64_t cycles)
    {
        if (!traceOn(Trace::DMA2D))
        {
            return;
        }
        char fg[96] = "";
        char bg[96] = "";
        if (x.mode != R2M)
        {
            std::snprintf(fg, sizeof fg, " fg %s@0x%08X+%u am%u a%u c%06X", formatName(x.fg.cm), x.fg.address,
                          x.fg.offset, x.fg.am, x.fg.alpha, x.fg.color);
        }
        if (x.mode == M2M_BLEND)
        {
            std::snprintf(bg, sizeof bg, " bg %s@0x%08X+%u am%u a%u", formatName(x.bg.cm), x.bg.address,
                          x.bg.offset, x.bg.am, x.bg.alpha);
        }
        trace(Trace::DMA2D, "start %s %ux%u%s%s out %s@0x%08X+%u%s, %llu cycles", modeName(x.mode), x.pl,
              x.nl, fg, bg, formatName(x.outCm), x.outAddress, x.outOffset,
              x.mode == R2M ? " (register colour)" : "", static_cast<unsigned long long>(cycles));
    }

    void finish()
    {
        probe::dma2dEnd();
        const Transfer& x = run_;
        busy_ = false;
        clearBits(CR, START);
        if (x.busError)
        {
            ++stats_.transferErrors;
            trace(Trace::DMA2D, "transfer error: bus access failed");
            raiseFlag(TEIF);
            return;
        }
        if (x.injectError)
        {
            ++stats_.transferErrors;
            trace(Trace::DMA2D, "transfer error (fault knob dma2d-error)");
            raiseFlag(TEIF);
            return;
        }
        ++stats_.completed;
        stats_.pixels += uint64_t{x.pl} * x.nl;
        trace(Trace::DMA2D, "complete");
        raiseFlag(TCIF);
    }

    // Bytes spanned by nl lines of pl pixels with the given offset.
    static uint32_t spanBytes(uint32_t pl, uint32_t nl, uint32_t offset, unsigned bits)
    {
        const uint64_t pixelsSpanned = uint64_t{nl - 1} * (pl + offset) + pl;
        return static_cast<uint32_t>((pixelsSpanned * bits + 7) / 8);
    }

    void fetchLine(const Input& in, const uint8_t* base, uint32_t pl, uint32_t line, pixels::Argb* out)
    {
        const uint64_t first = uint64_t{line} * (pl + in.offset);
        const pixels::Argb colour{0, static_cast<uint8_t>(in.color >> 16),
                                  static_cast<uint8_t>(in.color >> 8), static_cast<uint8_t>(in.color)};
        if (in.cm == CM_A8)
        {
            const uint8_t* p = base + first;
            for (uint32_t i = 0; i < pl; ++i)
            {
                out[i] = colour;
                out[i].a = p[i];
            }
        }
        else if (in.cm == CM_A4)
        {
            for (uint32_t i = 0; i < pl; ++i)
            {
                const uint64_t idx = first + i;
                out[i] = colour;
                out[i].a = pixels::expand4((base[idx >> 1] >> ((idx & 1U) * 4U)) & 0xFU);
            }
        }
        else
        {
            pixels::unpackRow(in.cm, base + first * pixels::bytesPerPixel(in.cm), pl, out);
        }
        switch (in.am)
        {
        case 1:
            for (uint32_t i = 0; i < pl; ++i)
            {
                out[i].a = static_cast<uint8_t>(in.alpha);
            }
            break;
        case 2:
            for (uint32_t i = 0; i < pl; ++i)
            {
                out[i].a = static_cast<uint8_t>(pixels::div255(uint32_t{out[i].a} * in.alpha));
            }
            break;
        default:
            break;
        }
    }

    static void blendLine(const pixels::Argb* fg, const pixels::Argb* bg, uint32_t pl, pixels::Argb* out)
    {
        for (uint32_t i = 0; i < pl; ++i)
        {
            const pixels::Argb f = fg[i];
            const pixels::Argb b = bg[i];
            const uint32_t aF = f.a;
            const uint32_t aB = b.a;
            if (aB == 255 || aF == 255)
            {
                const uint32_t k = 255 - aF;
                out[i] = pixels::Argb{255, static_cast<uint8_t>(pixels::div255(f.r * aF + b.r * k)),
                                      static_cast<uint8_t>(pixels::div255(f.g * aF + b.g * k)),
                                      static_cast<uint8_t>(pixels::div255(f.b * aF + b.b * k))};
                continue;
            }
            // Translucent over translucent: the general formula, with its division.
            const uint32_t aMult = pixels::div255(aF * aB);
            const uint32_t aOut = aF + aB - aMult;
            if (aOut == 0)
            {
                out[i] = pixels::Argb{0, 0, 0, 0};
                continue;
            }
            auto mix = [&](uint32_t cF, uint32_t cB)
            {
                const uint32_t num = cF * aF + cB * aB - cB * aMult;
                return static_cast<uint8_t>((num + aOut / 2) / aOut);
            };
            out[i] = pixels::Argb{static_cast<uint8_t>(aOut), mix(f.r, b.r), mix(f.g, b.g), mix(f.b, b.b)};
        }
    }

    // The common blend, the foreground line (in fgLine_) over an opaque RGB888 background into RGB888,
    // straight from and to the bytes: blendLine's opaque-background case without the intermediate
    // rows. The background is read pixel by pixel as the output is written, so it applies where the
    // two are the same memory or apart; false where it does not apply.
    bool blendOverOpaqueRgb888(const Transfer& x, const uint8_t* bg, uint8_t* dst) const
    {
        const size_t bytes = size_t{x.pl} * 3;
        if (x.bg.cm != pixels::RGB888 || x.bg.am != 0 || x.outCm != pixels::RGB888 ||
            (bg != dst && bg < dst + bytes && dst < bg + bytes))
        {
            return false;
        }
        const pixels::Argb* fg = fgLine_.data();
        for (uint32_t i = 0; i < x.pl; ++i, bg += 3, dst += 3)
        {
            const uint32_t aF = fg[i].a;
            const uint32_t k = 255 - aF;
            const uint8_t b = static_cast<uint8_t>(pixels::div255(fg[i].b * aF + bg[0] * k));
            const uint8_t g = static_cast<uint8_t>(pixels::div255(fg[i].g * aF + bg[1] * k));
            const uint8_t r = static_cast<uint8_t>(pixels::div255(fg[i].r * aF + bg[2] * k));
            dst[0] = b;
            dst[1] = g;
            dst[2] = r;
        }
        return true;
    }

    // Reads and writes one line of the transfer.
    void executeLine(const Transfer& x, uint32_t line)
    {
        const unsigned outBytes = x.outBits / 8;
        uint8_t* dst = x.out + line * size_t{x.pl + x.outOffset} * outBytes;
        fgLine_.resize(x.pl);
        bgLine_.resize(x.pl);
        outLine_.resize(x.pl);
        switch (x.mode)
        {
        case R2M:
        {
            // One pixel, then the line doubled from what is written: the same bytes, far fewer stores.
            const size_t bytes = size_t{x.pl} * outBytes;
            pixels::writeLE(dst, x.outColor, outBytes);
            for (size_t done = outBytes; done < bytes;)
            {
                const size_t n = done < bytes - done ? done : bytes - done;
                std::memcpy(dst + done, dst, n);
                done += n;
            }
            break;
        }
        case M2M:
            std::memmove(dst, x.fgMem + line * size_t{x.pl + x.fg.offset} * outBytes,
                         size_t{x.pl} * outBytes);
            break;
        case M2M_PFC:
            fetchLine(x.fg, x.fgMem, x.pl, line, fgLine_.data());
            pixels::packRow(x.outCm, fgLine_.data(), x.pl, dst);
            break;
        default: // M2M_BLEND
        {
            fetchLine(x.fg, x.fgMem, x.pl, line, fgLine_.data());
            const uint8_t* bg = x.bgMem + line * size_t{x.pl + x.bg.offset} * 3;
            if (blendOverOpaqueRgb888(x, bg, dst))
            {
                break;
            }
            fetchLine(x.bg, x.bgMem, x.pl, line, bgLine_.data());
            blendLine(fgLine_.data(), bgLine_.data(), x.pl, outLine_.data());
            pixels::packRow(x.outCm, outLine_.data(), x.pl, dst);
            break;
        }
        }
    }

    const LtdcModel& ltdc_;
    Dma2dStats stats_{};
    bool busy_ = false;
    Transfer run_{};
    ModelEvent pending_; // tag 0: the end of a failed transfer, 1: a line
    uint64_t accepted_ = 0;
    std::vector<pixels::Argb> fgLine_;
    std::vector<pixels::Argb> bgLine_;
    std::vector<pixels::Argb> outLine_;
};

void Dma2dImpl::save(StateWriter& w) const
{
    w.beginSection("DMA2D", 1);
    saveRegisters(w);
    w.boolean(busy_);
    const Transfer& x = run_;
    for (uint32_t v : {x.mode,     x.fg.address, x.fg.offset, x.fg.cm,   x.fg.am,    x.fg.alpha,
                       x.fg.color, x.bg.address, x.bg.offset, x.bg.cm,   x.bg.am,    x.bg.alpha,
                       x.bg.color, x.outAddress, x.outOffset, x.outCm,   x.outColor, x.pl,
                       x.nl,       x.fgBits,     x.bgBits,    x.outBits, x.line})
    {
        w.u32(v);
    }
    // The memory the transfer reaches is saved as its bus addresses and resolved again on restore.
    w.boolean(x.injectError);
    w.boolean(x.busError);
    for (uint64_t v : {x.lineCostQ, x.begin, x.elapsedQ, accepted_, stats_.started, stats_.completed,
                       stats_.transferErrors, stats_.configErrors, stats_.pixels})
    {
        w.u64(v);
    }
    pending_.save(w);
    w.endSection();
}

void Dma2dImpl::restore(StateReader& r)
{
    r.beginSection("DMA2D", 1);
    restoreRegisters(r);
    busy_ = r.boolean();
    Transfer x{};
    for (uint32_t* v : {&x.mode, &x.fg.address, &x.fg.offset, &x.fg.cm, &x.fg.am, &x.fg.alpha, &x.fg.color,
                        &x.bg.address, &x.bg.offset, &x.bg.cm, &x.bg.am, &x.bg.alpha, &x.bg.color,
                        &x.outAddress, &x.outOffset, &x.outCm, &x.outColor, &x.pl, &x.nl})
    {
        *v = r.u32();
    }
    unsigned* bits[] = {&x.fgBits, &x.bgBits, &x.outBits};
    for (unsigned* b : bits)
    {
        *b = r.u32();
    }
    x.line = r.u32();
    x.injectError = r.boolean();
    x.busError = r.boolean();
    for (uint64_t* v : {&x.lineCostQ, &x.begin, &x.elapsedQ, &accepted_, &stats_.started, &stats_.completed,
                        &stats_.transferErrors, &stats_.configErrors, &stats_.pixels})
    {
        *v = r.u64();
    }
    if (busy_ && !x.busError)
    {
        x.out = busMemory(x.outAddress, spanBytes(x.pl, x.nl, x.outOffset, x.outBits), "DMA2D", true);
        x.fgMem = x.fgBits == 0
                      ? nullptr
                      : busMemory(x.fg.address, spanBytes(x.pl, x.nl, x.fg.offset, x.fgBits), "DMA2D");
        x.bgMem = x.bgBits == 0
                      ? nullptr
                      : busMemory(x.bg.address, spanBytes(x.pl, x.nl, x.bg.offset, x.bgBits), "DMA2D");
        if (x.out == nullptr || (x.fgBits != 0 && x.fgMem == nullptr) ||
            (x.bgBits != 0 && x.bgMem == nullptr))
        {
            r.fail("a transfer whose memory the bus cannot serve");
        }
    }
    run_ = x;
    pending_.restore(r);
    r.endSection();
}
} // namespace

std::unique_ptr<Dma2dModel> Dma2dModel::create(const LtdcModel& ltdc)
{
    return std::make_unique<Dma2dImpl>(ltdc);
}
} // namespace vboard
