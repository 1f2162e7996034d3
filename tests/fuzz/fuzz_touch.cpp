// The GT9xx driver against arbitrary bytes from the bus: a device on I2C2 at the chip's address
// answers every read with the input's bytes and acknowledges (or not) as the input says, through
// identification and a run of polls. Whatever comes back, a poll reports either a touch at the
// driver's position or no touch with both coordinates -1.
#include <cstdint>
#include <cstdlib>

#include "FuzzInput.hpp"
#include "VboardFuzz.hpp"
#include "vboard/board.hpp"
#include "vboard/core.hpp"
#include "vboard/periph/i2c.hpp"

// After the models' headers: the device header defines LTDC, TIM4, ... as macros.
#include "board_setup.hpp"
#include "gt9xx.h"

namespace
{
class BusBytes : public vboard::I2cDevice
{
public:
    twfuzz::FuzzInput* in = nullptr;
    bool quiet = false; // answers everything, reads 0 (a chip with no report)

    const char* deviceName() const override { return "fuzz device"; }
    bool respondsTo(uint8_t address7) const override { return address7 == 0x5D; }
    bool addressed(bool read) override
    {
        (void)read;
        return quiet || (in->u8() & 0x0F) != 0; // mostly acknowledged
    }
    bool writeByte(uint8_t value) override
    {
        (void)value;
        return quiet || (in->u8() & 0x1F) != 0;
    }
    uint8_t readByte() override { return quiet ? 0 : in->u8(); }
    void stop() override {}
};

BusBytes& device()
{
    static BusBytes* d = nullptr;
    if (d == nullptr)
    {
        d = new BusBytes();
        periph_test::powerOn();
        vboard::board::selectTouchChip(vboard::board::TouchChip::None);
        vboard::board::i2c2().attachDevice(d);
        if (HAL_Init() != HAL_OK)
        {
            std::abort();
        }
        periph_test::systemClockConfig();
        periph_test::i2c2Init();
        __HAL_RCC_GPIOD_CLK_ENABLE();
    }
    return *d;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BusBytes& d = device();
    // A quiet chip first: the driver's touch state back to no touch.
    d.quiet = true;
    int16_t x = 0;
    int16_t y = 0;
    if (GT9xx_GetOnePiont(&x, &y) != 0)
    {
        std::abort();
    }
    d.quiet = false;

    twfuzz::FuzzInput in(data, size);
    d.in = &in;
    touchIC = GT9157;
    (void)GTP_Read_Version();
    if (touchIC != GT9157 && touchIC != GT911)
    {
        std::abort();
    }
    for (int poll = 0; poll < 16 && !in.empty(); ++poll)
    {
        const int8_t touched = GT9xx_GetOnePiont(&x, &y);
        const bool consistent = touched == 1 ? (x == pre_x && y == pre_y && x != -1 && y != -1)
                                             : (touched == 0 && x == -1 && y == -1);
        if (!consistent)
        {
            std::abort();
        }
        // Between polls, the frame loop's two frames.
        periph_test::runForUs(in.u8() * 200u);
    }
    return 0;
}
