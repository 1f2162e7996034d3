// A first-fit allocator over one fixed region. Free blocks form a list sorted by address; an
// allocation takes the first block that is large enough and splits off the rest when that is
// worth a block; a release puts the block back and merges it with free neighbours on both sides.
// Block headers hold 32-bit offsets, so the layout (and thus exhaustion) is the same on both
// substrates. Not thread-safe: the kernel calls it inside a critical section.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace twkernel
{
class FirstFitHeap
{
public:
    static constexpr size_t kAlignment = 8;
    static constexpr size_t kHeaderSize = 8;

    // Takes over [region, region + size); region must be 8-byte aligned.
    void init(uint8_t* region, size_t size);
    bool initialised() const { return base_ != nullptr; }

    // Null for size 0, for sizes that cannot be served, and when no free block is large enough.
    void* allocate(size_t size);
    // Releases a block returned by allocate (null is ignored). Returns false, changing nothing,
    // for a pointer that is not an allocated block of this heap (e.g. a second release).
    bool release(void* p);

    size_t freeBytes() const { return free_; }
    size_t minimumEverFreeBytes() const { return minimumEverFree_; }
    // Number of free blocks (for tests of coalescing).
    size_t freeBlockCount() const;

private:
    struct Header
    {
        uint32_t next; // offset of the next free block (free blocks only); end_ terminates
        uint32_t size; // whole block including this header; top bit set while allocated
    };
    static constexpr uint32_t kAllocated = 0x80000000u;

    Header* at(uint32_t offset) const { return reinterpret_cast<Header*>(base_ + offset); }
    uint32_t offsetOf(const Header* h) const
    {
        return static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(h) - base_);
    }

    uint8_t* base_ = nullptr;
    uint32_t end_ = 0;   // offset one past the region: the list terminator
    uint32_t first_ = 0; // offset of the first free block, or end_
    size_t free_ = 0;
    size_t minimumEverFree_ = 0;
};
} // namespace twkernel
