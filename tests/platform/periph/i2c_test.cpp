// I2C2 master transfers through the driver against the I2C model and the touch chip on it.

#include <vector>

#include "vboard/board.hpp"
#include "vboard/core.hpp"
#include "vboard/periph/gt9xx.hpp"
#include "vboard/periph/i2c.hpp"

// After the models' headers: the device header defines LTDC, TIM4, ... as macros.
#include "board_setup.hpp"

using periph_test::BoardTest;
using periph_test::elapsedUs;

namespace
{
constexpr uint16_t kTouch = 0xBA; // the touch chip, 8-bit form

class I2cTest : public BoardTest
{
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(periph_test::bringUpTo(periph_test::Stage::I2c));
        periph_test::touchReset();
    }

    HAL_StatusTypeDef write(std::vector<uint8_t> bytes, uint32_t timeout = 0x1000, uint16_t address = kTouch)
    {
        return HAL_I2C_Master_Transmit(&hi2c2, address, bytes.data(), static_cast<uint16_t>(bytes.size()),
                                       timeout);
    }

    // Register read as the touch driver does it: the 16-bit address, then the data.
    HAL_StatusTypeDef readRegister(uint16_t reg, std::vector<uint8_t>& out)
    {
        const HAL_StatusTypeDef s = write({static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg & 0xFF)});
        if (s != HAL_OK)
        {
            return s;
        }
        return HAL_I2C_Master_Receive(&hi2c2, kTouch, out.data(), static_cast<uint16_t>(out.size()), 0x1000);
    }
};

TEST_F(I2cTest, InitProgramsTheBusFor100kHzFromPclk1)
{
    EXPECT_EQ(I2C2->CR2 & I2C_CR2_FREQ, 45u);
    EXPECT_EQ(I2C2->CCR, 225u);
    EXPECT_EQ(I2C2->TRISE, 46u);
    EXPECT_EQ(I2C2->CR1 & I2C_CR1_PE, I2C_CR1_PE);
    // 2 x 225 PCLK1 periods per SCL period: 10 us.
    EXPECT_EQ(vboard::board::i2c2().bitCycles(), 1800u);
    EXPECT_TRUE(newDiagnostics().empty());
}

TEST_F(I2cTest, WriteThenReadARegisterOfTheTouchChip)
{
    const uint64_t start = vboard::now();
    ASSERT_EQ(write({0x80, 0x40, 0x5A}), HAL_OK);
    // START, address and three bytes of 9 bits at 100 kHz, then the STOP: the call returns once
    // the bus is free again.
    EXPECT_NEAR(elapsedUs(start), 10.0 + 4 * 90.0 + 10.0, 2.0);
    EXPECT_FALSE(vboard::board::i2c2().busBusy());
    EXPECT_EQ(vboard::board::touch().reg(0x8040), 0x5A);

    std::vector<uint8_t> value(1);
    ASSERT_EQ(readRegister(0x8040, value), HAL_OK);
    EXPECT_EQ(value[0], 0x5A);
    EXPECT_EQ(hi2c2.ErrorCode, HAL_I2C_ERROR_NONE);
    EXPECT_TRUE(newDiagnostics().empty());
}

// Each length takes another closing procedure of the receiver (1, 2, 3 and more bytes).
TEST_F(I2cTest, ReadsOfEveryLengthDeliverTheRegisters)
{
    for (size_t length : {1u, 2u, 3u, 4u, 6u, 10u})
    {
        SCOPED_TRACE(testing::Message() << length << " bytes");
        std::vector<uint8_t> got(length, 0xEE);
        ASSERT_EQ(readRegister(0x8140, got), HAL_OK);
        for (size_t i = 0; i < length; ++i)
        {
            EXPECT_EQ(got[i], vboard::board::touch().reg(static_cast<uint16_t>(0x8140 + i))) << "byte " << i;
        }
        // Each closing procedure ends with its STOP on the bus.
        EXPECT_FALSE(vboard::board::i2c2().busBusy());
        EXPECT_EQ(I2C2->CR1 & I2C_CR1_STOP, 0u);
    }
    EXPECT_TRUE(newDiagnostics().empty());
}

