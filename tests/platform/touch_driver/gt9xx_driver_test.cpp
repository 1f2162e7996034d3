// The touch driver as the firmware runs it: reset with address selection, identification,
// configuration upload, then polls while a finger comes and goes, against the chip model.

#include <vector>

#include "vboard/board.hpp"
#include "vboard/core.hpp"
#include "vboard/periph/gt9xx.hpp"
#include "vboard/periph/i2c.hpp"

// After the models' headers: the device header defines LTDC, TIM4, ... as macros.
#include "board_setup.hpp"
#include "gt9xx.h"

using periph_test::BoardTest;
using vboard::board::TouchChip;

namespace
{
constexpr int kChecksumIndex = 184;
constexpr int kRefreshIndex = 185;

class Gt9xxDriverTest : public BoardTest
{
protected:
    void bringUp(TouchChip chip)
    {
        vboard::board::selectTouchChip(chip);
        ASSERT_EQ(HAL_Init(), HAL_OK);
        ASSERT_NO_FATAL_FAILURE(periph_test::systemClockConfig());
        ASSERT_NO_FATAL_FAILURE(periph_test::i2c2Init());
        __HAL_RCC_GPIOD_CLK_ENABLE();
        // The driver's globals as after reset: each test is a fresh start-up.
        touchIC = GT9157;
        pre_x = -1;
        pre_y = -1;
    }

    struct Sample
    {
        int8_t touched;
        int16_t x;
        int16_t y;
    };

    // One touch sample, taken after the given virtual time has passed (the frame loop's cadence).
    static Sample pollAfterMs(uint64_t ms)
    {
        periph_test::runForUs(ms * 1000);
        Sample s{};
        s.touched = GT9xx_GetOnePiont(&s.x, &s.y);
        return s;
    }
};

struct ChipCase
{
    TouchChip chip;
    TOUCH_IC detected;
    const uint8_t* block;
    uint8_t checksum;
};

TEST_F(Gt9xxDriverTest, ConfiguresEachChipWithItsBlockChecksumAndRefreshFlag)
{
    const ChipCase cases[] = {
        {TouchChip::GT9157, GT9157, CTP_CFG_GT9157, 0x48},
        {TouchChip::GT911, GT911, CTP_CFG_GT911, 0x84},
    };
    for (const ChipCase& c : cases)
    {
        SCOPED_TRACE(c.detected == GT911 ? "GT911" : "GT9157");
        periph_test::powerOn();
        const size_t diagnosticsBefore = vboard::diagCount();
        ASSERT_NO_FATAL_FAILURE(bringUp(c.chip));

        EXPECT_EQ(GTP_Init_Panel(), 0);
        EXPECT_EQ(touchIC, c.detected);

        const std::vector<uint8_t> accepted = vboard::board::lastTouchConfig();
        ASSERT_EQ(accepted.size(), static_cast<size_t>(GTP_CONFIG_MIN_LENGTH));
        EXPECT_EQ(accepted[kChecksumIndex], c.checksum);
        EXPECT_EQ(accepted[kRefreshIndex], 1);
        EXPECT_EQ(std::vector<uint8_t>(accepted.begin(), accepted.begin() + kChecksumIndex),
                  std::vector<uint8_t>(c.block, c.block + kChecksumIndex));
        // The block is sent twice and the chip takes both.
        EXPECT_EQ(vboard::board::touch().configsAccepted(), 2u);
        EXPECT_EQ(vboard::board::touch().configsRejected(), 0u);
        EXPECT_EQ(vboard::diagCount(), diagnosticsBefore);
    }
}

TEST_F(Gt9xxDriverTest, FingerDownIsReportedInDisplayPixelsAndLiftOffEndsTheTouch)
{
    ASSERT_NO_FATAL_FAILURE(bringUp(TouchChip::GT9157));
    ASSERT_EQ(GTP_Init_Panel(), 0);

    Sample s = pollAfterMs(40);
    EXPECT_EQ(s.touched, 0);
    EXPECT_EQ(s.x, -1);
    EXPECT_EQ(s.y, -1);

    vboard::board::setFinger(400, 340);
    s = pollAfterMs(40);
    EXPECT_EQ(s.touched, 1);
    EXPECT_EQ(s.x, 400);
    EXPECT_EQ(s.y, 340);
    EXPECT_GE(vboard::board::touch().acknowledges(), 1u);
    // Acknowledged: the status register is clear until the next report.
    EXPECT_EQ(vboard::board::touch().reg(GTP_READ_COOR_ADDR), 0);

    vboard::board::setFinger(10, 470);
    s = pollAfterMs(40);
    EXPECT_EQ(s.touched, 1);
    EXPECT_EQ(s.x, 10);
    EXPECT_EQ(s.y, 470);

    // After lift-off the chip sends one last report with no points; within a few samples the
    // driver reports no touch, and then stays there.
    vboard::board::clearFinger();
    int polls = 0;
    do
    {
        s = pollAfterMs(40);
        ++polls;
    } while (s.touched == 1 && polls < 4);
    EXPECT_EQ(s.touched, 0);
    EXPECT_EQ(s.x, -1);
    EXPECT_EQ(s.y, -1);
    EXPECT_EQ(pollAfterMs(40).touched, 0);
}

TEST_F(Gt9xxDriverTest, WithoutAnAnsweringChipBringUpFailsAndPollsFindNoTouch)
{
    struct Case
    {
        const char* knob;
        TouchChip chip;
    };
    const Case cases[] = {{nullptr, TouchChip::None}, {"i2c-nack", TouchChip::GT9157}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.knob ? c.knob : "no chip");
        if (c.knob)
        {
            vboard::setFault(c.knob);
        }
        periph_test::powerOn();
        ASSERT_NO_FATAL_FAILURE(bringUp(c.chip));

        EXPECT_LT(GTP_Init_Panel(), 0);
        EXPECT_TRUE(vboard::board::lastTouchConfig().empty());
        vboard::board::setFinger(400, 340);
        const Sample s = pollAfterMs(40);
        EXPECT_EQ(s.touched, 0);
        EXPECT_EQ(s.x, -1);
        EXPECT_EQ(s.y, -1);
    }
}
// Another master on the bus, or bus errors, on every transfer: bring-up gives up within its retries
// and polls find no touch, in bounded time (each failed transfer ends at once, not after the
// 4096-tick time-out: 25 attempts of the presence test would otherwise hold start-up for 100 s).
TEST_F(Gt9xxDriverTest, ArbitrationLossOrBusErrorsOnEveryTransferDoNotHoldTheDriver)
{
    for (const bool arbitration : {true, false})
    {
        SCOPED_TRACE(arbitration ? "arbitration lost" : "bus error");
        periph_test::powerOn();
        ASSERT_NO_FATAL_FAILURE(bringUp(TouchChip::GT9157));
        vboard::I2cMaster& bus = vboard::board::i2c2();
        bus.faults.arbitrationAll = arbitration;
        bus.faults.busErrorAll = !arbitration;
        const uint64_t start = vboard::now();
        EXPECT_LT(GTP_Init_Panel(), 0);
        vboard::board::setFinger(400, 340);
        const Sample s = pollAfterMs(40);
        EXPECT_EQ(s.touched, 0);
        EXPECT_LT(periph_test::elapsedUs(start), 200000.0);
        bus.faults.arbitrationAll = bus.faults.busErrorAll = false;
    }
}
} // namespace
