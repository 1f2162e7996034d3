// GPIO port model.
#include "vboard/periph/gpio.hpp"

#include <cinttypes>

#include "vboard/periph/clocks.hpp"
#include "vboard/probe.hpp"

namespace vboard
{
namespace
{
// Highest toggle rate of each OSPEEDR class, from the STM32F429 datasheet's I/O AC characteristics
// at VDD >= 2.7 V: low 2 MHz (CL = 50 pF), medium 25 MHz (50 pF), fast 50 MHz (40 pF), high
// 100 MHz (30 pF).
constexpr uint32_t kSpeedLimitHz[4] = {2000000u, 25000000u, 50000000u, 100000000u};
// Indexed by the same speed class, 0 to 3, as kSpeedLimitHz, so the two tables must stay in step.
constexpr const char* kSpeedName[4] = {"low", "medium", "fast", "high"};

// Pins whose alternate function is the LCD-TFT pixel clock output (LCD_CLK, AF14).
struct ClockPin
{
    // port is compared with index_, which counts from 0 for port A, so 4 is port E.
    int port, pin;
};
constexpr ClockPin kLcdClockPins[] = {{4, 14}, {6, 7}}; // PE14, PG7
} // namespace

GpioPort::GpioPort(int index, Rcc& rcc)
    : RegisterBlock(kStride, {{kModer, "MODER", 0, 0xFFFFFFFFu, Access::ReadWrite},
                              {kOtyper, "OTYPER", 0, 0xFFFFu, Access::ReadWrite},
                              {kOspeedr, "OSPEEDR", 0, 0xFFFFFFFFu, Access::ReadWrite},
                              {kPupdr, "PUPDR", 0, 0xFFFFFFFFu, Access::ReadWrite},
                              {kIdr, "IDR", 0, 0, Access::ReadOnly},
                              {kOdr, "ODR", 0, 0xFFFFu, Access::ReadWrite},
                              {kBsrr, "BSRR", 0, 0xFFFFFFFFu, Access::WriteOnly},
                              {kLckr, "LCKR", 0, 0x1FFFFu, Access::ReadWrite},
                              {kAfrl, "AFRL", 0, 0xFFFFFFFFu, Access::ReadWrite},
                              {kAfrh, "AFRH", 0, 0xFFFFFFFFu, Access::ReadWrite}}),
      index_(index), rcc_(rcc)
{
    // Ports A and B come up with the debug pins in their alternate function.
    setResetValue(kModer, index_ == 0 ? 0xA8000000u : index_ == 1 ? 0x00000280u : 0u);
    // Two bits per pin: in 0x0C000000 bits 27:26 are 3, the high class for pin 13; 0x000000C0 does
    // the same for pin 3.
    setResetValue(kOspeedr, index_ == 0 ? 0x0C000000u : index_ == 1 ? 0x000000C0u : 0u);
    // 0x64000000 holds 01, 10, 01 for pins 15, 14 and 13: pull-up, pull-down, pull-up. Port B's
    // 0x100 is a pull-up on pin 4.
    setResetValue(kPupdr, index_ == 0 ? 0x64000000u : index_ == 1 ? 0x00000100u : 0u);
    for (uint32_t offset : {kModer, kOtyper, kOspeedr, kPupdr, kOdr, kLckr, kAfrl, kAfrh})
    {
        onWrite(offset, [this, offset](uint32_t old, uint32_t) { written(offset, old); });
    }
    // The upper half resets pins and the lower half sets them. With ODR at 0x0003, the word
    // 0x00010004 clears pin 0 and sets pin 2, which gives 0x0006; the mask drops the reset half.
    onWrite(kBsrr,
            [this](uint32_t, uint32_t word)
            {
                // Set wins over reset when both bits of a pin are written.
                const uint32_t old = odr();
                set(kOdr, ((old & ~(word >> 16)) | word) & 0xFFFFu);
                // Passed on as a change of ODR, so a BSRR write is traced and reaches the pins the
                // same way as a direct ODR write.
                written(kOdr, old);
            });
    onRead(kIdr,
           [this](uint32_t)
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
           });
    reset();
}

// What the board does to the pins (driven_, driveLevel_, the board pulls) survives a port reset;
// update() then works out the levels those leave with the reset registers.
void GpioPort::reset()
{
    resetRegisters();
    speedReported_ = 0;
    update();
}

bool GpioPort::clockOn() const
{
    return rcc_.gateOn(0x30u, 1u << index_);
}

bool GpioPort::accessAllowed(uint32_t offset, bool write, uint32_t word)
{
    const char prefix[] = {'G', 'P', 'I', 'O', name(), ':', ' ', '\0'};
    return clockGate(clockOn(), write, "GPIO", offset, word, 2, prefix);
}

