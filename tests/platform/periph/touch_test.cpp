// The GT9157/GT911 touch chip model on I2C2 and PD11/PD13, driven through the HAL as its driver
// does: reset with address selection, configuration with checksum, reports and acknowledge.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "vboard/board.hpp"
#include "vboard/core.hpp"
#include "vboard/periph/gt9xx.hpp"

// After the models' headers: the device header defines LTDC, TIM4, ... as macros.
#include "board_setup.hpp"
#include "gt9xx.h"

using periph_test::BoardTest;

namespace
{
// The GT9157 panel configuration of this board: the touch driver's own block.
const uint8_t* const kGt9157Config = CTP_CFG_GT9157;
static_assert(GTP_CONFIG_MIN_LENGTH == 186, "the configuration block of the GT9157's register map");

class TouchTest : public BoardTest
{
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(startBoard());
    }

    // The firmware's bring-up to I2C2 and the clock of the touch pins' port.
    static void startBoard()
    {
        ASSERT_NO_FATAL_FAILURE(periph_test::bringUpTo(periph_test::Stage::I2c));
        __HAL_RCC_GPIOD_CLK_ENABLE();
    }

    static void configurePin(uint16_t pin, uint32_t mode, uint32_t pull)
    {
        GPIO_InitTypeDef init = {};
        init.Pin = pin;
        init.Mode = mode;
        init.Pull = pull;
        init.Speed = GPIO_SPEED_FREQ_LOW;
        HAL_GPIO_Init(GPIOD, &init);
    }

    // The driver's reset sequence at the chip's minimum times; the INT level while RST rises
    // selects the address.
    static void resetChip(bool intHigh) { periph_test::touchReset(intHigh); }

    static HAL_StatusTypeDef write(std::vector<uint8_t> bytes, uint16_t address = 0xBA)
    {
        return HAL_I2C_Master_Transmit(&hi2c2, address, bytes.data(), static_cast<uint16_t>(bytes.size()),
                                       0x1000);
    }

    static std::vector<uint8_t> read(uint16_t reg, size_t length, uint16_t address = 0xBA)
    {
        std::vector<uint8_t> out(length);
        EXPECT_EQ(write({static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg & 0xFF)}, address), HAL_OK);
        EXPECT_EQ(HAL_I2C_Master_Receive(&hi2c2, address, out.data(), static_cast<uint16_t>(length), 0x1000),
                  HAL_OK);
        return out;
    }

    static std::vector<uint8_t> configMessage(const uint8_t* block, bool fixChecksum)
    {
        // Sized first: growing a two-byte vector by insert trips a false array-bounds warning in
        // optimised builds.
        std::vector<uint8_t> msg(2 + 186);
        msg[0] = 0x80;
        msg[1] = 0x47;
        std::copy(block, block + 186, msg.begin() + 2);
        if (fixChecksum)
        {
            unsigned sum = 0;
            for (int i = 0; i < 184; ++i)
            {
                sum += block[i];
            }
            msg[2 + 184] = static_cast<uint8_t>(0x100u - (sum & 0xFFu));
        }
        msg[2 + 185] = 1;
        return msg;
    }

    static void acknowledge() { EXPECT_EQ(write({0x81, 0x4E, 0x00}), HAL_OK); }
};

TEST_F(TouchTest, IntLevelWhileResetRisesSelectsTheAddress)
{
    struct Case
    {
        bool intHigh;
        uint8_t address7;
        uint16_t answers, refuses; // 8-bit forms
    };
    const Case cases[] = {{false, 0x5D, 0xBA, 0x28}, {true, 0x14, 0x28, 0xBA}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.intHigh ? "INT high" : "INT low");
        resetChip(c.intHigh);
        EXPECT_EQ(vboard::board::touch().address(), c.address7);
        EXPECT_EQ(read(0x8140, 4, c.answers), (std::vector<uint8_t>{'9', '1', '5', '7'}));
        EXPECT_EQ(write({0x81, 0x40}, c.refuses), HAL_ERROR);
    }
}

