// The virtual core as one object: virtual time, the event queue, the register bus and its mirrors,
// the exception model (NVIC, SCB, SysTick), the DWT cycle counter, diagnostics, traces and fault
// knobs, and the parts the layers above contribute (the board's models, the graphics). The free
// functions of core.hpp and cpu.hpp, and those of the board and the graphics, act on the current
// machine. The simulator has one machine per process (created on first use, since static
// constructors of the linked firmware already touch registers); the emulator may create several
// and switches between them with Use. Host code; single-threaded.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vboard/core.hpp"
#include "vboard/state.hpp"

namespace vboard
{
namespace detail
{
struct State;
}

// A part of the board that a layer above the core contributes (the board's models, its graphics):
// every machine has its own, made with the machine and made again by its reset.
class MachinePart
{
public:
    virtual ~MachinePart() = default;
};

class Machine : public Saveable
{
public:
    // Makes a machine's part; called with that machine current.
    using PartFactory = std::unique_ptr<MachinePart> (*)(Machine& m);

    Machine();
    ~Machine() override;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // The machine the free functions act on; a default one is created when none is current.
    static Machine& current();
    // Makes this machine current until the Use ends (the previous one is current again).
    class Use
    {
    public:
        explicit Use(Machine& m);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        Machine* previous_;
    };

    // Back to the power-on state: time 0, no events, the core's own registers at their reset values
    // and every part made again (models attached by others than the parts are not attached again).
    // References to the machine's parts do not survive it.
    void reset();

    // This machine's part of the kind identified by the address of `key`, made by `make` on first
    // use. The first use declares the kind: every machine made afterwards makes its part with it,
    // in the order the kinds were first used.
    MachinePart& part(const void* key, PartFactory make)
    {
        for (auto& p : parts_) // a handful of parts; asked on the models' hot paths
        {
            if (p.first == key)
            {
                return *p.second;
            }
        }
        return makePart(key, make);
    }

    // Event targets a restored queue may name (a target that schedules registers itself, so only a
    // target of a fresh machine that is to receive a saved queue needs this).
    void addEventTarget(EventTarget* target);

    // The core's complete state: time, the events that are data (closure events of front-ends are
    // not part of it), the register mirrors, the exception model, SysTick, DWT, diagnostics, fault
    // knobs and trace switches, the SDRAM bus's arbiter (sdram_bus.hpp). Restore expects the same models
    // attached (a mirror whose block is missing is attached as a scratch block) and the event targets known
    // by name.
    void save(StateWriter& w) const override;
    void restore(StateReader& r) override;

    detail::State& state() { return *state_; }

private:
    MachinePart& makePart(const void* key, PartFactory make);
    void makeDeclaredParts();
    void dropParts();
    std::unique_ptr<detail::State> state_;
    std::vector<std::pair<const void*, std::unique_ptr<MachinePart>>> parts_; // in the order made
};
} // namespace vboard
