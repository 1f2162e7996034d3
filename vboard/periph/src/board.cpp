// Board wiring: the models, their addresses, the devices on pins and buses, the fault knobs.
#include "vboard/board.hpp"

#include <memory>
#include <string>

#include "vboard/core.hpp"
#include "vboard/periph/clocks.hpp"
#include "vboard/periph/fmc.hpp"
#include "vboard/periph/gpio.hpp"
#include "vboard/periph/gt9xx.hpp"
#include "vboard/periph/i2c.hpp"
#include "vboard/periph/timer.hpp"
#include "vboard/rcc.hpp"

namespace vboard
{
namespace
{
constexpr int kPortCount = 11;
constexpr int kTim4Irq = 30;
constexpr int kTim7Irq = 55;
constexpr int kButtonPin = 0;    // PA0
constexpr int kTouchRstPin = 11; // PD11
constexpr int kTouchIntPin = 13; // PD13

struct Board
{
    Rcc rcc;
    Pwr pwr{rcc};
    Flash flash{rcc};
    std::unique_ptr<GpioPort> ports[kPortCount];
    Timer tim4{"TIM4", 0x40000800u, kTim4Irq, PeriphClock::TIM4, false, rcc};
    Timer tim7{"TIM7", 0x40001400u, kTim7Irq, PeriphClock::TIM7, true, rcc};
    I2cMaster i2c2{"I2C2", 0x40005800u, rcc};
    Fmc fmc{rcc};
    std::unique_ptr<Gt9xx> touch;
    bool buttonPressed = false;
    bool chipFitted = true; // a touch chip is on the board (selectTouchChip)

    Board()
    {
        rcc.link(&pwr, &flash);
        attach(Rcc::kBase, Rcc::kSize, &rcc);
        attach(Pwr::kBase, Pwr::kSize, &pwr);
        attach(Flash::kBase, Flash::kSize, &flash);
        for (int i = 0; i < kPortCount; ++i)
        {
            ports[i] = std::make_unique<GpioPort>(i, rcc);
            ports[i]->attachAt(ports[i]->base());
        }
        tim4.attachAt(tim4.base());
        tim7.attachAt(tim7.base());
        i2c2.attachAt(i2c2.base());
        fmc.attachAt(Fmc::kBase);
        touch = std::make_unique<Gt9xx>(port('D'), kTouchRstPin, port('D'), kTouchIntPin);
        i2c2.attachDevice(touch.get());
        wire();
        applyKnobs();
        onFaultChange([this](const std::string& name) { applyKnob(name); });
    }

    GpioPort& port(char letter) { return *ports[letter - 'A']; }

    // External resistors of the board.
    void wire()
    {
        port('D').setBoardPull(kTouchRstPin, GpioPort::Pull::Up);
        port('A').setBoardPull(kButtonPin, GpioPort::Pull::Down);
        port('H').setBoardPull(4, GpioPort::Pull::Up); // I2C2 SCL
        port('H').setBoardPull(5, GpioPort::Pull::Up); // I2C2 SDA
        // The touch sensor lies across the display: its X electrodes run along the display's
        // height. Both of the firmware's configuration blocks set X2Y (bit 3 of Module_Switch1),
        // which turns that back into display axes; no mirroring.
        touch->setMount(Gt9xx::SensorMount{true, false, false});
    }

    void applyKnobs()
    {
        for (const char* name :
             {"i2c-nack", "i2c-stuck", "i2c-arbitration", "i2c-bus-error", "touch-absent", "touch-garbage"})
        {
            applyKnob(name);
        }
        touch->setVariant(faultOn("gt911") ? Gt9xx::Variant::GT911 : Gt9xx::Variant::GT9157);
    }