TEST_F(TouchTest, HeldInResetTheChipDoesNotAnswer)
{
    resetChip(false);
    HAL_GPIO_WritePin(GPIOD, GPIO_PIN_11, GPIO_PIN_RESET);
    EXPECT_TRUE(vboard::board::touch().inReset());
    EXPECT_EQ(write({0x80, 0x47}), HAL_ERROR);
    resetChip(false);
    EXPECT_EQ(write({0x80, 0x47}), HAL_OK);
}

// The reset as the datasheet times it: the chip answers only after a reset whose RST pulse, INT
// set-up and hold and boot time are all long enough; otherwise its address is undefined (said so)
// or it is still booting. A driver that skips any of these finds no chip on the real board.
struct ResetCase
{
    const char* name;
    bool reset;       // false: straight from power-on
    bool intFloating; // nobody drives INT while RST rises
    uint64_t lowUs, holdUs, bootUs;
    bool answers;
    const char* diagnostic; // nullptr: none
};

TEST_F(TouchTest, ResetTimingDecidesWhetherTheChipAnswers)
{
    const ResetCase cases[] = {
        {"power-on, no reset", false, false, 0, 0, 0, false, nullptr},
        {"the datasheet's minimums", true, false, 100, 5000, 45000, true, nullptr},
        {"RST pulse too short", true, false, 50, 5000, 45000, false,
         "RST was low for 50 us, the chip needs 100 us"},
        {"INT released too early", true, false, 100, 1000, 49000, false,
         "INT held after RST rose for 1000 us, the chip needs 5000 us"},
        {"asked while it boots", true, false, 100, 5000, 40000, false, nullptr},
        {"INT floating while RST rises", true, true, 100, 5000, 45000, false, "INT floating while RST rose"},
    };
    for (const ResetCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        periph_test::powerOn();
        ASSERT_NO_FATAL_FAILURE(startBoard());
        const size_t before = newDiagnostics().size();
        if (c.intFloating)
        {
            HAL_GPIO_WritePin(GPIOD, GPIO_PIN_11, GPIO_PIN_RESET);
            configurePin(GPIO_PIN_11, GPIO_MODE_OUTPUT_PP, GPIO_PULLDOWN);
            configurePin(GPIO_PIN_13, GPIO_MODE_INPUT, GPIO_NOPULL);
            periph_test::runForUs(c.lowUs);
            HAL_GPIO_WritePin(GPIOD, GPIO_PIN_11, GPIO_PIN_SET);
            periph_test::runForUs(c.holdUs + c.bootUs);
        }
        else if (c.reset)
        {
            periph_test::touchReset(false, c.lowUs, c.lowUs, c.holdUs, c.bootUs);
        }
        EXPECT_EQ(write({0x81, 0x40}), c.answers ? HAL_OK : HAL_ERROR);
        const auto diags = newDiagnostics();
        ASSERT_EQ(diags.size() - before, c.diagnostic != nullptr ? 1u : 0u);
        if (c.diagnostic != nullptr)
        {
            EXPECT_NE(diags.back().find(c.diagnostic), std::string::npos) << diags.back();
        }
    }
    // Still booting is only a matter of time.
    periph_test::runForUs(5000);
    EXPECT_EQ(write({0x81, 0x40}), HAL_ERROR); // the floating case: undefined until the next reset
    resetChip(false);
    EXPECT_EQ(write({0x81, 0x40}), HAL_OK);
    const vboard::Gt9xx::ResetTiming t = vboard::board::touch().lastReset();
    EXPECT_GE(t.lowNs, 100000u);
    EXPECT_LT(t.lowNs, 101000u);
    EXPECT_GE(t.holdNs, 5000000u);
    EXPECT_LT(t.holdNs, 5001000u);
}

TEST_F(TouchTest, ProductIdTellsTheVariant)
{
    resetChip(false);
    struct Case
    {
        vboard::board::TouchChip chip;
        std::vector<uint8_t> id;
    };
    const Case cases[] = {{vboard::board::TouchChip::GT9157, {'9', '1', '5', '7'}},
                          {vboard::board::TouchChip::GT911, {'9', '1', '1', 0}}};
    for (const auto& c : cases)
    {
        vboard::board::selectTouchChip(c.chip);
        EXPECT_EQ(read(0x8140, 4), c.id);
    }
    vboard::board::selectTouchChip(vboard::board::TouchChip::None);
    EXPECT_EQ(write({0x81, 0x40}), HAL_ERROR);
}

