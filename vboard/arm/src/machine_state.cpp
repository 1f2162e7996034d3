// The emulated CPU's memories in a snapshot (its registers are Machine::save's).
#include <cstring>

#include "vboard/arm/elf.hpp"
#include "vboard/arm/machine.hpp"
#include "vboard/arm/snapshot.hpp"
#include "vboard/chip.hpp"

namespace vboard::arm
{
namespace
{
// Unit in which captures share and compare memory. Each saved range must be a whole number of
// these, since the page loops read a full page at every step.
constexpr uint32_t kPageSize = 4096;

// Throws instead of returning null, so callers use the pointer unchecked.
uint8_t* range(Machine& m, const SavedRange& r)
{
    uint8_t* p = m.hostPointer(r.base, r.size);
    if (p == nullptr)
    {
        throw StateError("a memory of the board is not mapped");
    }
    return p;
}
} // namespace

// The order is part of the snapshot format and also fixes which page index stands for which
// address. Flash is left out because it does not change while the image runs.
const std::vector<SavedRange>& savedRanges()
{
    static const std::vector<SavedRange> r = {
        {kSram.base, kSram.size}, {kCcm.base, kCcm.size}, {chip::kSdram.base, chip::kSdram.size}};
    return r;
}

void MemoryState::save(StateWriter& w) const
{
    w.beginSection("memory", 1);
    for (const SavedRange& s : savedRanges())
    {
        w.u32(s.base);
        w.bytes(range(m_, s), s.size);
    }
    w.endSection();
}

void MemoryState::restore(StateReader& r)
{
    r.beginSection("memory", 1, 1);
    for (const SavedRange& s : savedRanges())
    {
        if (r.u32() != s.base)
        {
            r.fail("the memories are not SRAM, CCM and SDRAM in this order");
        }
        // Goes through writeMemory rather than straight to host memory, so that code translated
        // from the old SRAM bytes is dropped.
        std::vector<uint8_t> bytes(s.size);
        r.bytes(bytes.data(), s.size);
        m_.writeMemory(s.base, bytes.data(), s.size);
    }
    r.endSection();
}

void MemoryPages::capture(Machine& m, const MemoryPages* previous)
{
    pages_.clear();
    ownBytes_ = 0;
    size_t index = 0;
    for (const SavedRange& s : savedRanges())
    {
        const uint8_t* base = range(m, s);
        for (uint32_t o = 0; o < s.size; o += kPageSize, ++index)
        {
            const uint8_t* p = base + o;
            // An unchanged page is shared with the previous capture and adds nothing to ownBytes_;
            // one changed byte costs a whole 4096.
            if (previous != nullptr && index < previous->pages_.size() &&
                std::memcmp(previous->pages_[index]->data(), p, kPageSize) == 0)
            {
                pages_.push_back(previous->pages_[index]);
                continue;
            }
            pages_.push_back(std::make_shared<const std::vector<uint8_t>>(p, p + kPageSize));
            ownBytes_ += kPageSize;
        }
    }
}

// Needs an earlier capture, which fills every index used here.
void MemoryPages::restore(Machine& m) const
{
    size_t index = 0;
    for (const SavedRange& s : savedRanges())
    {
        uint8_t* base = range(m, s);
        for (uint32_t o = 0; o < s.size; o += kPageSize, ++index)
        {
            // Skipping equal pages also keeps the translations of code in them.
            if (std::memcmp(base + o, pages_[index]->data(), kPageSize) != 0)
            {
                m.writeMemory(s.base + o, pages_[index]->data(), kPageSize);
            }
        }
    }
}
} // namespace vboard::arm