// Runs after the register has taken its new value. effect() reads several registers, so the old
// value is put back for a moment to see what the 16 pins did before the write, then the new value
// returns. Nothing may act on the pins between the two swaps.
void GpioPort::written(uint32_t offset, uint32_t old)
{
    // What the pins did before the write, from the register's old value.
    uint32_t before[16];
    const uint32_t now = value(offset);
    valueRef(offset) = old;
    for (int pin = 0; pin < 16; ++pin)
    {
        before[pin] = effect(pin);
    }
    valueRef(offset) = now;
    // Traced before the pin levels move, so that what a device does about them comes after.
    traceChanges(before);
    update();
    checkClockSpeeds();
}

// A clock output toggles at its clock's rate: the pin's speed class must allow it, or the edges
// the panel samples are slow and rounded.
void GpioPort::checkClockSpeeds()
{
    for (const ClockPin& c : kLcdClockPins)
    {
        if (c.port != index_)
        {
            continue;
        }
        const uint32_t bit = 1u << c.pin;
        const uint32_t hz = rcc_.ltdcPixelHz();
        // At a 9 MHz pixel clock the low class (2 MHz) is too slow and the medium class (25 MHz)
        // is enough.
        const bool tooSlow = mode(c.pin) == 2u && alternate(c.pin) == 14u && hz > kSpeedLimitHz[speed(c.pin)];
        if (tooSlow && (speedReported_ & bit) == 0u)
        {
            diag("GPIO",
                 "P%c%d carries the LTDC pixel clock at %" PRIu32 " Hz, above the %" PRIu32
                 " Hz of its %s speed setting",
                 name(), c.pin, hz, kSpeedLimitHz[speed(c.pin)], kSpeedName[speed(c.pin)]);
        }
        // The bit remembers that the pin was reported. It clears once the setting is fast enough,
        // so a later slow setting is reported again.
        speedReported_ = tooSlow ? speedReported_ | bit : speedReported_ & ~bit;
    }
}

// Packs what a pin does into one word: mode in bits 0-1, alternate function in 2-5, open-drain in
// 6, pull in 7-8, output level in 9. Fields without effect in the current mode are left out, so
// changing the AF number of an input is no change. A push-pull output with pull-up at high gives 1
// + 0x80 + 0x200 = 0x281.
uint32_t GpioPort::effect(int pin) const
{
    const uint32_t m = mode(pin);
    uint32_t e = m;
    if (m == 2u)
    {
        e |= alternate(pin) << 2;
    }
    if (m == 1u || m == 2u)
    {
        e |= (openDrain(pin) ? 1u : 0u) << 6;
    }
    if (m != 3u)
    {
        e |= pull(pin) << 7;
    }
    if (m == 1u)
    {
        e |= ((odr() >> pin) & 1u) << 9;
    }
    return e;
}

// The text also serves traceChanges() as the key for grouping: pins with equal text share a group,
// so outputs at different levels are listed apart.
std::string GpioPort::describe(int pin) const
{
    static const char* const pulls[4] = {"no pull", "pull-up", "pull-down", "reserved pull"};
    const uint32_t m = mode(pin);
    const char* const type = openDrain(pin) ? "open-drain" : "push-pull";
    char text[64];
    switch (m)
    {
    case 0:
        std::snprintf(text, sizeof text, "input, %s", pulls[pull(pin)]);
        break;
    case 1:
        std::snprintf(text, sizeof text, "output %s, %s, %s", type, pulls[pull(pin)],
                      ((odr() >> pin) & 1u) != 0u ? "high" : "low");
        break;
    case 2:
        std::snprintf(text, sizeof text, "AF%" PRIu32 " %s, %s", alternate(pin), type, pulls[pull(pin)]);
        break;
    default:
        std::snprintf(text, sizeof text, "analog");
        break;
    }
    return text;
}

