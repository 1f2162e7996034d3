// The kernel's first-fit heap on a private region.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "first_fit_heap.hpp"

using twkernel::FirstFitHeap;

namespace
{
// GoogleTest builds a new fixture for each test, so SetUp starts every one with an empty heap.
class Heap : public ::testing::Test
{
protected:
    static constexpr size_t kSize = 1024;
    void SetUp() override { heap.init(region, kSize); }
    size_t offsetOf(const void* p) const { return static_cast<const uint8_t*>(p) - region; }

    // Aligned to 8 so that offsets in multiples of 8 give payload addresses that pass the
    // alignment test below.
    alignas(8) uint8_t region[kSize];
    FirstFitHeap heap;
};

TEST_F(Heap, TakesTheFirstFreeBlockThatFits)
{
    void* a = heap.allocate(100);
    void* b = heap.allocate(100);
    void* c = heap.allocate(100);
    ASSERT_TRUE(a && b && c);
    EXPECT_LT(offsetOf(a), offsetOf(b));
    EXPECT_LT(offsetOf(b), offsetOf(c));
    ASSERT_TRUE(heap.release(a));
    // Small enough for the hole a left: goes there, not after c.
    void* d = heap.allocate(40);
    EXPECT_EQ(d, a);
    // Too big for what is left of the hole: goes after c.
    void* e = heap.allocate(100);
    EXPECT_GT(offsetOf(e), offsetOf(c));
}

TEST_F(Heap, BlocksAreAlignedAndDoNotOverlap)
{
    std::array<uint8_t*, 8> blocks{};
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        // The sizes run 1, 14, 27 up to 92, so all but 40 need rounding up to keep the next block
        // aligned.
        blocks[i] = static_cast<uint8_t*>(heap.allocate(1 + i * 13));
        ASSERT_NE(blocks[i], nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[i]) % 8, 0u);
        std::fill(blocks[i], blocks[i] + 1 + i * 13, static_cast<uint8_t>(i));
    }
    // Checked only once all blocks are filled, so a later fill that ran into an earlier block
    // shows up.
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        EXPECT_TRUE(std::all_of(blocks[i], blocks[i] + 1 + i * 13, [i](uint8_t v) { return v == i; }));
    }
}

class HeapReleaseOrder : public Heap, public ::testing::WithParamInterface<std::array<int, 3>>
{
};

TEST_P(HeapReleaseOrder, FreeNeighboursCoalesceWhateverTheOrder)
{
    void* blocks[3] = {heap.allocate(200), heap.allocate(200), heap.allocate(200)};
    ASSERT_EQ(heap.freeBlockCount(), 1u); // the tail
    for (int i : GetParam())
    {
        ASSERT_TRUE(heap.release(blocks[i]));
    }
    EXPECT_EQ(heap.freeBlockCount(), 1u);
    EXPECT_EQ(heap.freeBytes(), kSize);
    // The whole region is one block again.
    EXPECT_NE(heap.allocate(kSize - FirstFitHeap::kHeaderSize), nullptr);
}

// In 1, 0, 2 the middle block is freed first and gains a neighbour on each side in turn; in 0, 2,
// 1 it comes last and must join the free blocks on both sides at once.
INSTANTIATE_TEST_SUITE_P(Orders, HeapReleaseOrder,
                         ::testing::Values(std::array<int, 3>{0, 1, 2}, std::array<int, 3>{2, 1, 0},
                                           std::array<int, 3>{1, 0, 2}, std::array<int, 3>{0, 2, 1}));

TEST_F(Heap, ANonAdjacentReleaseStaysASeparateBlock)
{
    void* a = heap.allocate(100);
    void* b = heap.allocate(100);
    void* c = heap.allocate(100);
    (void)b;
    ASSERT_TRUE(heap.release(a));
    ASSERT_TRUE(heap.release(c)); // merges with the tail, not with a
    EXPECT_EQ(heap.freeBlockCount(), 2u);
}

TEST_F(Heap, ExhaustionReturnsNullAndReleasingRecovers)
{
    // The region cannot hold kSize bytes and a header as well.
    EXPECT_EQ(heap.allocate(kSize), nullptr);
    std::vector<void*> taken;
    while (void* p = heap.allocate(64))
    {
        taken.push_back(p);
    }
    // With an 8-byte header each block takes 72 bytes: 1024 / 72 gives 14 blocks, 1008 bytes, and
    // 16 left over.
    EXPECT_EQ(taken.size(), kSize / (64 + FirstFitHeap::kHeaderSize));
    EXPECT_EQ(heap.allocate(9), nullptr); // the 16 bytes left over hold no 9-byte block
    EXPECT_LT(heap.minimumEverFreeBytes(), 64 + FirstFitHeap::kHeaderSize);
    for (void* p : taken)
    {
        ASSERT_TRUE(heap.release(p));
    }
    EXPECT_EQ(heap.freeBytes(), kSize);
    // 512 bytes fit only if the released 72-byte blocks have merged again.
    EXPECT_NE(heap.allocate(kSize / 2), nullptr);
}

TEST_F(Heap, RefusesWhatIsNotAnAllocatedBlock)
{
    EXPECT_EQ(heap.allocate(0), nullptr);
    // Adding the header or rounding up would wrap this size to a small one, which must not then be
    // granted.
    EXPECT_EQ(heap.allocate(SIZE_MAX), nullptr);
    void* a = heap.allocate(32);
    ASSERT_TRUE(heap.release(a));
    // Taken after the valid release, so the comparison below shows that refused releases leave the
    // count alone.
    const size_t freeAfter = heap.freeBytes();
    EXPECT_FALSE(heap.release(a)) << "second release";
    int outside = 0;
    EXPECT_FALSE(heap.release(&outside));
    // Inside the region, but no payload can start at an offset that is not a multiple of 8.
    EXPECT_FALSE(heap.release(region + 3));
    EXPECT_EQ(heap.freeBytes(), freeAfter);
    // Releasing null counts as success, as free() accepts it.
    EXPECT_TRUE(heap.release(nullptr));
}
} // namespace
