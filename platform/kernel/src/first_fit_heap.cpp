/*
 * Manages one region by rewriting the headers stored inside it. Allocation unlinks a block from
 * the free list and marks it; release checks that mark, relinks the block by offset and joins it
 * to its neighbours. Both keep the free byte count, which includes headers, in step with the list.
 * Until init has run, allocate yields null and release refuses any non-null pointer.
 */
#include "first_fit_heap.hpp"

namespace twkernel
{
namespace
{
constexpr size_t kMinimumBlock = 2 * FirstFitHeap::kHeaderSize; // a split leaves at least this much
} // namespace

void FirstFitHeap::init(uint8_t* region, size_t size)
{
    size &= ~(kAlignment - 1);
    // The top bit of a block's size is the allocated mark, so the largest usable size is the last
    // multiple of 8 below it.
    if (size > 0x7FFFFFF8u)
    {
        size = 0x7FFFFFF8u;
    }
    base_ = region;
    end_ = static_cast<uint32_t>(size);
    if (size < kMinimumBlock)
    {
        first_ = end_;
        free_ = 0;
    }
    else
    {
        first_ = 0;
        at(0)->next = end_;
        at(0)->size = static_cast<uint32_t>(size);
        free_ = size;
    }
    minimumEverFree_ = free_;
}

void* FirstFitHeap::allocate(size_t size)
{
    if (size == 0 || base_ == nullptr || size > end_)
    {
        return nullptr;
    }
    // Header included, rounded up to 8: a request for 20 bytes needs 32.
    const uint32_t need = static_cast<uint32_t>((size + kHeaderSize + kAlignment - 1) & ~(kAlignment - 1));

    uint32_t* link = &first_;
    while (*link != end_ && at(*link)->size < need)
    {
        link = &at(*link)->next;
    }
    if (*link == end_)
    {
        return nullptr;
    }
    Header* block = at(*link);
    // A remainder of 8 stays with the allocation: needing 24 from a block of 32 takes all 32.
    if (block->size - need >= kMinimumBlock)
    {
        // Split: the tail stays free, in the same place of the address-ordered list.
        Header* rest = at(*link + need);
        rest->size = block->size - need;
        rest->next = block->next;
        *link = offsetOf(rest);
        block->size = need;
    }
    else
    {
        *link = block->next;
    }
    free_ -= block->size;
    if (free_ < minimumEverFree_)
    {
        minimumEverFree_ = free_;
    }
    block->size |= kAllocated;
    block->next = end_;
    return reinterpret_cast<uint8_t*>(block) + kHeaderSize;
}

bool FirstFitHeap::release(void* p)
{
    if (p == nullptr)
    {
        return true;
    }
    uint8_t* bytes = static_cast<uint8_t*>(p);
    if (base_ == nullptr || bytes < base_ + kHeaderSize || bytes >= base_ + end_ ||
        ((bytes - base_) & (kAlignment - 1)) != 0)
    {
        return false;
    }
    Header* block = reinterpret_cast<Header*>(bytes - kHeaderSize);
    const uint32_t offset = offsetOf(block);
    const uint32_t size = block->size & ~kAllocated;
    if ((block->size & kAllocated) == 0 || size < kHeaderSize + kAlignment || size > end_ - offset)
    {
        return false;
    }
    // The mark must go before the merges, which add sizes to offsets; it also makes a second
    // release fail.
    block->size = size;
    free_ += size;

    // Find the free neighbours: prevLink points at the link that will lead to this block.
    uint32_t* link = &first_;
    Header* previous = nullptr;
    while (*link != end_ && *link < offset)
    {
        previous = at(*link);
        link = &previous->next;
    }
    const uint32_t next = *link;
    block->next = next;
    *link = offset;

    if (next != end_ && offset + block->size == next)
    {
        block->size += at(next)->size;
        block->next = at(next)->next;
    }
    // Runs after the forward merge, so the previous block absorbs all three at once.
    if (previous != nullptr && offsetOf(previous) + previous->size == offset)
    {
        previous->size += block->size;
        previous->next = block->next;
    }
    return true;
}

size_t FirstFitHeap::freeBlockCount() const
{
    size_t n = 0;
    for (uint32_t o = first_; o != end_; o = at(o)->next)
    {
        ++n;
    }
    return n;
}
} // namespace twkernel
