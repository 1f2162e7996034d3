// The board around the chip, as the virtual board wires it: the models of RCC, PWR, FLASH, GPIOA..K,
// TIM4, TIM7, I2C2 and the FMC attached at their register addresses; the GT9157 on I2C2 with its
// reset line on PD11 (pulled up on the board) and its interrupt line on PD13; the push button on
// PA0 (pulled down, high while pressed). Part of every machine; the first machine's is made before
// main by a static constructor, so firmware and tests find the registers served from their first
// access.
//
// The front-end (simulator, tests) drives the board through the functions below; all of them run in
// the virtual core's single thread of control. reset() brings every model here back to power-on and
// then applies the fault knobs set with vboard::setFault: "i2c-nack" (every address byte NACKed;
// "i2c-nack=N" only the N-th), "i2c-stuck", "i2c-arbitration" (every address byte loses arbitration;
// "=N" only the N-th), "i2c-bus-error" (a bus error in the first data byte of every transaction;
// "=N" only in the N-th data byte), "touch-absent", "gt911", "touch-garbage".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vboard/state.hpp"

namespace vboard
{
class Rcc;
class Pwr;
class Flash;
class GpioPort;
class Timer;
class I2cMaster;
class Fmc;
class Gt9xx;

namespace board
{
enum class TouchChip
{
    GT9157,
    GT911,
    None
};
} // namespace board

// One board: its peripheral models and the devices on its pins and buses. Every machine has its own
// (defaultBoard(), reached by the functions in namespace board), made with it, attached to its
// register bus and made again by its reset. A free-standing instance is driven through its models'
// bus interfaces (tests that compare two boards); its models still raise interrupts, read the
// fault knobs and set the core clock of the current machine.
class Board : public Saveable
{
public:
    // attachToBus: attach the models at their register addresses (one board per bus).
    explicit Board(bool attachToBus = false);
    ~Board() override;
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // Every model back to power-on, then the fault knobs applied.
    void reset();
    // A fault knob switched during the run, for the knobs whose fault lives in a model's state.
    void applyKnob(const std::string& name);

    void selectTouchChip(board::TouchChip chip);
    void setFinger(int x, int y);
    void clearFinger();
    void setButton(bool pressed);

    Rcc& rcc();
    Pwr& pwr();
    Flash& flash();
    GpioPort& gpio(char port); // 'A'..'K'
    Timer& tim4();
    Timer& tim7();
    I2cMaster& i2c2();
    Fmc& fmc();
    Gt9xx& touch();

    // Every model's section, then the board's own (the push button, whether a chip is fitted).
    void save(StateWriter& w) const override;
    void restore(StateReader& r) override;
    // Queues the events a restored board's models had pending.
    void resumeEvents();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
// The current machine's board: the one the firmware's register accesses reach.
Board& defaultBoard();

namespace board
{
void reset();

// ---- Touch panel and push button ---------------------------------------------------------------------
void selectTouchChip(TouchChip chip);
// A finger at display pixel (x, y); it stays until clearFinger (moving it is another setFinger).
void setFinger(int x, int y);
void clearFinger();
void setButton(bool pressed);
// The last configuration block the touch chip accepted (186 bytes), empty before the first one.
std::vector<uint8_t> lastTouchConfig();

// ---- The models (test backdoors) ---------------------------------------------------------------------
Rcc& rcc();
Pwr& pwr();
Flash& flash();
GpioPort& gpio(char port); // 'A'..'K'
Timer& tim4();
Timer& tim7();
I2cMaster& i2c2();
Fmc& fmc();
Gt9xx& touch();
} // namespace board
} // namespace vboard
