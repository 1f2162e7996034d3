// The virtual core as one object: virtual time, the event queue, the register bus and its mirrors,
// the exception model (NVIC, SCB, SysTick), the DWT cycle counter, diagnostics, traces and fault
// knobs. The free functions of core.hpp and cpu.hpp act on the current machine. The simulator has
// one machine per process (created on first use, since static constructors of the linked firmware
// already touch registers); the emulator may create several and switches between them with Use.
// Host code; single-threaded.
#pragma once

#include <memory>
#include <string>

#include "vboard/core.hpp"
#include "vboard/state.hpp"

namespace vboard
{
namespace detail
{
struct State;
}

class Machine : public Saveable
{
public:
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

    // Back to the power-on state: time 0, no events, no models attached (their owners attach them
    // again), the core's own registers at their reset values.
    void reset();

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
    std::unique_ptr<detail::State> state_;
};
} // namespace vboard
