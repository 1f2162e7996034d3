// The graphics models as graphics.cpp owns them: what a Graphics instance needs of its LTDC and its
// DMA2D. The implementations live in their own units.
#pragma once

#include <memory>

#include "vboard/graphics.hpp"
#include "vboard/regblock.hpp"
#include "vboard/state.hpp"

namespace vboard
{
class LtdcModel : public RegisterBlock, public EventTarget, public Saveable
{
public:
    // The LTDC scans out into panel.
    static std::unique_ptr<LtdcModel> create(Panel& panel);
    virtual void install() = 0;
    // Power-on state (not part of a run: the board powers up once).
    virtual void resetModel() = 0;
    virtual LtdcStats stats() const = 0;
    // The LTDC's share of the SDRAM bus: average bytes per second its scan-out fetches (0 while stopped).
    virtual uint64_t sdramFetchBytesPerSecond() const = 0;
    // Queues the line event a restored LTDC had pending.
    virtual void resumeEvents() = 0;

protected:
    using RegisterBlock::RegisterBlock;
};

class Dma2dModel : public RegisterBlock, public EventTarget, public Saveable
{
public:
    // The DMA2D shares the SDRAM with ltdc's scan-out.
    static std::unique_ptr<Dma2dModel> create(const LtdcModel& ltdc);
    virtual void install() = 0;
    // Power-on state (not part of a run: the board powers up once).
    virtual void resetModel() = 0;
    virtual Dma2dStats stats() const = 0;
    // Queues the line (or the end) of the transfer a restored DMA2D had running.
    virtual void resumeEvents() = 0;

protected:
    using RegisterBlock::RegisterBlock;
};
} // namespace vboard
