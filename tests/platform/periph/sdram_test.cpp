// The FMC SDRAM controller set-up and the SDRAM power-up sequence against the FMC model.

#include "vboard/board.hpp"
#include "vboard/core.hpp"
#include "vboard/periph/fmc.hpp"
#include "vboard/rcc.hpp"

// After the models' headers: the device header defines LTDC, TIM4, ... as macros.
#include "board_setup.hpp"

using periph_test::BoardTest;

namespace
{
class SdramTest : public BoardTest
{
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(periph_test::bringUpTo(periph_test::Stage::Fmc));
    }

    void send(uint32_t mode, uint32_t refreshes = 1, uint32_t modeRegister = 0)
    {
        FMC_SDRAM_CommandTypeDef command = {mode, FMC_SDRAM_CMD_TARGET_BANK2, refreshes, modeRegister};
        EXPECT_EQ(HAL_SDRAM_SendCommand(&hsdram1, &command, 0xFFFF), HAL_OK);
    }
};

TEST_F(SdramTest, ControllerRegistersHoldTheBoardConfiguration)
{
    // Bank 2: 8 columns, 13 rows, 16 bits, 4 banks, CAS 3. Clock, burst and pipe live in SDCR1.
    EXPECT_EQ(FMC_Bank5_6->SDCR[1], 0x000001D8u);
    EXPECT_EQ(FMC_Bank5_6->SDCR[0] & (FMC_SDCR1_SDCLK | FMC_SDCR1_RBURST | FMC_SDCR1_RPIPE), 0x00002800u);
    // Timings minus one; the row cycle and precharge delays go to SDTR1.
    EXPECT_EQ(FMC_Bank5_6->SDTR[1], 0x01020361u);
    EXPECT_EQ(FMC_Bank5_6->SDTR[0], 0x0F1F4FFFu);
    EXPECT_EQ(vboard::board::fmc().sdclkHz(), 90000000u);
    EXPECT_FALSE(vboard::sdramReady());
}

TEST_F(SdramTest, PowerUpSequenceBringsTheSdramToNormalOperation)
{
    ASSERT_NO_FATAL_FAILURE(periph_test::sdramPowerUp());
    const vboard::Fmc& fmc = vboard::board::fmc();
    EXPECT_TRUE(fmc.clockEnabled());
    EXPECT_TRUE(fmc.precharged());
    EXPECT_EQ(fmc.autoRefreshes(), 4u);
    EXPECT_EQ(fmc.modeRegister(), 0x230u);
    EXPECT_EQ(fmc.refreshCount(), 1386u);
    EXPECT_EQ(fmc.refreshIntervalNs(), 15622u); // (1386 + 20) / 90 MHz
    EXPECT_EQ(FMC_Bank5_6->SDSR & FMC_SDSR_BUSY, 0u);
    EXPECT_TRUE(vboard::sdramReady());
    EXPECT_EQ(hsdram1.State, HAL_SDRAM_STATE_READY);
    // The board's refresh count is too slow for 8192 rows (an expected finding about this firmware).
    const auto diags = newDiagnostics();
    ASSERT_EQ(diags.size(), 1u) << diags.front();
    EXPECT_NE(diags.front().find("refresh count 1386 refreshes the 8192 rows in 127975 us"),
              std::string::npos)
        << diags.front();
}

struct Misorder
{
    const char* name;
    bool clockEnable, wait, precharge;
    uint32_t autoRefreshes;
    uint32_t modeRegister;
    const char* diagnostic;
};

class SdramMisorderTest : public SdramTest, public ::testing::WithParamInterface<Misorder>
{
};

TEST_P(SdramMisorderTest, IsReported)
{
    const Misorder& m = GetParam();
    if (m.clockEnable)
    {
        send(FMC_SDRAM_CMD_CLK_ENABLE);
    }
    if (m.wait)
    {
        HAL_Delay(1);
    }
    if (m.precharge)
    {
        send(FMC_SDRAM_CMD_PALL);
    }
    if (m.autoRefreshes > 0)
    {
        send(FMC_SDRAM_CMD_AUTOREFRESH_MODE, m.autoRefreshes);
    }
    send(FMC_SDRAM_CMD_LOAD_MODE, 1, m.modeRegister);
    const auto diags = newDiagnostics();
    ASSERT_FALSE(diags.empty());
    EXPECT_NE(diags.front().find(m.diagnostic), std::string::npos) << diags.front();
}

INSTANTIATE_TEST_SUITE_P(
    Board, SdramMisorderTest,
    ::testing::Values(
        Misorder{"NoClockEnable", false, true, true, 4, 0x230, "precharge-all before the clock enable"},
        Misorder{"NoPowerUpWait", true, false, true, 4, 0x230, "needs 100 us"},
        Misorder{"OneAutoRefresh", true, true, true, 1, 0x230, "the SDRAM needs 2"},
        Misorder{"CasMismatch", true, true, true, 4, 0x220, "CAS latency 2 differs from SDCR2's 3"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every one of the 2^13 rows must be refreshed within 64 ms: at 90 MHz one request every
// 7812.5 ns, that is a count of at most 703 - 20 = 683.
struct RefreshCase
{
    uint32_t count;
    bool tooSlow;
};

TEST_F(SdramTest, RefreshCountTooSlowForTheRowsIsReported)
{
    const RefreshCase cases[] = {{683, false}, {684, true}, {1386, true}, {500, false}};
    for (const RefreshCase& c : cases)
    {
        SCOPED_TRACE(c.count);
        const size_t before = newDiagnostics().size();
        EXPECT_EQ(HAL_SDRAM_ProgramRefreshRate(&hsdram1, c.count), HAL_OK);
        const auto diags = newDiagnostics();
        ASSERT_EQ(diags.size() - before, c.tooSlow ? 1u : 0u);
        if (c.tooSlow)
        {
            EXPECT_NE(diags.back().find("at most 683"), std::string::npos) << diags.back();
        }
    }
}

TEST_F(SdramTest, NotReadyWithoutARefreshCount)
{
    send(FMC_SDRAM_CMD_CLK_ENABLE);
    HAL_Delay(1);
    send(FMC_SDRAM_CMD_PALL);
    send(FMC_SDRAM_CMD_AUTOREFRESH_MODE, 4);
    send(FMC_SDRAM_CMD_LOAD_MODE, 1, 0x230);
    EXPECT_FALSE(vboard::sdramReady());
    EXPECT_EQ(HAL_SDRAM_ProgramRefreshRate(&hsdram1, 1386), HAL_OK);
    EXPECT_TRUE(vboard::sdramReady());
}
} // namespace
