// Board wiring: the models, their addresses, the devices on pins and buses, the fault knobs.
#include "vboard/board.hpp"

#include <memory>
#include <string>

#include "vboard/chip.hpp"
#include "vboard/core.hpp"
#include "vboard/machine.hpp"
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
constexpr int kPortCount = chip::kGpioPortCount;
constexpr const char* kStateKnobs[] = {"i2c-nack",      "i2c-stuck",    "i2c-arbitration",
                                       "i2c-bus-error", "touch-absent", "touch-garbage"};
} // namespace

struct Board::Impl
{
    Rcc rcc;
    Pwr pwr{rcc};
    Flash flash{rcc};
    std::unique_ptr<GpioPort> ports[kPortCount];
    Timer tim4{"TIM4", chip::kTim4Base, chip::kIrqTim4, PeriphClock::TIM4, false, rcc};
    Timer tim7{"TIM7", chip::kTim7Base, chip::kIrqTim7, PeriphClock::TIM7, true, rcc};
    I2cMaster i2c2{"I2C2", chip::kI2c2Base, rcc};
    Fmc fmc{rcc};
    std::unique_ptr<Gt9xx> touch;
    bool buttonPressed = false;
    bool chipFitted = true; // a touch chip is on the board (selectTouchChip)

    explicit Impl(bool attachToBus)
    {
        rcc.link(&pwr, &flash);
        for (int i = 0; i < kPortCount; ++i)
        {
            ports[i] = std::make_unique<GpioPort>(i, rcc);
        }
        if (attachToBus)
        {
            rcc.attachAt(Rcc::kBase);
            pwr.attachAt(Pwr::kBase);
            flash.attachAt(Flash::kBase);
            for (auto& p : ports)
            {
                p->attachAt(p->base());
            }
            tim4.attachAt(tim4.base());
            tim7.attachAt(tim7.base());
            i2c2.attachAt(i2c2.base());
            fmc.attachAt(Fmc::kBase);
        }
        touch = std::make_unique<Gt9xx>(pin(chip::kTouchRstPin), chip::kTouchRstPin.pin,
                                        pin(chip::kTouchIntPin), chip::kTouchIntPin.pin);
        i2c2.attachDevice(touch.get());
        wire();
        applyKnobs();
    }

    // The chip's devices go before the ports they watch.
    ~Impl() { touch.reset(); }

    GpioPort& port(char letter) { return *ports[letter - 'A']; }
    GpioPort& pin(chip::Pin p) { return port(p.port); }

    // External resistors of the board.
    void wire()
    {
        pin(chip::kTouchRstPin).setBoardPull(chip::kTouchRstPin.pin, GpioPort::Pull::Up);
        pin(chip::kButtonPin).setBoardPull(chip::kButtonPin.pin, GpioPort::Pull::Down);
        pin(chip::kI2c2Scl).setBoardPull(chip::kI2c2Scl.pin, GpioPort::Pull::Up);
        pin(chip::kI2c2Sda).setBoardPull(chip::kI2c2Sda.pin, GpioPort::Pull::Up);
        // The touch sensor lies across the display: its X electrodes run along the display's
        // height. Both of the firmware's configuration blocks set X2Y (bit 3 of Module_Switch1),
        // which turns that back into display axes; no mirroring.
        touch->setMount(Gt9xx::SensorMount{true, false, false});
    }

    void applyKnobs()
    {
        for (const char* name : kStateKnobs)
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
        pin(chip::kButtonPin).release(chip::kButtonPin.pin);
        chipFitted = true;
        applyKnobs();
        rcc.reset(); // the clock observers see the power-on clocks once everything is back
    }

    // Every saveable part of board b in a fixed order; the same order restores them.
    template <typename Self, typename F>
    static void eachModel(Self& b, F&& f)
    {
        f(b.rcc);
        f(b.pwr);
        f(b.flash);
        for (const auto& p : b.ports)
        {
            f(*p);
        }
        f(b.tim4);
        f(b.tim7);
        f(b.i2c2);
        f(b.fmc);
        f(*b.touch);
    }
};

Board::Board(bool attachToBus) : impl_(std::make_unique<Impl>(attachToBus)) {}
Board::~Board() = default;

void Board::reset()
{
    impl_->reset();
}

void Board::applyKnob(const std::string& name)
{
    impl_->applyKnob(name);
}

void Board::selectTouchChip(board::TouchChip chip)
{
    Gt9xx& t = *impl_->touch;
    impl_->chipFitted = chip != board::TouchChip::None;
    t.setPresent(impl_->chipFitted && !faultOn("touch-absent"));
    t.setVariant(chip == board::TouchChip::GT911 ? Gt9xx::Variant::GT911 : Gt9xx::Variant::GT9157);
}

void Board::setFinger(int x, int y)
{
    impl_->touch->setFinger(x, y);
}
void Board::clearFinger()
{
    impl_->touch->clearFinger();
}