TEST_F(TouchTest, ConfigurationWithAGoodChecksumIsAdopted)
{
    resetChip(false);
    const auto msg = configMessage(kGt9157Config, true);
    EXPECT_EQ(msg[2 + 184], 0x48); // the checksum of this block
    ASSERT_EQ(write(msg), HAL_OK);
    periph_test::runForUs(100);

    const auto cfg = vboard::board::lastTouchConfig();
    ASSERT_EQ(cfg.size(), 186u);
    EXPECT_TRUE(std::equal(cfg.begin(), cfg.end(), msg.begin() + 2));
    const vboard::Gt9xx& chip = vboard::board::touch();
    EXPECT_EQ(chip.configsAccepted(), 1u);
    EXPECT_EQ(chip.resolutionX(), 800u);
    EXPECT_EQ(chip.resolutionY(), 480u);
    EXPECT_EQ(chip.reportPeriodMs(), 10u);
    // The block's version 0 starts the chip's numbering again at 'A'.
    EXPECT_EQ(read(0x8047, 3), (std::vector<uint8_t>{0x41, 0x20, 0x03}));
    EXPECT_TRUE(newDiagnostics().empty());
}

TEST_F(TouchTest, ConfigurationWithABadChecksumIsRejected)
{
    resetChip(false);
    ASSERT_EQ(write(configMessage(kGt9157Config, true)), HAL_OK);
    periph_test::runForUs(100);
    // Another resolution, but the stored checksum byte (0x48) no longer fits it.
    uint8_t changed[186];
    std::copy(kGt9157Config, kGt9157Config + 186, changed);
    changed[1] = 0x00; // x resolution 768
    ASSERT_EQ(write(configMessage(changed, false)), HAL_OK);
    periph_test::runForUs(100);

    const vboard::Gt9xx& chip = vboard::board::touch();
    EXPECT_EQ(chip.configsRejected(), 1u);
    EXPECT_EQ(chip.configsAccepted(), 1u);
    EXPECT_EQ(chip.resolutionX(), 800u);
    EXPECT_EQ(vboard::board::lastTouchConfig()[1], 0x20);
    const auto diags = newDiagnostics();
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_NE(diags[0].find("configuration rejected"), std::string::npos);
}

TEST_F(TouchTest, ReportsWhileTouchedAcknowledgedOneByOneThenALiftReport)
{
    resetChip(false);
    ASSERT_EQ(write(configMessage(kGt9157Config, true)), HAL_OK);
    EXPECT_EQ(read(0x814E, 1)[0], 0x00);

    vboard::board::setFinger(400, 340);
    periph_test::runForUs(10500);
    EXPECT_EQ(read(0x814E, 10),
              (std::vector<uint8_t>{0x81, 0x00, 0x90, 0x01, 0x54, 0x01, 0x20, 0x00, 0x00, 0x00}));

    // Unacknowledged, the report stays as it was even though the finger moved.
    vboard::board::setFinger(10, 20);
    periph_test::runForUs(30000);
    EXPECT_EQ(read(0x814F, 5), (std::vector<uint8_t>{0x00, 0x90, 0x01, 0x54, 0x01}));

    acknowledge();
    EXPECT_EQ(read(0x814E, 1)[0], 0x00);
    periph_test::runForUs(10500);
    EXPECT_EQ(read(0x814E, 6), (std::vector<uint8_t>{0x81, 0x00, 10, 0, 20, 0}));
    acknowledge();

    vboard::board::clearFinger();
    periph_test::runForUs(10500);
    EXPECT_EQ(read(0x814E, 1)[0], 0x80);
    acknowledge();
    periph_test::runForUs(50000);
    EXPECT_EQ(read(0x814E, 1)[0], 0x00);
    EXPECT_EQ(vboard::board::touch().acknowledges(), 3u);
    EXPECT_TRUE(newDiagnostics().empty());
}