// The chip adopts a configuration at the STOP that ends its write. Two long writes back to back,
// with no time passing after either returns (as when the firmware busy-waits next): each is a
// whole transaction on the bus and each is adopted before the call returns.
TEST_F(I2cTest, BackToBackConfigurationWritesAreEachCompleteWhenTheCallReturns)
{
    std::vector<uint8_t> config = {0x80, 0x47}; // register address, then 186 block bytes
    config.push_back(0);                        // version 0: adopted whatever the chip's version
    for (int i = 1; i < 184; ++i)
    {
        config.push_back(static_cast<uint8_t>(i * 7 + 3));
    }
    unsigned sum = 0;
    for (size_t i = 2; i < config.size(); ++i)
    {
        sum += config[i];
    }
    config.push_back(static_cast<uint8_t>(0x100u - (sum & 0xFFu))); // checksum
    config.push_back(1);                                            // refresh flag
    ASSERT_EQ(config.size(), 188u);

    const size_t firstLine = vboard::traceLines().size();
    vboard::enableTrace(vboard::Trace::I2C);
    for (unsigned n = 1; n <= 2; ++n)
    {
        SCOPED_TRACE(testing::Message() << "write " << n);
        ASSERT_EQ(write(config), HAL_OK);
        EXPECT_EQ(vboard::board::touch().configsAccepted(), n);
        EXPECT_FALSE(vboard::board::i2c2().busBusy());
    }
    vboard::enableTrace(vboard::Trace::I2C, false);

    size_t writes = 0;
    for (auto it = vboard::traceLines().begin() + static_cast<std::ptrdiff_t>(firstLine);
         it != vboard::traceLines().end(); ++it)
    {
        writes += it->find("I2C2 W 0x5D 80 47") != std::string::npos ? 1u : 0u;
    }
    EXPECT_EQ(writes, 2u);
    EXPECT_EQ(vboard::board::touch().configsRejected(), 0u);
    EXPECT_TRUE(newDiagnostics().empty());
}

TEST_F(I2cTest, NackGivesErrorAndFreesTheBus)
{
    struct Case
    {
        const char* name;
        uint16_t address;
        bool nackAll;
        bool nackNext; // only the next address byte is refused
    };
    const Case cases[] = {{"nobody at 0xA0", 0xA0, false, false},
                          {"every address refused", kTouch, true, false},
                          {"one address byte refused", kTouch, false, true}};
    vboard::I2cMaster& bus = vboard::board::i2c2();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        bus.faults.nackAll = c.nackAll;
        bus.faults.nackNth = c.nackNext ? static_cast<long>(bus.addressBytes()) + 1 : 0;
        EXPECT_EQ(write({0x81, 0x4E}, 0x1000, c.address), HAL_ERROR);
        EXPECT_EQ(hi2c2.ErrorCode, HAL_I2C_ERROR_AF);
        EXPECT_EQ(hi2c2.State, HAL_I2C_STATE_READY);
        bus.faults.nackAll = false;
        std::vector<uint8_t> status(1);
        EXPECT_EQ(readRegister(0x814E, status), HAL_OK);
    }
    EXPECT_TRUE(newDiagnostics().empty());
}

TEST_F(I2cTest, StuckBusTimesOutWithinTheTimeoutThenStaysBusy)
{
    vboard::board::i2c2().setStuck(true);
    uint64_t start = vboard::now();
    EXPECT_EQ(write({0x81, 0x4E}, 50), HAL_TIMEOUT);
    EXPECT_EQ(hi2c2.ErrorCode, HAL_I2C_ERROR_TIMEOUT);
    const double ms = elapsedUs(start) / 1000.0;
    EXPECT_GE(ms, 50.0);
    EXPECT_LE(ms, 52.0);

    // The slave still holds the clock: the next transfer finds the bus busy.
    start = vboard::now();
    EXPECT_EQ(write({0x81, 0x4E}), HAL_BUSY);
    EXPECT_NEAR(elapsedUs(start) / 1000.0, 25.0, 1.5);

    // Released, and the peripheral reset by a new init: transfers work again.
    vboard::board::i2c2().setStuck(false);
    periph_test::runForUs(500);
    ASSERT_EQ(HAL_I2C_DeInit(&hi2c2), HAL_OK);
    ASSERT_NO_FATAL_FAILURE(periph_test::i2c2Init());
    EXPECT_EQ(write({0x81, 0x4E, 0x00}), HAL_OK);
}
// Another master winning the bus, or a glitch that the slave takes for a STOP: the driver ends the
// transfer at once with the fault's error code (not after its time-out, which a retrying caller
// would pay five times over) and does not pass off what it read as data. The next transfer works.
struct BusFaultCase
{
    const char* name;
    bool read;
    bool arbitration; // else a bus error
    uint32_t error;
};

