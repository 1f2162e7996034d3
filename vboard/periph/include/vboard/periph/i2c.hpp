// Model of an STM32F4 I2C peripheral in master mode (the board uses I2C2 at 0x40005800 as the bus
// of its touch chip) and the bus it drives. Register-level: START/STOP/ACK/POS in CR1, the flags SB,
// ADDR, BTF, RXNE, TXE, AF in SR1 and MSL, BUSY, TRA in SR2 with their clearing sequences, DR with
// its shift register. Each byte takes 9 SCL periods computed from CCR and PCLK1; START and STOP one
// period each. A slave may stretch the clock: a byte starts only once the addressed slave releases
// SCL. Devices are attached by 7-bit address. Misuse (a write to DR outside a transfer, an address
// nobody answers is not misuse but a NACK) is a diagnostic. Fault knobs: nackAll (every address byte
// is answered with NACK), nackNth (only the n-th address byte from reset), stuck (the addressed
// slave holds SCL low: nothing after the address completes), arbitration (another master wins the
// bus during an address byte: ARLO, the peripheral drops to slave mode and the bus stays busy for
// the other master's transaction), busError (a misplaced START/STOP during a data byte: BERR; the
// slave takes it as the end of its transaction and answers nothing more, while the peripheral
// carries on as the reference manual says a master does). Transactions are traced on Trace::I2C.
// Interrupt and DMA requests of the peripheral are not modelled. Host code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vboard/core.hpp"
#include "vboard/regblock.hpp"
#include "vboard/state.hpp"

namespace vboard
{
class Rcc;

// A slave on the bus. Calls come in bus order: addressed, then bytes, then stop (also for a
// repeated start, which ends one transaction and begins the next).
class I2cDevice
{
public:
    virtual ~I2cDevice() = default;
    virtual const char* deviceName() const = 0;
    // Whether the device currently answers to this 7-bit address.
    virtual bool respondsTo(uint8_t address7) const = 0;
    // Start of a transaction addressed to it; returns the acknowledge.
    virtual bool addressed(bool read) = 0;
    // A byte written by the master; returns the acknowledge.
    virtual bool writeByte(uint8_t value) = 0;
    // The next byte the master reads; ack tells whether the master acknowledged it.
    virtual uint8_t readByte() = 0;
    virtual void readAcknowledged(bool ack) { (void)ack; }
    virtual void stop() = 0;
    // A slave that stretches the clock holds SCL low until this core cycle (0 or past: it does not).
    virtual uint64_t clockHeldUntil() const { return 0; }
};

class I2cMaster : public RegisterBlock, public EventTarget, public Saveable
{
public:
    static constexpr uint32_t kSize = 0x400u;

    I2cMaster(const char* name, uint32_t base, Rcc& rcc);
    // Power-on state; the fault knobs are cleared too.
    void reset();

    bool accessAllowed(uint32_t offset, bool write, uint32_t word) override;
    const char* eventTargetName() const override { return name_; }
    void onEvent(uint32_t tag, uint64_t arg) override;
    // The bus state, the fault knobs as applied and which attached device is addressed (by its
    // place in attachDevice order); the devices save their own state.
    void save(StateWriter& w) const override;
    void restore(StateReader& r) override;
    // Queues the bus phase a restored peripheral had in progress.
    void resumeEvents();

    uint32_t base() const { return base_; }
    void attachDevice(I2cDevice* device) { devices_.push_back(device); }

    // ---- Faults and backdoor --------------------------------------------------------------------
    struct Faults
    {
        bool nackAll = false;
        long nackNth = 0; // 1-based count of address bytes; 0 = off
        bool stuck = false;
        bool arbitrationAll = false;
        long arbitrationNth = 0;  // 1-based count of address bytes; 0 = off
        bool busErrorAll = false; // the first data byte of every transaction
        long busErrorNth = 0;     // 1-based count of data bytes from reset; 0 = off
    };
    Faults faults;
    // Releases a stuck bus: the transfer in progress continues.
    void setStuck(bool stuck);
    // SCL period in core cycles at the current configuration (0 when not configured).
    uint64_t bitCycles() const;
    uint64_t addressBytes() const { return addressBytes_; }
    bool busBusy() const { return busy_; }

private:
    enum class Phase
    {
        Idle,     // no transfer of ours
        Start,    // START being generated
        Address,  // SB set: waiting for the address byte in DR, then sending it
        AddrWait, // address sent: ADDR or AF, waiting for the ADDR clear
        Data,
        Stop // STOP being generated
    };

    // The bus phases that end with an event; the event's tag.
    enum class Step : uint32_t
    {
        None,
        StartDone,
        AddressDone,
        ByteDone,
        StopDone,
        OtherMasterDone
    };

    bool clockOn() const;
    uint32_t readRegister(uint32_t offset);
    void writeRegister(uint32_t offset, uint32_t old, uint32_t value);
    void softReset(); // SWRST: registers and state machine
    void schedule(uint64_t bits, Step step, uint64_t extraCycles = 0);
    void loseArbitration();
    void otherMasterDone();
    void startDone();
    void addressDone();
    void byteDone();
    void stopDone();
    void beginStop();
    void beginByte();
    void maybeStartReceive();
    void endTransaction(const char* how);
    void cancelEvent();

    const char* name_;
    uint32_t base_;
    Rcc& rcc_;
    std::vector<I2cDevice*> devices_;

    // State machine.
    Phase phase_ = Phase::Idle;
    bool busy_ = false, msl_ = false, tra_ = false;
    bool sb_ = false, addr_ = false, btf_ = false, af_ = false, berr_ = false, ovr_ = false, arlo_ = false;
    uint64_t dataBytes_ = 0;       // data bytes on the bus since reset (for busErrorNth)
    unsigned bytesInTransfer_ = 0; // data bytes of the current transaction
    bool sr1Read_ = false; // SR1 read since the last SB/ADDR/BTF event (first half of a clearing sequence)
    bool drFull_ = false, shiftFull_ = false, inFlight_ = false;
    uint8_t dr_ = 0, shift_ = 0;
    bool stopPending_ = false, startPending_ = false;
    bool lastAck_ = true;      // the master acknowledged the last byte received
    bool ackAtPrevEnd_ = true; // CR1.ACK when the previous byte ended (for POS)
    unsigned rxIndex_ = 0;
    bool stalled_ = false; // a byte could not complete because the slave holds SCL
    I2cDevice* target_ = nullptr;
    uint8_t address_ = 0;
    ModelEvent event_; // tagged with its Step
    uint64_t addressBytes_ = 0;
    std::string traceLine_;
};
} // namespace vboard