// Same inputs, same bus traffic at the same relative times.
TEST_F(TouchTest, SameScenarioGivesTheSameTrace)
{
    auto scenario = [this]()
    {
        periph_test::powerOn();
        startBoard();
        vboard::enableTrace(vboard::Trace::I2C);
        const size_t first = vboard::traceLines().size();
        resetChip(false);
        EXPECT_EQ(write(configMessage(kGt9157Config, true)), HAL_OK);
        vboard::board::setFinger(123, 456);
        for (int poll = 0; poll < 4; ++poll)
        {
            periph_test::runForUs(7000);
            if ((read(0x814E, 10)[0] & 0x80) != 0)
            {
                acknowledge();
            }
        }
        vboard::board::clearFinger();
        periph_test::runForUs(20000);
        (void)read(0x814E, 1);
        vboard::enableTrace(vboard::Trace::I2C, false);
        // Each line as (time relative to the first line, text).
        std::vector<std::pair<double, std::string>> relative;
        for (auto it = vboard::traceLines().begin() + static_cast<std::ptrdiff_t>(first);
             it != vboard::traceLines().end(); ++it)
        {
            double t = 0;
            std::sscanf(it->c_str(), "[%lf", &t);
            relative.emplace_back(t, it->substr(it->find(']')));
        }
        const double t0 = relative.empty() ? 0.0 : relative.front().first;
        for (auto& line : relative)
        {
            line.first -= t0;
        }
        return relative;
    };
    const auto a = scenario();
    const auto b = scenario();
    EXPECT_GT(a.size(), 10u);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_EQ(a[i].second, b[i].second);
        // The trace prints nanoseconds; the two runs start at different absolute times.
        EXPECT_NEAR(a[i].first, b[i].first, 0.002) << a[i].second;
    }
}

TEST_F(TouchTest, GarbageReportsRepeatRunAfterRun)
{
    auto firstReport = []()
    {
        periph_test::powerOn();
        vboard::board::touch().setGarbage(true);
        vboard::board::touch().setFinger(1, 1);
        periph_test::runForUs(10500);
        std::vector<uint8_t> r;
        for (uint16_t a = 0x814E; a < 0x8154; ++a)
        {
            r.push_back(vboard::board::touch().reg(a));
        }
        return r;
    };
    const auto a = firstReport();
    EXPECT_EQ(a[0] & 0x80, 0x80);
    EXPECT_EQ(a, firstReport());
}
// The version byte decides whether a block with a good checksum is taken: not below the chip's,
// or 0 to start again at 'A'. A driver that sends a block of a lower version configures nothing.
struct VersionCase
{
    const char* name;
    uint8_t version;
    bool adopted;
    uint8_t versionAfter;
};

TEST_F(TouchTest, ConfigurationVersionRule)
{
    const VersionCase cases[] = {
        {"0 starts again at A", 0x00, true, 0x41},
        {"above A", 0x45, true, 0x45},
        {"the same again", 0x45, true, 0x45},
        {"below the chip's", 0x44, false, 0x45},
    };
    resetChip(false);
    for (const VersionCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        uint8_t block[186];
        std::copy(kGt9157Config, kGt9157Config + 186, block);
        block[0] = c.version;
        block[1] = c.adopted ? 0x20 : 0x00; // 800, or 768 if it were taken
        const unsigned accepted = vboard::board::touch().configsAccepted();
        const size_t diags = newDiagnostics().size();
        ASSERT_EQ(write(configMessage(block, true)), HAL_OK);
        periph_test::runForUs(20000);
        EXPECT_EQ(vboard::board::touch().configsAccepted(), accepted + (c.adopted ? 1u : 0u));
        EXPECT_EQ(read(0x8047, 2), (std::vector<uint8_t>{c.versionAfter, 0x20}));
        EXPECT_EQ(newDiagnostics().size(), diags + (c.adopted ? 0u : 1u));
    }
    EXPECT_NE(newDiagnostics().back().find("version 0x44 is below the chip's 0x45"), std::string::npos);
}

