// The virtual board's graphics: register-level models of the LTDC (timing, line interrupt, shadow
// reload, layer scan-out) and of the DMA2D (the four transfer modes with pixel-format conversion and
// blending), and the 800 x 480 panel that shows what the LTDC scans out. Host code; everything here
// runs inside the virtual core's single context (firmware register accesses and core events).
//
// Arithmetic (both models): the reference manual's "/ 255" is rounded to nearest; 4-bit values
// expand as v x 17, 5- and 6-bit channels by replicating their top bits; packing truncates.
// DMA2D blending with an opaque background is therefore
//     c = round((cFG x aFG + cBG x (255 - aFG)) / 255),
// which differs from the CPU path's (c x a + d x (256 - a)) >> 8 by up to one step.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vboard/chip.hpp"
#include "vboard/core.hpp"
#include "vboard/state.hpp"

namespace vboard
{
// Attaches the current machine's LTDC and DMA2D models to its register bus (see graphics()).
// Idempotent (a machine's graphics are installed when it is made); the front-ends and tests call
// it before the firmware runs.
void installGraphics();

// What the display shows: the image the LTDC scanned out during a frame, latched at the vertical
// sync that follows it.
class Panel : public Saveable
{
public:
    static constexpr unsigned WIDTH = chip::kPanelWidth;
    static constexpr unsigned HEIGHT = chip::kPanelHeight;

    // WIDTH x HEIGHT pixels, row-major from the top left, 3 bytes each in the order red, green, blue.
    // Made from bgr() when first asked for after a new image (most images are never looked at).
    const uint8_t* rgb() const;
    // The same pixels as the LTDC scanned them, in the frame buffer's byte order: blue, green, red.
    const uint8_t* bgr() const;
    // One pixel as 0xRRGGBB.
    uint32_t pixel(unsigned x, unsigned y) const;
    // Number of images latched so far; a new value means a new image (0: nothing shown yet, the
    // image is black).
    uint64_t generation() const { return generation_; }

    // Model side: the LTDC hands over a complete frame (WIDTH x HEIGHT x 3 bytes, blue, green, red)
    // and gets the previous image's storage back in exchange, so no frame is copied. rows[y], when
    // not null, is where row y's bytes still lie in memory instead (the LTDC watches that memory
    // and calls keepRows before it changes); rows gets the previous image's back too.
    void latch(std::vector<uint8_t>& bgr, std::vector<const uint8_t*>& rows);
    // Copies the rows that still lie in memory overlapping [begin, end) into the image (that memory
    // is about to change). Allocates nothing: it may run inside a signal handler.
    void keepRows(const uint8_t* begin, const uint8_t* end) const;
    // The memory the rows that still lie in memory span; false when there are none.
    bool referencedRows(const uint8_t*& begin, const uint8_t*& end) const;

    // Black, nothing shown yet.
    void reset();
    void save(StateWriter& w) const override;
    void restore(StateReader& r) override;

private:
    static constexpr size_t kRowBytes = size_t{WIDTH} * chip::kPanelBytesPerPixel;
    // Copied in by the const accessors: the image is the same before and after.
    mutable std::vector<uint8_t> image_ = std::vector<uint8_t>(WIDTH * HEIGHT * chip::kPanelBytesPerPixel, 0);
    mutable std::vector<const uint8_t*> rows_ = std::vector<const uint8_t*>(HEIGHT, nullptr);
    uint64_t generation_ = 0;
    mutable std::vector<uint8_t> rgb_; // image_ in red, green, blue order while rgbValid_
    mutable bool rgbValid_ = false;
};
// The current machine's panel.
Panel& panel();

// Counters for tests and the front-ends.
struct LtdcStats
{
    uint64_t frames;         // frames begun (vertical syncs) since reset
    uint64_t lineInterrupts; // line-interrupt flags raised
    uint64_t underruns;      // FIFO underruns (fault knob "ltdc-underrun")
    uint64_t transferErrors; // layer fetches the bus could not serve
};
LtdcStats ltdcStats();

struct Dma2dStats
{
    uint64_t started;        // transfers accepted by a START
    uint64_t completed;      // transfer-complete flags raised
    uint64_t transferErrors; // transfer-error flags raised (bus error or fault knob "dma2d-error=N")
    uint64_t configErrors;   // configuration-error flags raised
    uint64_t pixels;         // pixels written by completed transfers
};
Dma2dStats dma2dStats();

// The graphics of one board: its LTDC, its DMA2D and the panel the LTDC feeds. Every machine has
// its own (graphics()), made and installed with it and made again by its reset. An instance serves
// the register bus once installed; one that is not can be driven through its models' bus
// interfaces (ltdc(), dma2d()), as tests do with a second instance. The clock tree and SDRAM state
// the models consult are those of the current machine's board, which is the instance's own board
// whenever its machine runs.
class Graphics : public Saveable
{
public:
    Graphics();
    ~Graphics() override;
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    // Attaches the LTDC and DMA2D to the register bus at their addresses. Idempotent.
    void install();
    // Both models and the panel back to power-on: the LTDC stopped, no transfer, counters at 0.
    void reset();

    Panel& panel();
    LtdcStats ltdcStats() const;
    Dma2dStats dma2dStats() const;
    Peripheral& ltdc();
    Peripheral& dma2d();

    // The LTDC, the DMA2D and the panel, one section each.
    void save(StateWriter& w) const override;
    void restore(StateReader& r) override;
    // Queues the events a restored instance had pending (a line of the LTDC, a DMA2D transfer).
    void resumeEvents();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
// The current machine's instance: the one the free functions above and the firmware's register
// accesses reach.
Graphics& graphics();
} // namespace vboard