    // The knobs whose fault lives in a model's state, applied when they are switched during a run
    // as well as at reset. The chip variant is only read at reset, as the chip latches it there.
    void applyKnob(const std::string& name)
    {
        if (name == "i2c-nack")
        {
            const long n = faultOn(name) ? faultValue(name, 0) : 0;
            i2c2.faults.nackNth = n > 0 ? n : 0;
            i2c2.faults.nackAll = faultOn(name) && n <= 0;
        }
        else if (name == "i2c-stuck")
        {
            i2c2.setStuck(faultOn(name)); // releasing lets a held transfer continue
        }
        else if (name == "i2c-arbitration" || name == "i2c-bus-error")
        {
            // Every transaction, or with "=N" only the N-th address byte / data byte since reset.
            const bool arbitration = name == "i2c-arbitration";
            bool& all = arbitration ? i2c2.faults.arbitrationAll : i2c2.faults.busErrorAll;
            long& nth = arbitration ? i2c2.faults.arbitrationNth : i2c2.faults.busErrorNth;
            nth = faultOn(name) ? faultValue(name, 0) : 0;
            nth = nth > 0 ? nth : 0;
            all = faultOn(name) && nth == 0;
        }
        else if (name == "touch-absent")
        {
            touch->setPresent(chipFitted && !faultOn(name));
        }
        else if (name == "touch-garbage")
        {
            touch->setGarbage(faultOn(name));
        }
    }

    void reset()
    {
        // The touch chip first: the pins that go back to their reset state must not look like a
        // reset sequence to it.
        touch->reset();
        rcc.reset();
        pwr.reset();
        flash.reset();
        for (auto& p : ports)
        {
            p->reset();
        }
        tim4.reset();
        tim7.reset();
        i2c2.reset();
        fmc.reset();
        touch->reset();
        buttonPressed = false;
        port('A').release(kButtonPin);
        chipFitted = true;
        applyKnobs();
        rcc.reset(); // the clock observers see the power-on clocks once everything is back
    }
};

Board& instance()
{
    static Board* b = new Board(); // lives for the whole run, like the chip
    return *b;
}

// Installs the board before main, ahead of any firmware register access.
struct Installer
{
    Installer() { (void)instance(); }
} installer;
} // namespace

namespace board
{
void reset()
{
    instance().reset();
}

void selectTouchChip(TouchChip chip)
{
    Board& b = instance();
    Gt9xx& t = *b.touch;
    b.chipFitted = chip != TouchChip::None;
    t.setPresent(b.chipFitted && !faultOn("touch-absent"));
    t.setVariant(chip == TouchChip::GT911 ? Gt9xx::Variant::GT911 : Gt9xx::Variant::GT9157);
}

void setFinger(int x, int y)
{
    instance().touch->setFinger(x, y);
}
void clearFinger()
{
    instance().touch->clearFinger();
}

void setButton(bool pressed)
{
    Board& b = instance();
    b.buttonPressed = pressed;
    if (pressed)
    {
        b.port('A').drive(kButtonPin, true);
    }
    else
    {
        b.port('A').release(kButtonPin);
    }
}

std::vector<uint8_t> lastTouchConfig()
{
    return instance().touch->lastAcceptedConfig();
}

Rcc& rcc()
{
    return instance().rcc;
}
Pwr& pwr()
{
    return instance().pwr;
}
Flash& flash()
{
    return instance().flash;
}
GpioPort& gpio(char port)
{
    return instance().port(port);
}
Timer& tim4()
{
    return instance().tim4;
}
Timer& tim7()
{
    return instance().tim7;
}
I2cMaster& i2c2()
{
    return instance().i2c2;
}
Fmc& fmc()
{
    return instance().fmc;
}
Gt9xx& touch()
{
    return *instance().touch;
}
} // namespace board

// ---- What other models ask about clocks and memory ------------------------------------------------------

bool peripheralClockOn(PeriphClock clock)
{
    return instance().rcc.clockOn(clock);
}
uint32_t sysclkHz()
{
    return instance().rcc.sysclkHz();
}
uint32_t hclkHz()
{
    return instance().rcc.hclkHz();
}
uint32_t pclk1Hz()
{
    return instance().rcc.pclk1Hz();
}
uint32_t pclk2Hz()
{
    return instance().rcc.pclk2Hz();
}
uint32_t apb1TimerClockHz()
{
    return instance().rcc.apb1TimerHz();
}
uint32_t ltdcPixelClockHz()
{
    return instance().rcc.ltdcPixelHz();
}
bool sdramReady()
{
    return instance().fmc.sdramReady();
}
} // namespace vboard

// Referenced by the link option of vboard_periph so that the wiring unit is always linked.
extern "C" const int vboard_periph_anchor = 1;
