// LTDC model: frame timing from SSCR/BPCR/AWCR/TWCR and the PLLSAI pixel clock, the current position,
// the line interrupt, shadow reload, layer scan-out into the panel.
//
// Model choices (where the reference manual leaves room):
// - The controller starts at line 0, pixel 0 when LTDCEN is set with its clock on, a pixel clock and
//   a consistent timing (sync <= back porch < active <= total, else a diagnostic and it stays off).
//   Timing and clocks are sampled at the start of every frame; changes apply from the next frame.
//   It stops when LTDCEN is cleared or its clock is found off at a line start; a GCR write restarts it.
// - Lines count from 0 at the first line of the vertical sync, pixels from 0 at the first clock of
//   the horizontal sync (CPSR). Every line is one event at its first clock: the line-interrupt flag
//   rises there when the line equals LIPCR, and an active line is scanned out there as a whole.
// - Status flags rise whether or not their interrupt is enabled; an interrupt line is asserted while
//   a flag and its enable bit are both set (LIF/RRIF: LTDC, FUIF/TERRIF: LTDC_ER).
// - Layer registers are shadowed: reads return what was written, scan-out uses the active copy,
//   loaded by SRCR.IMR at once or by SRCR.VBR at the first line after the active area (RRIF).
// - A disabled layer contributes nothing; an enabled layer shows its default colour outside its
//   window or its frame buffer. Blending: c = round(cL x f1 / 255) + round(cB x f2 / 255), at most
//   255, with f1 = CA or PA x CA, f2 = 255 - f1's alpha. CLUT formats (L8, AL44, AL88) are not
//   modelled (a diagnostic; the layer shows its default colour).
// - The panel latches the frame scanned during the previous frame at each line 0 after the first.
// - A layer frame buffer the bus cannot serve raises TERRIF once per layer configuration and shows
//   the default colour. Fault knob "ltdc-underrun" (every frame) or "ltdc-underrun=N" (only the
//   N-th frame since reset, as LtdcStats::frames counts; 0: none): the frame's first active line
//   underruns, shows the background colour and raises FUIF.
// - The frame is composed in the frame buffer's byte order (blue, green, red), so that the common
//   line is a plain copy; a row no line reached is black. The saved state keeps red, green, blue.
#include "vboard/graphics.hpp"

