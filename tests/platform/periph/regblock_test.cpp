// Declared registers: each access kind against the block directly, narrow stores by byte lane, and
// the GPIO set/reset register reached with a halfword store as a Cortex-M4 makes it.

#include <gtest/gtest.h>

#include <vector>

#include "vboard/board.hpp"
#include "vboard/periph/gpio.hpp"
#include "vboard/regblock.hpp"

// After the models' headers: the device header defines LTDC, TIM4, ... as macros.
#include "board_setup.hpp"

namespace
{
using vboard::Access;

// One register of each kind at offset 0 of a small block, reset value 0x00FF00FF, the low 16 bits
// writable; what a read returns after an access.
struct AccessCase
{
    const char* name;
    Access access;
    uint32_t offset; // byte offset of the access within the register
    unsigned size;
    uint32_t value;
    uint32_t readAfter;  // the word read after the access (a clear-on-read register: the first read)
    uint32_t secondRead; // the word read after that
    uint32_t hookWord;   // the word the write hook saw (0xDEADBEEF: no write reached it)
};

class AccessKinds : public ::testing::TestWithParam<AccessCase>
{
};

TEST_P(AccessKinds, ActAsDeclared)
{
    const AccessCase& c = GetParam();
    vboard::RegisterBlock block(0x10, {{0x0, "REG", 0x00FF00FFu, 0x0000FFFFu, c.access}});
    uint32_t hookWord = 0xDEADBEEFu;
    block.onWrite(0x0, [&hookWord](uint32_t, uint32_t word) { hookWord = word; });
    uint32_t stored = 0;
    if (c.size != 0)
    {
        block.busWrite(c.offset, c.size, c.value, stored);
    }
    EXPECT_EQ(block.busRead(0, 4, stored), c.readAfter);
    EXPECT_EQ(block.busRead(0, 4, stored), c.secondRead);
    EXPECT_EQ(hookWord, c.hookWord);
}

INSTANTIATE_TEST_SUITE_P(
    RegisterBlock, AccessKinds,
    ::testing::Values(
        // Writable bits take the value; the others keep their reset value.
        AccessCase{"ReadWriteWord", Access::ReadWrite, 0, 4, 0x12345678u, 0x00FF5678u, 0x00FF5678u,
                   0x12345678u},
        // A byte store changes its lane only; the hook sees the whole word as it now stands.
        AccessCase{"ReadWriteByte", Access::ReadWrite, 1, 1, 0xA5u, 0x00FFA5FFu, 0x00FFA5FFu, 0x00FFA5FFu},
        AccessCase{"ReadOnly", Access::ReadOnly, 0, 4, 0u, 0x00FF00FFu, 0x00FF00FFu, 0u},
        // Ones clear writable bits; the upper (not writable) bits stay.
        AccessCase{"WriteOneToClear", Access::WriteOneToClear, 0, 4, 0xFFFF000Fu, 0x00FF00F0u, 0x00FF00F0u,
                   0xFFFF000Fu},
        // A byte store to lane 1 leaves lane 0's bits alone (they are not written as ones).
        AccessCase{"WriteOneToClearByte", Access::WriteOneToClear, 1, 1, 0xFFu, 0x00FF00FFu, 0x00FF00FFu,
                   0x0000FF00u},
        // Zeros clear; a byte store fills the other lanes with ones so that they keep their bits.
        AccessCase{"WriteZeroToClear", Access::WriteZeroToClear, 0, 4, 0xFFFFFFF0u, 0x00FF00F0u, 0x00FF00F0u,
                   0xFFFFFFF0u},
        AccessCase{"WriteZeroToClearByte", Access::WriteZeroToClear, 0, 1, 0x0Fu, 0x00FF000Fu, 0x00FF000Fu,
                   0xFFFFFF0Fu},
        // The first read returns the flags and clears the clearable ones.
        AccessCase{"ClearOnRead", Access::ClearOnRead, 0, 0, 0u, 0x00FF00FFu, 0x00FF0000u, 0xDEADBEEFu},
        // Reads return 0 whatever was written; the hook acts on the written lanes only.
        AccessCase{"WriteOnly", Access::WriteOnly, 2, 2, 0xFFFFu, 0u, 0u, 0xFFFF0000u}),
    [](const ::testing::TestParamInfo<AccessCase>& info) { return std::string(info.param.name); });

TEST(RegisterBlock, ReadsOfDeclaredAndUndeclaredOffsetsAndNamesAndResets)
{
    vboard::RegisterBlock block(0x20, {{0x0, "CR", 0x1u, 0xFFu, Access::ReadWrite},
                                       {0x8, "TABLE", 0x0u, 0xFFFFFFFFu, Access::ReadWrite, 3}});
    uint32_t stored = 0;
    block.busWrite(0xC, 4, 0xCAFEF00Du, stored);
    block.busWrite(0x4, 4, 0xFFFFFFFFu, stored); // nothing declared there
    EXPECT_EQ(block.busRead(0xC, 4, stored), 0xCAFEF00Du);
    EXPECT_EQ(block.busRead(0xE, 2, stored), 0xCAFEu);
    EXPECT_EQ(block.busRead(0xD, 1, stored), 0xF0u);
    EXPECT_EQ(block.busRead(0x4, 4, stored), 0u);
    EXPECT_STREQ(block.registerName(0x10), "TABLE");
    EXPECT_EQ(block.registerName(0x4), nullptr);
    block.resetRegisters();
    EXPECT_EQ(block.busRead(0x0, 4, stored), 0x1u);
    EXPECT_EQ(block.busRead(0xC, 4, stored), 0u);
}

class GpioBusTest : public periph_test::BoardTest
{
};

// A halfword store to BSRR's upper half resets those pins and nothing else: the pins set by an
// earlier word store stay as they are, and none is set again.
TEST_F(GpioBusTest, HalfwordStoreToTheResetHalfOfBsrrResetsOnlyThosePins)
{
    __HAL_RCC_GPIOD_CLK_ENABLE();
    vboard::GpioPort& d = vboard::board::gpio('D');
    uint32_t* cell = vboard::mirrorWord(d.base() + 0x18);
    ASSERT_NE(cell, nullptr);
    d.busWrite(0x14, 4, 0x0000u, *vboard::mirrorWord(d.base() + 0x14)); // ODR: all low
    d.busWrite(0x18, 4, 0x000000F0u, *cell);                            // set pins 4..7
    EXPECT_EQ(d.odr(), 0x00F0u);
    EXPECT_EQ(*cell, 0u) << "the mirror holds what a read of BSRR returns";
    d.busWrite(0x14, 4, 0x0F00u, *vboard::mirrorWord(d.base() + 0x14)); // ODR: pins 8..11 only
    d.busWrite(0x1A, 2, 0x0300u, *cell);                                // reset pins 8 and 9
    EXPECT_EQ(d.odr(), 0x0C00u);
    d.busWrite(0x18, 1, 0x01u, *cell); // byte store: set pin 0
    EXPECT_EQ(d.odr(), 0x0C01u);
    d.busWrite(0x1B, 1, 0x04u, *cell); // byte store to the top lane: reset pin 10
    EXPECT_EQ(d.odr(), 0x0801u);
    EXPECT_EQ(d.busRead(0x18, 4, *cell), 0u);
    EXPECT_EQ(d.busRead(0x14, 2, *cell), 0x0801u);
}
} // namespace