// Module_Switch1 (0x804D) orients what the sensor sees, and the board mounts the sensor across the
// display: only with X2Y (as the firmware's blocks have it) are the reports in display pixels.
struct OrientationCase
{
    const char* name;
    uint8_t moduleSwitch1;
    uint16_t x, y; // reported for a finger at display (100, 50)
};

TEST_F(TouchTest, OrientationBitsAndTheSensorsMountingGiveTheReportedCoordinates)
{
    const OrientationCase cases[] = {
        {"X2Y, as the firmware configures it", 0x08, 100, 50},
        {"X2Y and X2X", 0x48, 699, 50},
        {"X2Y and Y2Y", 0x88, 100, 429},
        {"no swap: the sensor's own axes", 0x00, 83, 60}, // 50 / 480 x 800, 100 / 800 x 480
    };
    resetChip(false);
    vboard::board::setFinger(100, 50);
    for (const OrientationCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        uint8_t block[186];
        std::copy(kGt9157Config, kGt9157Config + 186, block);
        block[6] = c.moduleSwitch1;
        ASSERT_EQ(write(configMessage(block, true)), HAL_OK);
        acknowledge();
        periph_test::runForUs(30000);
        const auto r = read(0x814E, 6);
        EXPECT_EQ(r[0], 0x81);
        EXPECT_EQ(r[2] | (r[3] << 8), c.x);
        EXPECT_EQ(r[4] | (r[5] << 8), c.y);
    }
    vboard::board::clearFinger();
    EXPECT_TRUE(newDiagnostics().empty());
}

// The lift-off report (count 0) writes no point record: the records still hold the last point, all
// eight bytes, which the driver as it stands reads as one more touch there.
TEST_F(TouchTest, LiftOffReportLeavesThePointRecordsOfTheLastReport)
{
    resetChip(false);
    ASSERT_EQ(write(configMessage(kGt9157Config, true)), HAL_OK);
    vboard::board::setFinger(321, 123);
    periph_test::runForUs(30000);
    const auto touched = read(0x814E, 10);
    ASSERT_EQ(touched[0], 0x81);
    acknowledge();
    vboard::board::clearFinger();
    periph_test::runForUs(30000);
    const auto lifted = read(0x814E, 10);
    EXPECT_EQ(lifted[0], 0x80);
    EXPECT_EQ(std::vector<uint8_t>(lifted.begin() + 1, lifted.end()),
              std::vector<uint8_t>(touched.begin() + 1, touched.end()));
    EXPECT_EQ(touched[2] | (touched[3] << 8), 321);
}

// Busy after adopting a configuration, the chip answers its address but holds SCL low until it is
// ready: a transfer right after takes that long, and one with a shorter time-out gives up.
TEST_F(TouchTest, BusyAfterAConfigurationTheChipStretchesTheClock)
{
    resetChip(false);
    ASSERT_EQ(write(configMessage(kGt9157Config, true)), HAL_OK);
    EXPECT_TRUE(vboard::board::touch().busy());
    std::vector<uint8_t> status(1);
    EXPECT_EQ(HAL_I2C_Master_Transmit(&hi2c2, 0xBA, std::vector<uint8_t>{0x81, 0x4E}.data(), 2, 5),
              HAL_TIMEOUT);
    periph_test::runForUs(20000);
    ASSERT_EQ(HAL_I2C_DeInit(&hi2c2), HAL_OK);
    ASSERT_NO_FATAL_FAILURE(periph_test::i2c2Init());

    ASSERT_EQ(write(configMessage(kGt9157Config, true)), HAL_OK);
    const uint64_t start = vboard::now();
    EXPECT_EQ(read(0x8048, 2), (std::vector<uint8_t>{0x20, 0x03}));
    EXPECT_GE(periph_test::elapsedUs(start), vboard::Gt9xx::kConfigBusyNs / 1000.0);
    EXPECT_EQ(vboard::board::touch().configsAccepted(), 2u);
}
} // namespace