TEST_F(I2cTest, ArbitrationLossAndBusErrorEndTheTransferAtOnce)
{
    const BusFaultCase cases[] = {
        {"arbitration lost, write", false, true, HAL_I2C_ERROR_ARLO},
        {"arbitration lost, read", true, true, HAL_I2C_ERROR_ARLO},
        {"bus error, write", false, false, HAL_I2C_ERROR_BERR},
        {"bus error, read", true, false, HAL_I2C_ERROR_BERR},
    };
    vboard::I2cMaster& bus = vboard::board::i2c2();
    ASSERT_EQ(write({0x81, 0x4E, 0x5A}), HAL_OK);
    for (const BusFaultCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        bus.faults.arbitrationAll = c.arbitration;
        bus.faults.busErrorAll = !c.arbitration;
        std::vector<uint8_t> data(6, 0x00);
        const uint64_t start = vboard::now();
        const HAL_StatusTypeDef status = c.read
                                             ? HAL_I2C_Master_Receive(&hi2c2, kTouch, data.data(), 6, 0x1000)
                                             : write({0x81, 0x4E, 0x5A});
        EXPECT_EQ(status, HAL_ERROR);
        EXPECT_EQ(hi2c2.ErrorCode, c.error);
        EXPECT_EQ(hi2c2.State, HAL_I2C_STATE_READY);
        EXPECT_LT(elapsedUs(start), 1000.0);
        bus.faults.arbitrationAll = bus.faults.busErrorAll = false;
        std::vector<uint8_t> status814E(1);
        EXPECT_EQ(readRegister(0x814E, status814E), HAL_OK);
        EXPECT_EQ(status814E[0], 0x5A);
    }
    EXPECT_TRUE(newDiagnostics().empty());
}

// A slave that holds SCL low: the master waits for it, byte by byte, and the driver's time-out
// bounds the wait when the slave holds on too long.
class Stretcher : public vboard::I2cDevice
{
public:
    const char* deviceName() const override { return "stretcher"; }
    bool respondsTo(uint8_t address7) const override { return address7 == 0x30; }
    bool addressed(bool) override
    {
        heldUntil_ = vboard::now() + vboard::cyclesFromNs(holdNs);
        return true;
    }
    bool writeByte(uint8_t value) override
    {
        received.push_back(value);
        heldUntil_ = vboard::now() + vboard::cyclesFromNs(holdNs);
        return true;
    }
    uint8_t readByte() override { return 0xA5; }
    void stop() override {}
    uint64_t clockHeldUntil() const override { return heldUntil_; }

    uint64_t holdNs = 0;
    std::vector<uint8_t> received;

private:
    uint64_t heldUntil_ = 0;
};

TEST_F(I2cTest, ClockStretchingDelaysEachByteAndTheTimeOutBoundsIt)
{
    static Stretcher stretcher;
    static bool attached = false;
    if (!attached)
    {
        vboard::board::i2c2().attachDevice(&stretcher);
        attached = true;
    }
    stretcher.holdNs = 2000000; // 2 ms before each byte
    stretcher.received.clear();
    uint64_t start = vboard::now();
    ASSERT_EQ(write({1, 2, 3}, 0x1000, 0x60), HAL_OK);
    EXPECT_EQ(stretcher.received, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_GE(elapsedUs(start), 3 * 2000.0 + 10.0 + 4 * 90.0);

    // Held for longer than the driver waits: a time-out, within a tick of it, and no hang.
    stretcher.holdNs = 20000000;
    start = vboard::now();
    EXPECT_EQ(write({4, 5}, 5, 0x60), HAL_TIMEOUT);
    EXPECT_EQ(hi2c2.ErrorCode, HAL_I2C_ERROR_TIMEOUT);
    EXPECT_LT(elapsedUs(start), 7000.0);
    periph_test::runForUs(50000);
    ASSERT_EQ(HAL_I2C_DeInit(&hi2c2), HAL_OK);
    ASSERT_NO_FATAL_FAILURE(periph_test::i2c2Init());
    stretcher.holdNs = 0;
    EXPECT_EQ(write({6}, 0x1000, 0x60), HAL_OK);
}
} // namespace