void Board::setButton(bool pressed)
{
    impl_->buttonPressed = pressed;
    GpioPort& p = impl_->pin(chip::kButtonPin);
    if (pressed)
    {
        p.drive(chip::kButtonPin.pin, true);
    }
    else
    {
        p.release(chip::kButtonPin.pin);
    }
}

Rcc& Board::rcc()
{
    return impl_->rcc;
}
Pwr& Board::pwr()
{
    return impl_->pwr;
}
Flash& Board::flash()
{
    return impl_->flash;
}
GpioPort& Board::gpio(char port)
{
    return impl_->port(port);
}
Timer& Board::tim4()
{
    return impl_->tim4;
}
Timer& Board::tim7()
{
    return impl_->tim7;
}
I2cMaster& Board::i2c2()
{
    return impl_->i2c2;
}
Fmc& Board::fmc()
{
    return impl_->fmc;
}
Gt9xx& Board::touch()
{
    return *impl_->touch;
}

void Board::save(StateWriter& w) const
{
    Impl::eachModel(*impl_, [&w](const auto& m) { m.save(w); });
    w.beginSection("BOARD", 1);
    w.boolean(impl_->buttonPressed);
    w.boolean(impl_->chipFitted);
    w.endSection();
}

void Board::restore(StateReader& r)
{
    Impl::eachModel(*impl_, [&r](auto& m) { m.restore(r); });
    r.beginSection("BOARD", 1);
    impl_->buttonPressed = r.boolean();
    impl_->chipFitted = r.boolean();
    r.endSection();
}

void Board::resumeEvents()
{
    Impl& b = *impl_;
    b.rcc.resumeEvents();
    b.pwr.resumeEvents();
    b.tim4.resumeEvents();
    b.tim7.resumeEvents();
    b.i2c2.resumeEvents();
    b.fmc.resumeEvents();
    b.touch->resumeEvents();
}

namespace
{
// A machine's own board, attached to its bus; fault knobs switched on that machine reach it.
struct BoardPart : MachinePart
{
    Board board{true};
};
const char kBoardPart = 0;

std::unique_ptr<MachinePart> makeBoard(Machine&)
{
    auto p = std::make_unique<BoardPart>();
    Board* b = &p->board;
    onFaultChange([b](const std::string& name) { b->applyKnob(name); });
    return p;
}
} // namespace

Board& defaultBoard()
{
    return static_cast<BoardPart&>(Machine::current().part(&kBoardPart, makeBoard)).board;
}

namespace
{
// Makes the first machine's board before main, ahead of any firmware register access; from then
// on every machine has one.
struct Installer
{
    Installer() { (void)defaultBoard(); }
} installer;
} // namespace

namespace board
{
void reset()
{
    defaultBoard().reset();
}

void selectTouchChip(TouchChip chip)
{
    defaultBoard().selectTouchChip(chip);
}

void setFinger(int x, int y)
{
    defaultBoard().setFinger(x, y);
}
void clearFinger()
{
    defaultBoard().clearFinger();
}

void setButton(bool pressed)
{
    defaultBoard().setButton(pressed);
}

std::vector<uint8_t> lastTouchConfig()
{
    return defaultBoard().touch().lastAcceptedConfig();
}

Rcc& rcc()
{
    return defaultBoard().rcc();
}
Pwr& pwr()
{
    return defaultBoard().pwr();
}
Flash& flash()
{
    return defaultBoard().flash();
}
GpioPort& gpio(char port)
{
    return defaultBoard().gpio(port);
}
Timer& tim4()
{
    return defaultBoard().tim4();
}
Timer& tim7()
{
    return defaultBoard().tim7();
}
I2cMaster& i2c2()
{
    return defaultBoard().i2c2();
}
Fmc& fmc()
{
    return defaultBoard().fmc();
}
Gt9xx& touch()
{
    return defaultBoard().touch();
}
} // namespace board

// ---- What other models ask about clocks and memory ------------------------------------------------------

bool peripheralClockOn(PeriphClock clock)
{
    return defaultBoard().rcc().clockOn(clock);
}
uint32_t sysclkHz()
{
    return defaultBoard().rcc().sysclkHz();
}
uint32_t hclkHz()
{
    return defaultBoard().rcc().hclkHz();
}
uint32_t pclk1Hz()
{
    return defaultBoard().rcc().pclk1Hz();
}
uint32_t pclk2Hz()
{
    return defaultBoard().rcc().pclk2Hz();
}
uint32_t apb1TimerClockHz()
{
    return defaultBoard().rcc().apb1TimerHz();
}
uint32_t ltdcPixelClockHz()
{
    return defaultBoard().rcc().ltdcPixelHz();
}
bool sdramReady()
{
    return defaultBoard().fmc().sdramReady();
}
} // namespace vboard

// Referenced by the link option of vboard_periph so that the wiring unit is always linked.
extern "C" const int vboard_periph_anchor = 1;
