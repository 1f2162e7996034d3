// Snapshots of the emulated board. A Snapshotter saves and restores everything of the board but its
// memories; the memories (SRAM, CCM, SDRAM) are saved apart, because checkpoints keep them as pages
// shared with the checkpoint before (a frame changes a few hundred KiB of the 16 MiB SDRAM), while a
// state file holds them as sections like the rest. Flash is not saved: it is the image, identified by
// its hash in the file's header. Host code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vboard/state.hpp"

namespace vboard::arm
{
class Machine;

struct Snapshotter
{
    virtual ~Snapshotter() = default;
    virtual void save(StateWriter& w) = 0;
    virtual void restore(StateReader& r) = 0;
};

// The board as a list of parts, each writing its own sections, restored in the order they were
// added. The emulator adds the CPU and the run's own position; every model and the virtual core
// join here with their Saveable.
class BoardSnapshot : public Snapshotter
{
public:
    void add(Saveable* part) { parts_.push_back(part); }
    void save(StateWriter& w) override
    {
        for (Saveable* p : parts_)
        {
            p->save(w);
        }
    }
    void restore(StateReader& r) override
    {
        for (Saveable* p : parts_)
        {
            p->restore(r);
        }
    }

private:
    std::vector<Saveable*> parts_;
};

// SRAM, CCM and SDRAM as they are in a state file: one section, each memory whole.
class MemoryState : public Saveable
{
public:
    explicit MemoryState(Machine& m) : m_(m) {}
    void save(StateWriter& w) const override;
    void restore(StateReader& r) override;

private:
    Machine& m_;
};

// The memories of a checkpoint: 4 KiB pages, each shared with the checkpoint before when it did not
// change. bytes() is what this checkpoint holds on its own.
class MemoryPages
{
public:
    // Captures the machine's memories; pages equal to those of previous (may be null) are shared.
    void capture(Machine& m, const MemoryPages* previous);
    // Puts them back (only the pages that differ from what the machine holds are copied).
    void restore(Machine& m) const;
    size_t bytes() const { return ownBytes_; }

private:
    using Page = std::shared_ptr<const std::vector<uint8_t>>;
    std::vector<Page> pages_;
    size_t ownBytes_ = 0;
};

// The memory ranges a snapshot holds, in their order.
struct SavedRange
{
    uint32_t base;
    uint32_t size;
};
const std::vector<SavedRange>& savedRanges();
} // namespace vboard::arm
