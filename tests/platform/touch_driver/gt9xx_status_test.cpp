// The touch driver's reading of the coordinate status: only a ready report (bit 7) with at most
// the one point it supports is a touch. A report with more points than that (the chip's
// configuration allows five, and the count field goes to 15) or without the ready bit changes
// nothing, whether the driver was touched or not, and is still acknowledged. The reports come
// from a register file on I2C2 at the chip's address, so that any status can be put there.
#include <cstdint>
#include <map>

#include "vboard/board.hpp"
#include "vboard/periph/i2c.hpp"

// After the models' headers: the device header defines LTDC, TIM4, ... as macros.
#include "board_setup.hpp"
#include "gt9xx.h"

namespace
{
// 16-bit register addresses, high byte first, auto-incrementing; a write of 0 to the status
// register is an acknowledge.
class ReportRegisters : public vboard::I2cDevice
{
public:
    bool fitted = false;
    std::map<uint16_t, uint8_t> regs;
    unsigned acknowledges = 0;

    const char* deviceName() const override { return "report registers"; }
    bool respondsTo(uint8_t address7) const override { return fitted && address7 == (GTP_ADDRESS >> 1); }
    bool addressed(bool read) override
    {
        if (!read)
        {
            written_ = 0;
        }
        return true;
    }
    bool writeByte(uint8_t value) override
    {
        if (written_ < 2)
        {
            pointer_ = static_cast<uint16_t>(written_ == 0 ? value << 8 : (pointer_ & 0xFF00u) | value);
        }
        else
        {
            if (pointer_ == GTP_READ_COOR_ADDR && value == 0)
            {
                ++acknowledges;
            }
            regs[pointer_++] = value;
        }
        ++written_;
        return true;
    }
    uint8_t readByte() override { return regs[pointer_++]; }
    void stop() override {}

    // A report: the status, and the first point record at (x, y).
    void report(uint8_t status, int16_t x, int16_t y)
    {
        regs[GTP_READ_COOR_ADDR] = status;
        regs[GTP_READ_COOR_ADDR + 2] = static_cast<uint8_t>(x & 0xFF);
        regs[GTP_READ_COOR_ADDR + 3] = static_cast<uint8_t>(x >> 8);
        regs[GTP_READ_COOR_ADDR + 4] = static_cast<uint8_t>(y & 0xFF);
        regs[GTP_READ_COOR_ADDR + 5] = static_cast<uint8_t>(y >> 8);
    }

private:
    unsigned written_ = 0;
    uint16_t pointer_ = 0;
};

// On the bus for the whole executable (the bus keeps its devices), answering only in these tests.
ReportRegisters& registers()
{
    static ReportRegisters* r = []
    {
        auto* d = new ReportRegisters();
        vboard::board::i2c2().attachDevice(d);
        return d;
    }();
    return *r;
}

struct Sample
{
    int8_t touched;
    int16_t x;
    int16_t y;
};

class Gt9xxStatusTest : public periph_test::BoardTest
{
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        vboard::board::selectTouchChip(vboard::board::TouchChip::None);
        registers().regs.clear();
        registers().acknowledges = 0;
        registers().fitted = true;
        ASSERT_EQ(HAL_Init(), HAL_OK);
        ASSERT_NO_FATAL_FAILURE(periph_test::systemClockConfig());
        ASSERT_NO_FATAL_FAILURE(periph_test::i2c2Init());
        // The driver's touch state back to no touch: a poll of an empty status.
        pre_x = -1;
        pre_y = -1;
        ASSERT_EQ(poll().touched, 0);
    }
    void TearDown() override
    {
        registers().fitted = false;
        BoardTest::TearDown();
    }

    static Sample poll()
    {
        Sample s{};
        s.touched = GT9xx_GetOnePiont(&s.x, &s.y);
        return s;
    }
};

struct RejectedCase
{
    uint8_t status;
    const char* why;
};

// Counts above one, up to the field's 15, and ready bits clear with counts that would pass.
const RejectedCase kRejected[] = {
    {0x86, "six points, more than the configured five"},
    {0x82, "two points"},
    {0x85, "five points, the configured maximum"},
    {0x89, "nine points (the low three bits say one)"},
    {0x8F, "fifteen points"},
    {0x01, "one point, not ready"},
    {0x40, "bit 6 without bit 7"},
    {0x7F, "every bit but the ready bit"},
};

TEST_F(Gt9xxStatusTest, AReportWithTooManyPointsOrWithoutTheReadyBitIsNoTouch)
{
    for (const RejectedCase& c : kRejected)
    {
        SCOPED_TRACE(c.why);
        registers().report(c.status, 123, 234);
        const unsigned acknowledgesBefore = registers().acknowledges;
        const Sample s = poll();
        EXPECT_EQ(s.touched, 0);
        EXPECT_EQ(s.x, -1);
        EXPECT_EQ(s.y, -1);
        EXPECT_EQ(registers().acknowledges, acknowledgesBefore + 1) << "a non-zero status is acknowledged";
        // Back to no touch, should the report have been taken.
        registers().report(0x00, 0, 0);
        poll();
    }
}

TEST_F(Gt9xxStatusTest, DuringATouchSuchAReportKeepsThePositionOfTheLastGoodOne)
{
    for (const RejectedCase& c : kRejected)
    {
        SCOPED_TRACE(c.why);
        registers().report(0x81, 400, 340);
        Sample s = poll();
        ASSERT_EQ(s.touched, 1);
        ASSERT_EQ(s.x, 400);
        ASSERT_EQ(s.y, 340);

        registers().report(c.status, 17, 29);
        s = poll();
        EXPECT_EQ(s.touched, 1);
        EXPECT_EQ(s.x, 400);
        EXPECT_EQ(s.y, 340);

        // Lift-off ends it, as before.
        registers().report(0x00, 0, 0);
        EXPECT_EQ(poll().touched, 0);
    }
}

TEST_F(Gt9xxStatusTest, AReadyReportOfOneOrNoPointIsATouchAtTheFirstRecord)
{
    const uint8_t statuses[] = {0x81, 0x80};
    for (uint8_t status : statuses)
    {
        SCOPED_TRACE(static_cast<int>(status));
        registers().report(status, 799, 479);
        const Sample s = poll();
        EXPECT_EQ(s.touched, 1);
        EXPECT_EQ(s.x, 799);
        EXPECT_EQ(s.y, 479);
        registers().report(0x00, 0, 0);
        EXPECT_EQ(poll().touched, 0);
    }
}
} // namespace
