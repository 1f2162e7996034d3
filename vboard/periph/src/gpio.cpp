// GPIO port model.
#include "vboard/periph/gpio.hpp"

#include <cinttypes>

#include "vboard/periph/clocks.hpp"

namespace vboard
{
namespace
{
constexpr uint32_t MODER = 0x00, OTYPER = 0x04, OSPEEDR = 0x08, PUPDR = 0x0C, IDR = 0x10, ODR = 0x14,
                   BSRR = 0x18, LCKR = 0x1C, AFRL = 0x20, AFRH = 0x24;
} // namespace

GpioPort::GpioPort(int index, Rcc& rcc) : index_(index), rcc_(rcc)
{
    reset();
}

void GpioPort::reset()
{
    // Ports A and B come up with the debug pins in their alternate function.
    moder_ = index_ == 0 ? 0xA8000000u : index_ == 1 ? 0x00000280u : 0u;
    ospeedr_ = index_ == 0 ? 0x0C000000u : index_ == 1 ? 0x000000C0u : 0u;
    pupdr_ = index_ == 0 ? 0x64000000u : index_ == 1 ? 0x00000100u : 0u;
    otyper_ = 0;
    odr_ = 0;
    lckr_ = 0;
    afr_[0] = afr_[1] = 0;
    update();
}

bool GpioPort::clockOn() const
{
    return rcc_.gateOn(0x30u, 1u << index_);
}

uint32_t GpioPort::read(uint32_t offset, uint32_t stored)
{
    (void)stored;
    if (!clockOn())
    {
        return 0;
    }
    switch (offset)
    {
    case MODER:
        return moder_;
    case OTYPER:
        return otyper_;
    case OSPEEDR:
        return ospeedr_;
    case PUPDR:
        return pupdr_;
    case IDR:
    {
        // Analog pins disconnect the input stage: they read 0.
        uint32_t v = levels_;
        for (int pin = 0; pin < 16; ++pin)
        {
            if (mode(pin) == 3u)
            {
                v &= ~(1u << pin);
            }
        }
        return v;
    }
    case ODR:
        return odr_;
    case LCKR:
        return lckr_;
    case AFRL:
        return afr_[0];
    case AFRH:
        return afr_[1];
    default:
        return 0; // BSRR reads as 0
    }
}

void GpioPort::write(uint32_t offset, uint32_t value, uint32_t& stored)
{
    if (!clockOn())
    {
        diag("GPIO",
             "GPIO%c: write 0x%08" PRIX32 " at offset 0x%02" PRIX32 " while its clock is off: ignored",
             name(), value, offset);
        return;
    }
    switch (offset)
    {
    case MODER:
        moder_ = value;
        break;
    case OTYPER:
        otyper_ = value & 0xFFFFu;
        break;
    case OSPEEDR:
        ospeedr_ = value;
        break;
    case PUPDR:
        pupdr_ = value;
        break;
    case ODR:
        odr_ = value & 0xFFFFu;
        break;
    case BSRR:
        // Set wins over reset when both bits of a pin are written.
        odr_ = ((odr_ & ~(value >> 16)) | value) & 0xFFFFu;
        break;
    case LCKR:
        lckr_ = value & 0x1FFFFu;
        break;
    case AFRL:
        afr_[0] = value;
        break;
    case AFRH:
        afr_[1] = value;
        break;
    default:
        return; // IDR is read-only
    }
    stored = value;
    update();
}

void GpioPort::setBoardPull(int pin, Pull pull)
{
    const uint32_t bit = 1u << pin;
    boardUp_ = (boardUp_ & ~bit) | (pull == Pull::Up ? bit : 0u);
    boardDown_ = (boardDown_ & ~bit) | (pull == Pull::Down ? bit : 0u);
    update();
}

void GpioPort::drive(int pin, bool level)
{
    const uint32_t bit = 1u << pin;
    driven_ |= bit;
    driveLevel_ = (driveLevel_ & ~bit) | (level ? bit : 0u);
    update();
}

void GpioPort::release(int pin)
{
    driven_ &= ~(1u << pin);
    update();
}

void GpioPort::watch(int pin, std::function<void(bool)> fn)
{
    watchers_.emplace_back(pin, std::move(fn));
}

void GpioPort::update()
{
    uint32_t levels = 0;
    uint32_t contention = 0;
    for (int pin = 0; pin < 16; ++pin)
    {
        const uint32_t bit = 1u << pin;
        const uint32_t m = mode(pin);
        const bool drivesHigh = (odr_ & bit) != 0u;
        const bool outputDrives = m == 1u && (!openDrain(pin) || !drivesHigh);
        bool level;
        if ((driven_ & bit) != 0u)
        {
            level = (driveLevel_ & bit) != 0u;
            if (outputDrives && level != drivesHigh)
            {
                contention |= bit;
                if ((contention_ & bit) == 0u)
                {
                    diag("GPIO", "P%c%d: the port drives %d against a device driving %d", name(), pin,
                         drivesHigh ? 1 : 0, level ? 1 : 0);
                }
            }
        }
        else if (outputDrives)
        {
            level = drivesHigh;
        }
        else if (pull(pin) == 1u)
        {
            level = true;
        }
        else if (pull(pin) == 2u)
        {
            level = false;
        }
        else
        {
            level = (boardUp_ & bit) != 0u;
        }
        levels |= level ? bit : 0u;
    }
    contention_ = contention;
    const uint32_t changed = levels ^ levels_;
    levels_ = levels;
    if (changed == 0u)
    {
        return;
    }
    for (auto& w : watchers_)
    {
        if ((changed >> w.first) & 1u)
        {
            w.second(level(w.first));
        }
    }
}
} // namespace vboard
