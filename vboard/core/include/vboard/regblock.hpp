// Declared registers: a model lists its registers the way the reference manual tabulates them
// (offset, name, reset value, the bits software can write, how a read or write acts) and adds hooks
// only where a register does more than store bits. The block serves bus accesses of any size: a
// narrow store changes only its byte lanes, and the other bytes of a register with side effects
// carry "no effect" (zero for write-only and write-one-to-clear bits, one for write-zero-to-clear
// bits, the current value for read-write bits), so a halfword store to the reset half of a GPIO BSRR
// resets only those pins. The block keeps the registers' values itself; the bus mirror cell of a
// register holds what a read of it returns (for a register whose reads have side effects or are
// computed, what the last read returned). Host code.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "vboard/core.hpp"
#include "vboard/state.hpp"

namespace vboard
{
enum class Access : uint8_t
{
    ReadOnly,         // writes have no effect
    ReadWrite,        // writable bits take the written value
    WriteOneToClear,  // writing 1 clears a writable bit, 0 leaves it
    WriteZeroToClear, // writing 0 clears a writable bit, 1 leaves it
    ClearOnRead,      // a read returns the value and clears the writable bits; writes have no effect
    WriteOnly         // a write acts (through its hook), a read returns 0
};

struct RegisterSpec
{
    uint32_t offset;
    const char* name;
    uint32_t reset;
    uint32_t writable; // bits a write (or a clearing read) acts on
    Access access;
    uint32_t count = 1; // consecutive words of the same kind (a table such as a colour look-up table)
};

// A write the model ignores because its clock is off: reported as "<prefix>write 0x... at offset
// 0x... while its clock is off: ignored" (offsetDigits hex digits). Returns clockOn, so a model's
// accessAllowed is one call.
bool reportClockGate(const char* model, uint32_t offset, uint32_t word, int offsetDigits, const char* prefix);
inline bool clockGate(bool clockOn, bool write, const char* model, uint32_t offset, uint32_t word,
                      int offsetDigits = 2, const char* prefix = "")
{
    return clockOn || (write && reportClockGate(model, offset, word, offsetDigits, prefix));
}

// One event a model keeps, as data: its due cycle, tag and argument stay known, so that a saved model
// can have it queued again when it is restored (the event queue itself is the core's to save).
class ModelEvent
{
public:
    ~ModelEvent() { cancel(); }
    // Queues it (a pending one is not cancelled: callers cancel where the model means to).
    void schedule(uint64_t at, EventTarget* target, uint32_t tag, uint64_t arg = 0);
    void cancel();
    // The model's onEvent calls this first: the event is no longer pending.
    void fired() { id_ = 0; }
    bool pending() const { return id_ != 0; }
    uint64_t at() const { return at_; }
    uint32_t tag() const { return tag_; }
    // Whether it was pending, when and with what; restore cancels a pending one and keeps the saved
    // one for resume.
    void save(StateWriter& w) const;
    void restore(StateReader& r);
    // Queues the event restore read if it was pending then, or takes it back from the queue when a
    // restored core queue holds it already; calling it again after such a restore takes it back.
    void resume(EventTarget* target);

private:
    EventId id_ = 0;
    uint64_t at_ = 0;
    uint32_t tag_ = 0;
    uint64_t arg_ = 0;
    bool resume_ = false;
};

class RegisterBlock : public Peripheral
{
public:
    // size: bytes of the block's window; offsets not declared read 0 and ignore writes (unmappedRead
    // and unmappedWrite may say otherwise).
    RegisterBlock(uint32_t size, std::initializer_list<RegisterSpec> registers);
    ~RegisterBlock() override;
    RegisterBlock(const RegisterBlock&) = delete;
    RegisterBlock& operator=(const RegisterBlock&) = delete;

    // Attaches the block to the bus at base; the mirror cells then follow the registers.
    void attachAt(uint32_t base);
    bool attached() const { return mirror_ != nullptr; }

    // Every register back to its reset value (hooks are not called).
    void resetRegisters();
    // A register's reset value (before resetRegisters), for blocks whose instances differ (GPIOA/B).
    void setResetValue(uint32_t offset, uint32_t value);

    // After a write has been applied to the register's value: old is the value before, word the
    // access as a full word (other lanes filled with their "no effect" bytes).
    using WriteHook = std::function<void(uint32_t old, uint32_t word)>;
    // Computes what a read returns from the stored value (and may act: a read that clears a flag).
    using ReadHook = std::function<uint32_t(uint32_t stored)>;
    void onWrite(uint32_t offset, WriteHook hook);
    void onRead(uint32_t offset, ReadHook hook);
    // Whether an access at offset is served at all (default: always); a refused write is not applied
    // and runs no hook, a refused read returns 0. Models gate on their clock here.
    virtual bool accessAllowed(uint32_t offset, bool write, uint32_t word)
    {
        return (void)offset, (void)write, (void)word, true;
    }

    // The value of a register as the model keeps it (no side effects); set() changes it (and its
    // mirror cell) without running hooks.
    uint32_t value(uint32_t offset) const { return regs_[indexOf(offset)].value; }
    uint32_t& valueRef(uint32_t offset) { return regs_[indexOf(offset)].value; }
    void set(uint32_t offset, uint32_t v);
    void setBits(uint32_t offset, uint32_t bits) { set(offset, value(offset) | bits); }
    void clearBits(uint32_t offset, uint32_t bits) { set(offset, value(offset) & ~bits); }
    // Refreshes the mirror cell of a register whose read is computed, after the model changed it.
    void refreshMirror(uint32_t offset);

    // Name of the register at offset ("ISR", "L1CFBAR"), or nullptr where none is declared.
    const char* registerName(uint32_t offset) const;
    bool declared(uint32_t offset) const;

    // ---- Bus ------------------------------------------------------------------------------------
    uint32_t busRead(uint32_t offset, unsigned size, uint32_t& stored) override;
    void busWrite(uint32_t offset, unsigned size, uint32_t value, uint32_t& stored) override;
    uint32_t read(uint32_t offset, uint32_t stored) override;
    void write(uint32_t offset, uint32_t value, uint32_t& stored) override;

    // Every register's value, for a model's saved state (the hooks are code, not state).
    void saveRegisters(StateWriter& w) const;
    void restoreRegisters(StateReader& r);

protected:
    virtual uint32_t unmappedRead(uint32_t offset) { return (void)offset, 0u; }
    virtual void unmappedWrite(uint32_t offset, uint32_t word) { (void)offset, (void)word; }

private:
    struct Cell
    {
        const char* name;
        uint32_t offset, reset, writable, value;
        Access access;
        ReadHook readHook;
        WriteHook writeHook;
    };
    size_t indexOf(uint32_t offset) const
    {
        const int32_t i = offset < size_ ? byWord_[offset / 4u] : -1;
        if (i < 0)
        {
            undeclared(offset);
        }
        return static_cast<size_t>(i);
    }
    [[noreturn]] void undeclared(uint32_t offset) const;
    void mirrorOut(const Cell& c, uint32_t readValue);
    uint32_t readWord(uint32_t offset);
    void writeWord(uint32_t offset, uint32_t word, uint32_t lanes);

    uint32_t size_;
    std::vector<Cell> regs_;
    std::vector<int32_t> byWord_; // cell index of each word of the window, -1 where none
    uint32_t* mirror_ = nullptr;
};
} // namespace vboard
