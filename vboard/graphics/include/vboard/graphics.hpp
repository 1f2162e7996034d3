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
#include <vector>

namespace vboard
{
// Attaches the LTDC and DMA2D models to the register bus. Idempotent; the front-ends and tests call
// it before the firmware runs.
void installGraphics();

// What the display shows: the image the LTDC scanned out during a frame, latched at the vertical
// sync that follows it.
class Panel
{
public:
    static constexpr unsigned WIDTH = 800;
    static constexpr unsigned HEIGHT = 480;

    // WIDTH x HEIGHT pixels, row-major from the top left, 3 bytes each in the order red, green, blue.
    const uint8_t* rgb() const { return image_.data(); }
    // One pixel as 0xRRGGBB.
    uint32_t pixel(unsigned x, unsigned y) const;
    // Number of images latched so far; a new value means a new image (0: nothing shown yet, the
    // image is black).
    uint64_t generation() const { return generation_; }

    // Model side: the LTDC hands over a complete frame (WIDTH x HEIGHT x 3 bytes) and gets the
    // previous image's storage back in exchange, so no frame is copied.
    void latch(std::vector<uint8_t>& rgb);

private:
    std::vector<uint8_t> image_ = std::vector<uint8_t>(WIDTH * HEIGHT * 3, 0);
    uint64_t generation_ = 0;
};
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
} // namespace vboard
