// Model of one GPIO port of the STM32F429 (GPIOA..GPIOK): mode, output type, speed, pull and
// alternate-function registers, ODR/BSRR/IDR. Each pin has a level that devices of the board can
// drive and watch: a device drive wins, then an output the port drives (an open-drain 1 releases the
// pin), then the port's pull resistor, then the board's own pull resistor; a pin nobody drives or
// pulls is floating: its level is undefined (IDR reads 0; a device that samples it must not rely on
// it). A pin whose alternate function is the LCD pixel clock with a speed class below that clock's
// rate is a diagnostic. Writes while the port's clock is off are ignored and reported. Trace::Gpio gives one
// line per register write that changes what a pin does (its mode, and where they apply its alternate
// function, output type, pull and output level) or the level of an output pin; speed is not traced. Host
// code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vboard/chip.hpp"
#include "vboard/core.hpp"
#include "vboard/regblock.hpp"
#include "vboard/state.hpp"

namespace vboard
{
class Rcc;

class GpioPort : public RegisterBlock, public Saveable
{
public:
    static constexpr uint32_t kBaseA = chip::kGpioBase;
    static constexpr uint32_t kStride = chip::kGpioStride;

    // index 0 = port A ... 10 = port K; its base and clock gate follow from it.
    GpioPort(int index, Rcc& rcc);
    void reset();

    bool accessAllowed(uint32_t offset, bool write, uint32_t word) override;
    // Registers and pin state; the board wiring (pulls, watchers) is not state but construction.
    void save(StateWriter& w) const override;
    void restore(StateReader& r) override;

    char name() const { return static_cast<char>('A' + index_); }
    // "GPIOA" .. "GPIOK": the name of its saved state.
    const char* stateName() const { return kNames[index_]; }
    uint32_t base() const { return kBaseA + kStride * static_cast<uint32_t>(index_); }

    // ---- Board wiring ---------------------------------------------------------------------------
    enum class Pull
    {
        None,
        Up,
        Down
    };
    void setBoardPull(int pin, Pull pull);
    void drive(int pin, bool level); // a device drives the pin
    void release(int pin);           // the device lets go
    bool level(int pin) const { return ((levels_ >> pin) & 1u) != 0u; }
    // Nobody drives or pulls the pin: level() is then only a placeholder.
    bool floating(int pin) const { return ((floating_ >> pin) & 1u) != 0u; }
    // fn(level) runs on every change of the pin's level, and when it starts or stops floating.
    void watch(int pin, std::function<void(bool)> fn);

    // ---- Backdoor -------------------------------------------------------------------------------
    uint32_t mode(int pin) const { return (moder() >> (2 * pin)) & 3u; } // 0 in, 1 out, 2 AF, 3 analog
    bool openDrain(int pin) const { return ((value(kOtyper) >> pin) & 1u) != 0u; }
    uint32_t speed(int pin) const { return (value(kOspeedr) >> (2 * pin)) & 3u; }
    uint32_t pull(int pin) const { return (value(kPupdr) >> (2 * pin)) & 3u; } // 0 none, 1 up, 2 down
    uint32_t alternate(int pin) const { return (value(pin < 8 ? kAfrl : kAfrh) >> (4 * (pin & 7))) & 0xFu; }
    uint32_t odr() const { return value(kOdr); }

private:
    static constexpr uint32_t kModer = 0x00, kOtyper = 0x04, kOspeedr = 0x08, kPupdr = 0x0C, kIdr = 0x10,
                              kOdr = 0x14, kBsrr = 0x18, kLckr = 0x1C, kAfrl = 0x20, kAfrh = 0x24;
    uint32_t moder() const { return value(kModer); }
    bool clockOn() const;
    // What every register write does once it has been applied: trace, pin levels, clock pins.
    void written(uint32_t offset, uint32_t old);
    void update();
    void checkClockSpeeds();
    // What a pin does, as far as the trace shows it: mode, AF, output type, pull, output level.
    uint32_t effect(int pin) const;
    std::string describe(int pin) const;
    void traceChanges(const uint32_t (&before)[16]) const;

    static constexpr const char* kNames[chip::kGpioPortCount] = {
        "GPIOA", "GPIOB", "GPIOC", "GPIOD", "GPIOE", "GPIOF", "GPIOG", "GPIOH", "GPIOI", "GPIOJ", "GPIOK"};
    int index_;
    Rcc& rcc_;
    uint32_t driven_ = 0, driveLevel_ = 0; // device drives
    uint32_t boardUp_ = 0, boardDown_ = 0;
    uint32_t levels_ = 0;
    uint32_t floating_ = 0;
    uint32_t speedReported_ = 0;
    uint32_t contention_ = 0;
    std::vector<std::pair<int, std::function<void(bool)>>> watchers_;
};
} // namespace vboard
