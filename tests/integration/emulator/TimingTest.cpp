// The static part of the emulated core's cycle model: what a block of Thumb code costs with
// zero-wait memory, from real encodings (as the cross assembler writes them).
#include <gtest/gtest.h>

#include <vector>

#include "vboard/arm/timing.hpp"

namespace
{
using vboard::arm::timing::analyseBlock;
using vboard::arm::timing::BlockCost;

struct Case
{
    const char* name;
    std::vector<uint16_t> code; // halfwords in memory order
    uint32_t cycles;
    bool endsIndirect;
};

BlockCost analyse(const std::vector<uint16_t>& code)
{
    std::vector<uint8_t> bytes;
    for (uint16_t h : code)
    {
        bytes.push_back(static_cast<uint8_t>(h));
        bytes.push_back(static_cast<uint8_t>(h >> 8));
    }
    return analyseBlock(bytes.data(), 0x08000100u, static_cast<uint32_t>(bytes.size()));
}

class Block : public ::testing::TestWithParam<Case>
{
};

TEST_P(Block, CostsWhatTheCoreSpends)
{
    const Case& c = GetParam();
    const BlockCost b = analyse(c.code);
    EXPECT_EQ(b.cycles, c.cycles);
    EXPECT_EQ(b.endsIndirect, c.endsIndirect);
}

INSTANTIATE_TEST_SUITE_P(
    Thumb, Block,
    ::testing::Values(
        Case{"movs_adds_mul", {0x2001, 0x1889, 0x4348}, 3, false},            // 1 + 1 + 1
        Case{"two_independent_loads", {0x6808, 0x684A}, 3, false},            // ldr r0,[r1]; ldr r2,[r1,#4]
        Case{"load_using_the_load_before", {0x6808, 0x6802}, 5, false},       // ldr r0,[r1]; ldr r2,[r0]
        Case{"load_after_register_offset_store", {0x5088, 0x680B}, 4, false}, // str r0,[r1,r2]; ldr r3,[r1]
        Case{"store_then_load_pipeline", {0x6008, 0x684A}, 3, false},         // str r0,[r1]; ldr r2,[r1,#4]
        Case{"literal_load", {0x4801}, 2, false},                             // ldr r0,[pc,#4]
        Case{"push_five", {0xB5F0}, 6, false},                                // push {r4-r7,lr}
        Case{"pop_with_pc", {0xBD10}, 3, true},                               // pop {r4,pc}
        Case{"bx_lr", {0x4770}, 1, true},                                     // + P when taken
        Case{"branch", {0xE7FE}, 1, false},                                   // b.n: + P when taken
        Case{"udiv_before_its_quotient", {0xFBB1, 0xF0F2}, 2, false},         // udiv r0,r1,r2
        Case{"ldrd", {0xE9D2, 0x0100}, 3, false},                             // ldrd r0,r1,[r2]
        Case{"tbb", {0xE8DF, 0xF000}, 2, true},                               // tbb [pc,r0]: 2 + P
        Case{"ldr_pc_post_indexed", {0xF85D, 0xFB04}, 2, true},               // ldr.w pc,[sp],#4
        Case{"msr_primask", {0xF380, 0x8810}, 2, false},                      // msr primask,r0
        Case{"preload_hint", {0xF890, 0xF000}, 1, false},                     // pld [r0]
        Case{"it_block", {0xBF08, 0x2001}, 2, false},                         // it eq; moveq r0,#1
        Case{"vadd", {0xEE30, 0x0A81}, 1, false},                             // vadd.f32 s0,s1,s2
        Case{"vmla", {0xEE00, 0x0A81}, 3, false},                             // vmla.f32 s0,s1,s2
        Case{"vdiv", {0xEE80, 0x0A81}, 14, false},                            // vdiv.f32 s0,s1,s2
        Case{"vsqrt", {0xEEB1, 0x0AE0}, 14, false},                           // vsqrt.f32 s0,s1
        Case{"vldr", {0xED90, 0x0A00}, 2, false},                             // vldr s0,[r0]
        Case{"vpush_eight", {0xED2D, 0x8A08}, 9, false}),                     // vpush {s16-s23}
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Block, DividesArePricedByTheirQuotientWhenItSurvivesTheBlock)
{
    // udiv r0,r1,r2 then adds r3,r3,#1: r0 holds the quotient when the block has run.
    const BlockCost kept = analyse({0xFBB1, 0xF0F2, 0x1C5B});
    ASSERT_EQ(kept.divides, 1u);
    EXPECT_TRUE(kept.divide[0].readable);
    EXPECT_EQ(kept.divide[0].rd, 0u);
    // udiv r0,r1,r2 then movs r0,#1: the quotient is gone, the rule's middle figure is used.
    const BlockCost lost = analyse({0xFBB1, 0xF0F2, 0x2001});
    ASSERT_EQ(lost.divides, 1u);
    EXPECT_FALSE(lost.divide[0].readable);
    // The rule: 2 cycles, and one more for about each 3.2 bits of the quotient, up to 12.
    EXPECT_EQ(vboard::arm::timing::divideCycles(0), 2u);
    EXPECT_EQ(vboard::arm::timing::divideCycles(1000000u / 7u), 8u);
    EXPECT_EQ(vboard::arm::timing::divideCycles(0xFFFFFFFFu), 12u);
}

TEST(Flash, MissesCostTheWaitStatesAndTheCachesKeepTheirLines)
{
    vboard::arm::timing::FlashAccelerator art;
    art.configure(5u | (1u << 9) | (1u << 10));               // latency 5, both caches, no prefetch
    BlockCost b = analyse(std::vector<uint16_t>(16, 0xBF00)); // 16 NOPs: two 16-byte lines
    EXPECT_EQ(art.fetch(b, false), 10u);
    EXPECT_EQ(art.fetch(b, false), 0u) << "both lines are in the instruction cache";
    EXPECT_EQ(art.dataRead(0x08001000u), 5u);
    EXPECT_EQ(art.dataRead(0x0800100Cu), 0u) << "the same 128-bit line";
    for (uint32_t i = 1; i <= 8; ++i)
    {
        art.dataRead(0x08001000u + 16 * i); // eight other lines push the first one out
    }
    EXPECT_EQ(art.dataRead(0x08001000u), 5u);
    // Prefetch: the second line was read while the first's eight cycles ran.
    art.configure(5u | (1u << 8));
    EXPECT_EQ(art.fetch(b, false), 5u);
}
} // namespace