void GpioPort::traceChanges(const uint32_t (&before)[16]) const
{
    if (!traceOn(Trace::Gpio))
    {
        return;
    }
    // A level write only moves the level bit; any other change is a configuration.
    constexpr uint32_t kLevel = 1u << 9;
    // A pin lands in one of the two masks at most. An input that becomes a high output differs in
    // mode and level and counts as configured; a plain toggle differs in exactly bit 9 and counts
    // as moved.
    uint32_t configured = 0;
    uint32_t moved = 0;
    for (int pin = 0; pin < 16; ++pin)
    {
        const uint32_t diff = before[pin] ^ effect(pin);
        configured |= (diff & ~kLevel) != 0u ? 1u << pin : 0u;
        moved |= diff == kLevel ? 1u << pin : 0u;
    }
    // Pins that end up alike share one group: "pins 4,7 configured: ...; pin 9 configured: ...".
    std::string line;
    auto group = [&](uint32_t pins, bool config)
    {
        // Each pass takes the lowest pin left and gathers those like it. That pin matches itself
        // and is removed, so the loop ends; the nonzero test also keeps __builtin_ctz defined.
        while (pins != 0u)
        {
            const int first = __builtin_ctz(pins);
            auto driven = [this](int pin) { return ((odr() >> pin) & 1u) != 0u; };
            const std::string what = config ? describe(first) : (driven(first) ? "high" : "low");
            std::string list;
            int count = 0;
            for (int pin = first; pin < 16; ++pin)
            {
                const bool alike = config ? describe(pin) == what : driven(pin) == driven(first);
                if (((pins >> pin) & 1u) != 0u && alike)
                {
                    list += (count++ == 0 ? "" : ",") + std::to_string(pin);
                    pins &= ~(1u << pin);
                }
            }
            line += line.empty() ? "" : "; ";
            line += std::string(count == 1 ? "pin " : "pins ") + list + (config ? " configured: " : " set ") +
                    what;
        }
    };
    group(configured, true);
    group(moved, false);
    if (!line.empty())
    {
        trace(Trace::Gpio, "GPIO%c %s", name(), line.c_str());
    }
}

void GpioPort::setBoardPull(int pin, Pull pull)
{
    const uint32_t bit = 1u << pin;
    // Any value other than Up or Down leaves the pin without a board pull.
    boardUp_ = (boardUp_ & ~bit) | (pull == Pull::Up ? bit : 0u);
    boardDown_ = (boardDown_ & ~bit) | (pull == Pull::Down ? bit : 0u);
    update();
}

// The device keeps driving the pin until release(), and its level overrides the port's own output
// and the pulls.
void GpioPort::drive(int pin, bool level)
{
    const uint32_t bit = 1u << pin;
    driven_ |= bit;
    driveLevel_ = (driveLevel_ & ~bit) | (level ? bit : 0u);
    update();
}

void GpioPort::release(int pin)
{
    // driveLevel_ may keep its old bit, as it is read only while the driven_ bit is set.
    driven_ &= ~(1u << pin);
    update();
}

// The callback is not run on registration; a watcher that needs the present level has to ask for
// it, as Gt9xx::reset() does.
void GpioPort::watch(int pin, std::function<void(bool)> fn)
{
    watchers_.emplace_back(pin, std::move(fn));
}

// Resolves the 16 pins afresh, strongest source first: an outside device, the port's output, the
// internal pull, the board's pull. With none of them the pin floats and reads 0.
void GpioPort::update()
{
    uint32_t levels = 0;
    uint32_t floating = 0;
    uint32_t contention = 0;
    for (int pin = 0; pin < 16; ++pin)
    {
        const uint32_t bit = 1u << pin;
        const uint32_t m = mode(pin);
        const bool drivesHigh = (odr() & bit) != 0u;
        // An open-drain output drives only its low level; at high it lets go and the pulls decide.
        const bool outputDrives = m == 1u && (!openDrain(pin) || !drivesHigh);
        bool level;
        if ((driven_ & bit) != 0u)
        {
            level = (driveLevel_ & bit) != 0u;
            if (outputDrives && level != drivesHigh)
            {
                contention |= bit;
                // contention_ still holds the previous result here, so a conflict that persists is
                // reported once and a new one again.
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
            if (((boardUp_ | boardDown_) & bit) == 0u)
            {
                floating |= bit;
            }
        }
        levels |= level ? bit : 0u;
    }
    contention_ = contention;
    // A pin that starts or stops floating changes too, even where its placeholder level stays.
    const uint32_t changed = (levels ^ levels_) | (floating ^ floating_);
    // Stored before the watchers run, because they read the port's state back and may call drive()
    // or release(), which enters update() again.
    floating_ = floating;
    levels_ = levels;
    probe::gpioLevels(index_, levels_, moder());
    if (changed == 0u)
    {
        return;
    }
    for (auto& w : watchers_)
    {
        if ((changed >> w.first) & 1u)
        {
            // A watcher may be called with the level it already had, when only the floating state
            // changed.
            w.second(level(w.first));
        }
    }
}
// restore() must read the values in this same order.
void GpioPort::save(StateWriter& w) const
{
    w.beginSection(stateName(), 1);
    saveRegisters(w);
    for (uint32_t v :
         {driven_, driveLevel_, boardUp_, boardDown_, levels_, floating_, speedReported_, contention_})
    {
        w.u32(v);
    }
    w.endSection();
}

// The levels are loaded as saved, without update(), so no watcher runs during a restore.
void GpioPort::restore(StateReader& r)
{
    r.beginSection(stateName(), 1);
    restoreRegisters(r);
    for (uint32_t* v : {&driven_, &driveLevel_, &boardUp_, &boardDown_, &levels_, &floating_, &speedReported_,
                        &contention_})
    {
        *v = r.u32();
    }
    r.endSection();
}
} // namespace vboard