#include "bus.hpp"
#include "models.hpp"
#include "clocks.hpp"
#include "pixels.hpp"
#include "vboard/chip.hpp"
#include "vboard/core.hpp"
#include "vboard/probe.hpp"
#include "vboard/sdram_bus.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vboard
{
namespace
{
constexpr uint32_t BASE = chip::kLtdcBase;
constexpr uint32_t SIZE = 0x400U;

enum Reg : uint32_t
{
    SSCR = 0x08,
    BPCR = 0x0C,
    AWCR = 0x10,
    TWCR = 0x14,
    GCR = 0x18,
    SRCR = 0x24,
    BCCR = 0x2C,
    IER = 0x34,
    ISR = 0x38,
    ICR = 0x3C,
    LIPCR = 0x40,
    CPSR = 0x44,
    CDSR = 0x48,
};
constexpr uint32_t LAYER_BASE = 0x84;
constexpr uint32_t LAYER_STRIDE = 0x80;
enum LayerReg : uint32_t
{
    L_CR = 0x00,
    L_WHPCR = 0x04,
    L_WVPCR = 0x08,
    L_CKCR = 0x0C,
    L_PFCR = 0x10,
    L_CACR = 0x14,
    L_DCCR = 0x18,
    L_BFCR = 0x1C,
    L_CFBAR = 0x28,
    L_CFBLR = 0x2C,
    L_CFBLNR = 0x30,
    L_CLUTWR = 0x40,
};

constexpr int IRQ_LTDC = chip::kIrqLtdc;
constexpr int IRQ_LTDC_ER = chip::kIrqLtdcEr;

constexpr uint32_t LIF = 1U << 0;
constexpr uint32_t FUIF = 1U << 1;
constexpr uint32_t TERRIF = 1U << 2;
constexpr uint32_t RRIF = 1U << 3;
constexpr uint32_t IMR = 1U << 0;
constexpr uint32_t VBR = 1U << 1;
constexpr uint32_t LTDCEN = 1U << 0;
constexpr uint32_t LEN = 1U << 0;
// GCR: the dither widths read 2 (6 bits per channel) and cannot be written.
constexpr uint32_t GCR_READ_ONLY = 0x00002220U;
constexpr uint32_t GCR_WRITABLE = 0xF0010001U;

uint32_t hi12(uint32_t v)
{
    return (v >> 16) & 0xFFFU;
}
uint32_t lo11(uint32_t v)
{
    return v & 0x7FFU;
}

struct Timing
{
    uint32_t hsw, vsh, ahbp, avbp, aaw, aah, totalw, totalh;
    uint32_t clocksPerLine() const { return totalw + 1; }
    uint32_t lines() const { return totalh + 1; }
    uint32_t activeWidth() const { return aaw - ahbp; }
    uint32_t activeHeight() const { return aah - avbp; }
};

struct Layer
{
    // Active (shadow) copies.
    uint32_t cr, whpcr, wvpcr, pfcr, cacr, dccr, bfcr, cfbar, cfblr, cfblnr;
    // Frame-buffer memory of the active configuration, resolved once.
    bool resolved;
    uint8_t* mem;
    uint32_t memLength;
    bool formatReported;
};

constexpr uint32_t ALL = 0xFFFFFFFFU;

// Layer registers at their offset in layer 1's block; layer 2 follows at LAYER_STRIDE.
#define TW_LTDC_LAYER(n, p)                                                                                  \
    {LAYER_BASE + (n)*LAYER_STRIDE + L_CR, p "CR", 0, ALL, Access::ReadWrite},                               \
        {LAYER_BASE + (n)*LAYER_STRIDE + L_WHPCR, p "WHPCR", 0, ALL, Access::ReadWrite},                     \
        {LAYER_BASE + (n)*LAYER_STRIDE + L_WVPCR, p "WVPCR", 0, ALL, Access::ReadWrite},                     \
        {LAYER_BASE + (n)*LAYER_STRIDE + L_CKCR, p "CKCR", 0, ALL, Access::ReadWrite},                       \
        {LAYER_BASE + (n)*LAYER_STRIDE + L_PFCR, p "PFCR", 0, ALL, Access::ReadWrite},                       \
        {LAYER_BASE + (n)*LAYER_STRIDE + L_CACR, p "CACR", 0xFFU, ALL, Access::ReadWrite},                   \
        {LAYER_BASE + (n)*LAYER_STRIDE + L_DCCR, p "DCCR", 0, ALL, Access::ReadWrite},                       \
        {LAYER_BASE + (n)*LAYER_STRIDE + L_BFCR, p "BFCR", 0x607U, ALL, Access::ReadWrite},                  \
        {LAYER_BASE + (n)*LAYER_STRIDE + L_CFBAR, p "CFBAR", 0, ALL, Access::ReadWrite},                     \
        {LAYER_BASE + (n)*LAYER_STRIDE + L_CFBLR, p "CFBLR", 0, ALL, Access::ReadWrite},                     \
        {LAYER_BASE + (n)*LAYER_STRIDE + L_CFBLNR, p "CFBLNR", 0, ALL, Access::ReadWrite},                   \
    {                                                                                                        \
        LAYER_BASE + (n)*LAYER_STRIDE + L_CLUTWR, p "CLUTWR", 0, 0, Access::WriteOnly                        \
    }

class LtdcImpl final : public LtdcModel, public WriteWatcher
{
public:
    explicit LtdcImpl(Panel& panel)
        : LtdcModel(SIZE, {{SSCR, "SSCR", 0, ALL, Access::ReadWrite},
                           {BPCR, "BPCR", 0, ALL, Access::ReadWrite},
                           {AWCR, "AWCR", 0, ALL, Access::ReadWrite},
                           {TWCR, "TWCR", 0, ALL, Access::ReadWrite},
                           {GCR, "GCR", GCR_READ_ONLY, GCR_WRITABLE, Access::ReadWrite},
                           {SRCR, "SRCR", 0, VBR, Access::ReadWrite}, // IMR acts and reads 0
                           {BCCR, "BCCR", 0, ALL, Access::ReadWrite},
                           {IER, "IER", 0, LIF | FUIF | TERRIF | RRIF, Access::ReadWrite},
                           {ISR, "ISR", 0, 0, Access::ReadOnly},
                           {ICR, "ICR", 0, 0, Access::WriteOnly},
                           {LIPCR, "LIPCR", 0, 0x7FFU, Access::ReadWrite},
                           {CPSR, "CPSR", 0, 0, Access::ReadOnly},
                           {CDSR, "CDSR", 0, 0, Access::ReadOnly},
                           TW_LTDC_LAYER(0, "L1"),
                           TW_LTDC_LAYER(1, "L2")}),
          panel_(panel)
    {
        onRead(CPSR, [this](uint32_t) { return running_ ? position() : 0U; });
        onRead(CDSR, [this](uint32_t) { return running_ ? displayStatus() : 0U; });
        onWrite(ICR,
                [this](uint32_t, uint32_t word)
                {
                    clearBits(ISR, word & (LIF | FUIF | TERRIF | RRIF));
                    updateIrqs();
                });
        onWrite(IER, [this](uint32_t, uint32_t) { updateIrqs(); });
        onWrite(SRCR,
                [this](uint32_t, uint32_t word)
                {
                    if ((word & IMR) != 0)
                    {
                        trace(Trace::LTDC, "immediate reload: layer 1 address 0x%08X",
                              value(LAYER_BASE + L_CFBAR));
                        reloadLayers();
                    }
                });
        onWrite(GCR, [this](uint32_t, uint32_t) { evaluateRunning(); });
        for (unsigned i = 0; i < 2; ++i)
        {
            onWrite(LAYER_BASE + i * LAYER_STRIDE + L_CLUTWR, [](uint32_t, uint32_t)
                    { diag("LTDC", "CLUT write: colour look-up tables are not modelled"); });
        }
        reloadLayers();
    }

    void install() override { attachAt(BASE); }

    void resetModel() override
    {
        next_.cancel();
        resetRegisters();
        layers_[0] = layers_[1] = Layer{};
        reloadLayers();
        timing_ = Timing{};
        sampled_ = running_ = underrunThisFrame_ = false;
        pixHz_ = coreHz_ = 0;
        frameStart_ = framesBegun_ = epoch_ = pendingAt_ = 0;
        pendingLine_ = 0;
        clearCompose();
        holdPages(this, nullptr, 0);
        stats_ = LtdcStats{};
    }

    bool accessAllowed(uint32_t offset, bool write, uint32_t word) override
    {
        if (!write)
        {
            return true;
        }
        probe::ltdcWrite(offset, word);
        if (!gfxclock::ltdcOn())
        {
            diag("LTDC", "write of 0x%08X to offset 0x%03X while the LTDC clock is off (ignored)", word,
                 offset);
            return false;
        }
        return true;
    }

    const char* eventTargetName() const override { return "LTDC"; }
    void onEvent(uint32_t, uint64_t epoch) override
    {
        next_.fired();
        if (epoch == epoch_ && running_)
        {
            onLine(pendingLine_, pendingAt_);
        }
    }

    LtdcStats stats() const override { return stats_; }
    void save(StateWriter& w) const override;
    void restore(StateReader& r) override;
    void resumeEvents() override { next_.resume(this); }

private:
    uint32_t cell(uint32_t offset) const { return value(offset); }
    uint32_t layerCell(unsigned layer, uint32_t offset) const
    {
        return value(LAYER_BASE + layer * LAYER_STRIDE + offset);
    }

    void updateIrqs()
    {
        probe::ltdcLineFlag((cell(ISR) & LIF) != 0);
        const uint32_t pending = cell(ISR) & cell(IER);
        if ((pending & (LIF | RRIF)) != 0)
        {
            raiseIrq(IRQ_LTDC);
        }
        else
        {
            clearIrq(IRQ_LTDC);
        }
        if ((pending & (FUIF | TERRIF)) != 0)
        {
            raiseIrq(IRQ_LTDC_ER);
        }
        else
        {
            clearIrq(IRQ_LTDC_ER);
        }
    }

    void raiseFlag(uint32_t flag)
    {
        setBits(ISR, flag);
        updateIrqs();
    }

    // ---- Shadow registers -----------------------------------------------------------------------
    void reloadLayer(unsigned i)
    {
        Layer& l = layers_[i];
        l.cr = layerCell(i, L_CR);
        l.whpcr = layerCell(i, L_WHPCR);
        l.wvpcr = layerCell(i, L_WVPCR);
        l.pfcr = layerCell(i, L_PFCR) & 7U;
        l.cacr = layerCell(i, L_CACR) & 0xFFU;
        l.dccr = layerCell(i, L_DCCR);
        l.bfcr = layerCell(i, L_BFCR);
        l.cfbar = layerCell(i, L_CFBAR);
        l.cfblr = layerCell(i, L_CFBLR);
        l.cfblnr = layerCell(i, L_CFBLNR) & 0x7FFU;
        l.resolved = false;
        l.mem = nullptr;
        l.memLength = 0;
        l.formatReported = false;
    }

    void reloadLayers()
    {
        reloadLayer(0);
        reloadLayer(1);
    }

    // ---- Timing ---------------------------------------------------------------------------------
    Timing readTiming()
    {
        Timing t{};
        t.hsw = hi12(cell(SSCR));
        t.vsh = lo11(cell(SSCR));
        t.ahbp = hi12(cell(BPCR));
        t.avbp = lo11(cell(BPCR));
        t.aaw = hi12(cell(AWCR));
        t.aah = lo11(cell(AWCR));
        t.totalw = hi12(cell(TWCR));
        t.totalh = lo11(cell(TWCR));
        return t;
    }

    static bool consistent(const Timing& t)
    {
        return t.hsw <= t.ahbp && t.ahbp < t.aaw && t.aaw <= t.totalw && t.vsh <= t.avbp && t.avbp < t.aah &&
               t.aah <= t.totalh;
    }

    // Samples timing and clocks for the frame that begins; false (with a diagnostic) if it cannot run.
    bool sampleFrame()
    {
        const Timing t = readTiming();
        if (!consistent(t))
        {
            diag("LTDC", "enabled with inconsistent timing (SSCR 0x%08X BPCR 0x%08X AWCR 0x%08X TWCR 0x%08X)",
                 cell(SSCR), cell(BPCR), cell(AWCR), cell(TWCR));
            return false;
        }
        const uint32_t pix = gfxclock::pixelClockHz();
        const uint32_t core = coreClockHz();
        if (pix == 0 || core == 0)
        {
            diag("LTDC", "enabled without a pixel clock (PLLSAI not running)");
            return false;
        }
        if ((t.activeWidth() != Panel::WIDTH || t.activeHeight() != Panel::HEIGHT) &&
            (t.activeWidth() != timing_.activeWidth() || t.activeHeight() != timing_.activeHeight() ||
             !sampled_))
        {
            diag("LTDC", "active area %u x %u does not match the %u x %u panel", t.activeWidth(),
                 t.activeHeight(), Panel::WIDTH, Panel::HEIGHT);
        }
        if (!sampled_ || pix != pixHz_ || t.clocksPerLine() != timing_.clocksPerLine() ||
            t.lines() != timing_.lines())
        {
            trace(Trace::LTDC, "timing %u clocks x %u lines, pixel clock %u Hz", t.clocksPerLine(), t.lines(),
                  pix);
        }
        timing_ = t;
        pixHz_ = pix;
        coreHz_ = core;
        sampled_ = true;
        return true;
    }

    // Core cycles from the start of the frame to pixel clock n of the frame (rounded up).
    uint64_t cyclesTo(uint64_t n) const
    {
        const unsigned __int128 c = static_cast<unsigned __int128>(n) * coreHz_;
        return static_cast<uint64_t>((c + pixHz_ - 1) / pixHz_);
    }

    // Pixel clocks since the start of the frame.
    uint64_t clocksSinceFrameStart() const
    {
        const uint64_t t = now();
        const uint64_t elapsed = t > frameStart_ ? t - frameStart_ : 0;
        return static_cast<uint64_t>(static_cast<unsigned __int128>(elapsed) * pixHz_ / coreHz_);
    }

    uint32_t position() const
    {
        const uint64_t w = timing_.clocksPerLine();
        const uint64_t p = clocksSinceFrameStart();
        const uint32_t x = static_cast<uint32_t>(p % w);
        const uint32_t y = static_cast<uint32_t>((p / w) % timing_.lines());
        return (x << 16) | (y & 0xFFFFU);
    }

    uint32_t displayStatus() const
    {
        const uint32_t pos = position();
        const uint32_t x = pos >> 16;
        const uint32_t y = pos & 0xFFFFU;
        uint32_t s = 0;
        s |= (y > timing_.avbp && y <= timing_.aah) ? 1U : 0U; // VDES
        s |= (x > timing_.ahbp && x <= timing_.aaw) ? 2U : 0U; // HDES
        s |= (y <= timing_.vsh) ? 4U : 0U;                     // VSYNCS
        s |= (x <= timing_.hsw) ? 8U : 0U;                     // HSYNCS
        return s;
    }

    void evaluateRunning()
    {
        const bool enable = (cell(GCR) & LTDCEN) != 0;
        if (enable && !running_)
        {
            start();
        }
        else if (!enable && running_)
        {
            stop("LTDCEN cleared");
        }
    }

    void start()
    {
        if (!sampleFrame())
        {
            return;
        }
        running_ = true;
        framesBegun_ = 0;
        trace(Trace::LTDC, "enabled");
        scheduleLine(0, now());
    }

    void stop(const char* why)
    {
        running_ = false;
        ++epoch_;
        next_.cancel();
        trace(Trace::LTDC, "stopped: %s", why);
    }

    // One line event is pending at a time; its line and time are kept here so that the event's
    // function stays small enough to be stored without an allocation.
    void scheduleLine(uint32_t line, uint64_t at)
    {
        pendingLine_ = line;
        pendingAt_ = at;
        next_.schedule(at, this, 0, epoch_);
    }

    // ---- One line -------------------------------------------------------------------------------
    void onLine(uint32_t line, uint64_t at)
    {
        if (line == 0)
        {
            if (!gfxclock::ltdcOn())
            {
                stop("LTDC clock off");
                return;
            }
            if (framesBegun_ > 0)
            {
                materializeCompose();
                panel_.latch(compose_, composeRows_);
                cleared_ = false; // the panel's previous image, as it is
            }
            frameStart_ = at;
            if (!sampleFrame())
            {
                stop("cannot run");
                return;
            }
            ++framesBegun_;
            ++stats_.frames;
            probe::ltdcFrame(at, layers_[0].cfbar);
            clearCompose();
            // No value: every frame; N: the N-th frame since reset; 0: none.
            const long n = faultValue("ltdc-underrun", -1);
            underrunThisFrame_ =
                faultOn("ltdc-underrun") && (n < 0 || static_cast<uint64_t>(n) == stats_.frames);
            trace(Trace::LTDC, "vertical sync, frame %llu", static_cast<unsigned long long>(framesBegun_));
        }
        const Timing& t = timing_;
        probe::ltdcLine(at, line, pixHz_, coreHz_, {t.hsw, t.vsh, t.ahbp, t.avbp, t.aaw, t.aah}, cell(GCR));
        const uint32_t blankingLine = t.aah + 1 < t.lines() ? t.aah + 1 : 0;
        if (line == blankingLine && (cell(SRCR) & VBR) != 0)
        {
            clearBits(SRCR, VBR);
            reloadLayers();
            trace(Trace::LTDC, "vertical blanking reload: layer 1 address 0x%08X", layers_[0].cfbar);
            raiseFlag(RRIF);
        }
        if (line == (cell(LIPCR) & 0x7FFU))
        {
            ++stats_.lineInterrupts;
            trace(Trace::LTDC, "line %u reached", line);
            raiseFlag(LIF);
        }
        if (line > t.avbp && line <= t.aah)
        {
            // -- cycle model hook: on the emulated board the line is fetched over the shared bus.
            starved_ = sdram::enabled() && !fetchedInTime(line, at);
            // -- end of hook
            scanLine(line);
        }
        const uint32_t nextLine = line + 1 < t.lines() ? line + 1 : 0;
        const uint64_t nextIndex = static_cast<uint64_t>(line + 1) * t.clocksPerLine();
        scheduleLine(nextLine, frameStart_ + cyclesTo(nextIndex));
    }

    // -- cycle model hook: the layers' bytes of a line through the SDRAM arbiter from the line's start;
    // what has not arrived by the end of the active area leaves the FIFO empty (an underrun).
    bool fetchedInTime(uint32_t line, uint64_t at)
    {
        const Timing& t = timing_;
        uint64_t done = at;
        for (unsigned i = 0; i < 2; ++i)
        {
            const Layer& l = layers_[i];
            uint32_t lo = 0, count = 0;
            if ((l.cr & LEN) == 0 || layerLine(i, line, lo, count) == nullptr)
            {
                continue;
            }
            const uint32_t pitch = (l.cfblr >> 16) & 0x1FFFU;
            const sdram::Span span{l.cfbar + (line - (l.wvpcr & 0x7FFU)) * pitch,
                                   count * pixels::bytesPerPixel(l.pfcr), false};
            done = sdram::masterLine(sdram::Master::Ltdc, done, &span, 1);
        }
        return done <= frameStart_ + cyclesTo(uint64_t{line} * t.clocksPerLine() + t.aaw + 1);
    }
    bool starved_ = false;
    // -- end of hook

    void scanLine(uint32_t line)
    {
        const Timing& t = timing_;
        const uint32_t row = line - t.avbp - 1;
        const uint32_t width = t.activeWidth();
        if (width == Panel::WIDTH && row < Panel::HEIGHT && !(starved_ || (underrunThisFrame_ && row == 0)))
        {
            if (const uint8_t* src = singleOpaqueLayerRow(line, width))
            {
                scanned_[row] = true;
                referenceOrCopy(row, src);
                return;
            }
        }
        row_.resize(width);
        const uint32_t bccr = cell(BCCR);
        const pixels::Argb background{255, static_cast<uint8_t>(bccr >> 16), static_cast<uint8_t>(bccr >> 8),
                                      static_cast<uint8_t>(bccr)};
        for (auto& p : row_)
        {
            p = background;
        }
        if (starved_ || (underrunThisFrame_ && row == 0))
        {
            ++stats_.underruns;
            trace(Trace::LTDC, "FIFO underrun at line %u", line);
            raiseFlag(FUIF);
        }
        else
        {
            for (unsigned i = 0; i < 2; ++i)
            {
                if ((layers_[i].cr & LEN) != 0)
                {
                    composeLayer(i, line);
                }
            }
        }
        if (row >= Panel::HEIGHT)
        {
            return;
        }
        uint8_t* out = compose_.data() + static_cast<size_t>(row) * Panel::WIDTH * 3;
        const uint32_t n = width < Panel::WIDTH ? width : Panel::WIDTH;
        if (cleared_ && !scanned_[row])
        {
            std::memset(out + 3 * n, 0, 3 * (Panel::WIDTH - n)); // the columns no pixel reaches
        }
        scanned_[row] = true;
        composeRows_[row] = nullptr;
        for (uint32_t i = 0; i < n; ++i)
        {
            out[3 * i + 0] = row_[i].b;
            out[3 * i + 1] = row_[i].g;
            out[3 * i + 2] = row_[i].r;
        }
    }

    // The composed frame: while cleared_, a row no line has reached this frame is black, though its
    // bytes are still the previous image's (most frames reach every row, so nothing is cleared).
    void clearCompose()
    {
        cleared_ = true;
        std::fill(scanned_.begin(), scanned_.end(), false);
        std::fill(composeRows_.begin(), composeRows_.end(), nullptr);
        holdingChecked_ = false;
    }
    bool rowIsBlack(uint32_t row) const { return cleared_ && !scanned_[row]; }
    // Gives the rows that are black their bytes.
    void materializeCompose()
    {
        for (uint32_t row = 0; row < Panel::HEIGHT; ++row)
        {
            if (rowIsBlack(row))
            {
                std::memset(compose_.data() + static_cast<size_t>(row) * kRowBytes, 0, kRowBytes);
                scanned_[row] = true;
            }
        }
    }
    // The composed frame as saved: red, green, blue, black rows as zeros.
    std::vector<uint8_t> composeAsSaved() const
    {
        std::vector<uint8_t> rgb(compose_.size(), 0);
        for (uint32_t row = 0; row < Panel::HEIGHT; ++row)
        {
            if (!rowIsBlack(row))
            {
                const size_t at = static_cast<size_t>(row) * kRowBytes;
                const uint8_t* src = composeRows_[row] != nullptr ? composeRows_[row] : compose_.data() + at;
                pixels::swapRedBlue(src, rgb.data() + at, Panel::WIDTH);
            }
        }
        return rgb;
    }

    // Frame-buffer memory of a layer's active configuration, resolved once per configuration.
    uint8_t* layerMemory(unsigned i)
    {
        Layer& l = layers_[i];
        if (!l.resolved)
        {
            l.resolved = true;
            const uint32_t lineBytes = (l.cfblr & 0x1FFFU) >= 3 ? (l.cfblr & 0x1FFFU) - 3 : 0;
            const uint32_t pitch = (l.cfblr >> 16) & 0x1FFFU;
            if (l.cfblnr == 0 || lineBytes == 0)
            {
                return nullptr;
            }
            const uint32_t length = (l.cfblnr - 1) * pitch + lineBytes;
            l.mem = gfxbus::range(l.cfbar, length, "LTDC");
            l.memLength = l.mem != nullptr ? length : 0;
            if (l.mem == nullptr)
            {
                ++stats_.transferErrors;
                trace(Trace::LTDC, "transfer error: layer %u frame buffer 0x%08X", i + 1, l.cfbar);
                raiseFlag(TERRIF);
            }
        }
        return l.mem;
    }

    /** Constant alpha 255 with constant-alpha factors: the layer covers what lies below. */
    static bool covers(const Layer& l)
    {
        return l.cacr == 255 && ((l.bfcr >> 8) & 7U) != 6U && (l.bfcr & 7U) != 7U;
    }

    /**
     * The frame-buffer pixels a layer shows on a line: the first of them, the row index lo of the
     * column it is shown in, and how many follow; null when the line shows none.
     */
    const uint8_t* layerLine(unsigned i, uint32_t line, uint32_t& lo, uint32_t& count)
    {
        Layer& l = layers_[i];
        const Timing& t = timing_;
        const uint32_t width = t.activeWidth();
        const uint32_t firstColumn = t.ahbp + 1;
        const uint32_t ws = l.whpcr & 0xFFFU;
        const uint32_t we = (l.whpcr >> 16) & 0xFFFU;
        const uint32_t vs = l.wvpcr & 0x7FFU;
        const uint32_t ve = (l.wvpcr >> 16) & 0x7FFU;
        const unsigned bpp = pixels::bytesPerPixel(l.pfcr);
        // Columns of the active area inside the window, as indices into the row.
        lo = ws > firstColumn ? ws - firstColumn : 0;
        const uint32_t hiCol = we >= firstColumn ? we - firstColumn + 1 : 0;
        const uint32_t hi = hiCol < width ? hiCol : width;
        if (bpp == 0 || line < vs || line > ve || lo >= hi || line - vs >= l.cfblnr)
        {
            return nullptr;
        }
        uint8_t* mem = layerMemory(i);
        const uint32_t lineBytes = (l.cfblr & 0x1FFFU) >= 3 ? (l.cfblr & 0x1FFFU) - 3 : 0;
        const uint32_t available = lineBytes / bpp;
        // First pixel of the frame-buffer line shown at column lo.
        const uint32_t first = firstColumn + lo - ws;
        if (mem == nullptr || first >= available)
        {
            return nullptr;
        }
        count = (hi - lo) < (available - first) ? (hi - lo) : (available - first);
        const uint32_t pitch = (l.cfblr >> 16) & 0x1FFFU;
        return mem + static_cast<size_t>(line - vs) * pitch + static_cast<size_t>(first) * bpp;
    }

    /**
     * The common case, one opaque RGB888 layer over the whole line, straight into the panel row:
     * what the general path gives, without its two intermediate rows. False when it does not apply.
     */
    const uint8_t* singleOpaqueLayerRow(uint32_t line, uint32_t width)
    {
        const Layer& l = layers_[0];
        if ((l.cr & LEN) == 0 || (layers_[1].cr & LEN) != 0 || l.pfcr != pixels::RGB888 || !covers(l))
        {
            return nullptr;
        }
        uint32_t lo = 0;
        uint32_t count = 0;
        const uint8_t* src = layerLine(0, line, lo, count);
        return src == nullptr || lo != 0 || count != width ? nullptr : src;
    }

    // ---- Rows by reference --------------------------------------------------------------------
    // A scanned row is the frame buffer's bytes as they are, in the frame buffer's order. Where its
    // memory can be watched for writes, the composed frame (and the panel, once latched) keeps a
    // reference to the row instead of a copy: the pages stay read-only, and before the first write
    // into one the rows there are copied. A frame that nobody draws into while it is shown is
    // then never copied at all.
    void referenceOrCopy(uint32_t row, const uint8_t* src)
    {
        const uint8_t* end = src + kRowBytes;
        if (!holdingChecked_)
        {
            holdingChecked_ = true;
            holdFrameBuffers();
        }
        if (holdsPages(this, src, end))
        {
            composeRows_[row] = src;
            return;
        }
        composeRows_[row] = nullptr;
        copyRow(compose_.data() + size_t{row} * kRowBytes, src, kRowBytes);
    }

    // Holds the pages of the rows the panel shows by reference and of layer 1's frame buffer, which
    // this frame scans; lets go of the others.
    void holdFrameBuffers()
    {
        const Layer& l = layers_[0];
        if (!writeWatchAvailable() || l.mem == nullptr)
        {
            return;
        }
        HostRange ranges[2] = {{l.mem, l.mem + l.memLength}, {nullptr, nullptr}};
        size_t count = 1;
        if (panel_.referencedRows(ranges[1].begin, ranges[1].end))
        {
            count = 2;
        }
        faultsThisFrame_ = 0;
        holdPages(this, ranges, count);
    }

    // Copies the rows of the composed frame that still refer to [begin, end) into it.
    void keepComposeRows(const uint8_t* begin, const uint8_t* end)
    {
        for (uint32_t row = 0; row < Panel::HEIGHT; ++row)
        {
            const uint8_t* src = composeRows_[row];
            if (src != nullptr && src < end && src + kRowBytes > begin)
            {
                copyRow(compose_.data() + size_t{row} * kRowBytes, src, kRowBytes);
                composeRows_[row] = nullptr;
            }
        }
    }

public:
    // A write into a held page is coming: what refers to it is copied. Writes into the frame the
    // panel shows are the firmware drawing its next frame there; after a few such pages in one
    // frame everything is copied at once and the pages are let go.
    bool beforeWrite(const uint8_t* begin, const uint8_t* end) override
    {
        if (++faultsThisFrame_ > kMaxFaultsPerFrame)
        {
            const uint8_t* all = reinterpret_cast<const uint8_t*>(uintptr_t{0});
            const uint8_t* none = reinterpret_cast<const uint8_t*>(~uintptr_t{0});
            keepComposeRows(all, none);
            panel_.keepRows(all, none);
            holdingChecked_ = true; // the rest of this frame is copied
            return true;
        }
        keepComposeRows(begin, end);
        panel_.keepRows(begin, end);
        return false;
    }

private:
    static constexpr unsigned kMaxFaultsPerFrame = 16;

    // The C library's copy: inlined with the row's constant length, the compiler's string move is
    // several times slower on a frame buffer that is not in the cache.
    __attribute__((noinline)) static void copyRow(uint8_t* out, const uint8_t* src, size_t bytes)
    {
        std::memcpy(out, src, bytes);
    }

    void composeLayer(unsigned i, uint32_t line)
    {
        Layer& l = layers_[i];
        const uint32_t width = timing_.activeWidth();

        layer_.resize(width);
        const pixels::Argb dflt{static_cast<uint8_t>(l.dccr >> 24), static_cast<uint8_t>(l.dccr >> 16),
                                static_cast<uint8_t>(l.dccr >> 8), static_cast<uint8_t>(l.dccr)};
        for (auto& p : layer_)
        {
            p = dflt;
        }

        const unsigned bpp = pixels::bytesPerPixel(l.pfcr);
        if (bpp == 0 && !l.formatReported)
        {
            l.formatReported = true;
            diag("LTDC", "layer %u pixel format %u (colour look-up table) is not modelled", i + 1, l.pfcr);
        }
        uint32_t lo = 0;
        uint32_t count = 0;
        if (const uint8_t* src = layerLine(i, line, lo, count))
        {
            pixels::unpackRow(l.pfcr, src, count, layer_.data() + lo);
        }

        // Blend over what lies below (background or layer 1).
        const uint32_t ca = l.cacr;
        const bool f1PixelAlpha = ((l.bfcr >> 8) & 7U) == 6U;
        const bool f2PixelAlpha = (l.bfcr & 7U) == 7U;
        if (covers(l))
        {
            // Constant alpha 255 with constant-alpha factors: the layer covers what lies below.
            for (uint32_t x = 0; x < width; ++x)
            {
                row_[x] = pixels::Argb{255, layer_[x].r, layer_[x].g, layer_[x].b};
            }
            return;
        }
        for (uint32_t x = 0; x < width; ++x)
        {
            const pixels::Argb s = layer_[x];
            pixels::Argb& d = row_[x];
            const uint32_t paca = pixels::div255(uint32_t{s.a} * ca);
            const uint32_t f1 = f1PixelAlpha ? paca : ca;
            const uint32_t f2 = 255U - (f2PixelAlpha ? paca : ca);
            auto mix = [f1, f2](uint8_t cl, uint8_t cb)
            {
                const uint32_t v = pixels::div255(uint32_t{cl} * f1) + pixels::div255(uint32_t{cb} * f2);
                return static_cast<uint8_t>(v > 255U ? 255U : v);
            };
            d = pixels::Argb{255, mix(s.r, d.r), mix(s.g, d.g), mix(s.b, d.b)};
        }
    }

    Layer layers_[2]{};
    Timing timing_{};
    bool sampled_ = false;

public:
    // Average bytes per second the scan-out fetches from memory at 0xD0000000 and above (SDRAM):
    // every enabled layer's line length times its lines, once per frame.
    uint64_t sdramFetchBytesPerSecond() const override
    {
        if (!running_ || !sampled_)
        {
            return 0;
        }
        uint64_t perFrame = 0;
        for (const Layer& l : layers_)
        {
            if ((l.cr & LEN) != 0 && l.cfbar >= chip::kSdram.base)
            {
                const uint32_t lineBytes = (l.cfblr & 0x1FFFU) >= 3 ? (l.cfblr & 0x1FFFU) - 3 : 0;
                perFrame += uint64_t{lineBytes} * l.cfblnr;
            }
        }
        const uint64_t clocksPerFrame = uint64_t{timing_.clocksPerLine()} * timing_.lines();
        return clocksPerFrame == 0 ? 0 : perFrame * pixHz_ / clocksPerFrame;
    }

private:
    bool running_ = false;
    uint32_t pixHz_ = 0;
    uint32_t coreHz_ = 0;
    uint64_t frameStart_ = 0;
    uint64_t framesBegun_ = 0;
    uint64_t epoch_ = 0;
    uint32_t pendingLine_ = 0;
    uint64_t pendingAt_ = 0;
    ModelEvent next_; // the line event, its argument the epoch it was scheduled in
    bool underrunThisFrame_ = false;
    Panel& panel_;
    LtdcStats stats_{};
    static constexpr size_t kRowBytes = size_t{Panel::WIDTH} * 3;
    std::vector<uint8_t> compose_ = std::vector<uint8_t>(Panel::WIDTH * Panel::HEIGHT * 3, 0);
    std::vector<bool> scanned_ = std::vector<bool>(Panel::HEIGHT, false); // rows reached this frame
    bool cleared_ = false;
    // Per row of the composed frame: where its bytes still lie in memory, or null (in compose_).
    std::vector<const uint8_t*> composeRows_ = std::vector<const uint8_t*>(Panel::HEIGHT, nullptr);
    bool holdingChecked_ = false; // this frame's pages held
    unsigned faultsThisFrame_ = 0;
    std::vector<pixels::Argb> row_;
    std::vector<pixels::Argb> layer_;
};

void LtdcImpl::save(StateWriter& w) const
{
    w.beginSection("LTDC", 1);
    saveRegisters(w);
    for (const Layer& l : layers_)
    {
        for (uint32_t v :
             {l.cr, l.whpcr, l.wvpcr, l.pfcr, l.cacr, l.dccr, l.bfcr, l.cfbar, l.cfblr, l.cfblnr})
        {
            w.u32(v);
        }
        // The frame buffer as the bus served it: resolved again from the address when restored.
        w.boolean(l.resolved);
        w.boolean(l.mem != nullptr);
        w.boolean(l.formatReported);
    }
    for (uint32_t v : {timing_.hsw, timing_.vsh, timing_.ahbp, timing_.avbp, timing_.aaw, timing_.aah,
                       timing_.totalw, timing_.totalh, pixHz_, coreHz_, pendingLine_})
    {
        w.u32(v);
    }
    next_.save(w);
    for (bool b : {sampled_, running_, underrunThisFrame_})
    {
        w.boolean(b);
    }
    for (uint64_t v : {frameStart_, framesBegun_, epoch_, pendingAt_, stats_.frames, stats_.lineInterrupts,
                       stats_.underruns, stats_.transferErrors})
    {
        w.u64(v);
    }
    const std::vector<uint8_t> compose = composeAsSaved();
    w.bytes(compose.data(), compose.size());
    w.endSection();
}

void LtdcImpl::restore(StateReader& r)
{
    r.beginSection("LTDC", 1);
    restoreRegisters(r);
    for (Layer& l : layers_)
    {
        for (uint32_t* v :
             {&l.cr, &l.whpcr, &l.wvpcr, &l.pfcr, &l.cacr, &l.dccr, &l.bfcr, &l.cfbar, &l.cfblr, &l.cfblnr})
        {
            *v = r.u32();
        }
        l.resolved = r.boolean();
        const bool hadMemory = r.boolean();
        l.formatReported = r.boolean();
        l.mem = nullptr;
        if (l.resolved && hadMemory)
        {
            const uint32_t lineBytes = (l.cfblr & 0x1FFFU) >= 3 ? (l.cfblr & 0x1FFFU) - 3 : 0;
            const uint32_t length = (l.cfblnr - 1) * ((l.cfblr >> 16) & 0x1FFFU) + lineBytes;
            l.mem = busMemory(l.cfbar, length, "LTDC");
            l.memLength = l.mem != nullptr ? length : 0;
            if (l.mem == nullptr)
            {
                r.fail("a layer frame buffer the bus cannot serve");
            }
        }
    }
    for (uint32_t* v : {&timing_.hsw, &timing_.vsh, &timing_.ahbp, &timing_.avbp, &timing_.aaw, &timing_.aah,
                        &timing_.totalw, &timing_.totalh, &pixHz_, &coreHz_, &pendingLine_})
    {
        *v = r.u32();
    }
    next_.restore(r);
    for (bool* b : {&sampled_, &running_, &underrunThisFrame_})
    {
        *b = r.boolean();
    }
    for (uint64_t* v : {&frameStart_, &framesBegun_, &epoch_, &pendingAt_, &stats_.frames,
                        &stats_.lineInterrupts, &stats_.underruns, &stats_.transferErrors})
    {
        *v = r.u64();
    }
    r.bytes(compose_.data(), compose_.size());
    pixels::swapRedBlue(compose_.data(), compose_.data(), Panel::WIDTH * Panel::HEIGHT);
    cleared_ = false;
    std::fill(composeRows_.begin(), composeRows_.end(), nullptr);
    r.endSection();
}
} // namespace

std::unique_ptr<LtdcModel> LtdcModel::create(Panel& panel)
{
    return std::make_unique<LtdcImpl>(panel);
}
} // namespace vboard
