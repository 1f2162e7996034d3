// I2C master model.
#include "vboard/periph/i2c.hpp"

#include <cinttypes>

#include "vboard/periph/clocks.hpp"
#include "vboard/probe.hpp"

namespace vboard
{
namespace
{
constexpr uint32_t CR1 = 0x00, CR2 = 0x04, OAR1 = 0x08, OAR2 = 0x0C, DR = 0x10, SR1 = 0x14, SR2 = 0x18,
                   CCR = 0x1C, TRISE = 0x20, FLTR = 0x24;
constexpr uint32_t PE = 1u << 0, START = 1u << 8, STOP = 1u << 9, ACK = 1u << 10, POS = 1u << 11,
                   SWRST = 1u << 15;
constexpr uint32_t CCR_FS = 1u << 15, CCR_DUTY = 1u << 14;
// CR2's error, event and buffer interrupt enables and its DMA request bit.
constexpr uint32_t kInterruptEnables = (1u << 8) | (1u << 9) | (1u << 10) | (1u << 11);
constexpr uint64_t kByteBits = 9; // 8 data bits and the acknowledge
} // namespace

// START and STOP are left out of CR1's writable bits because the state machine sets and clears
// them itself. SR1 and SR2 are put together from the flags at each read, so the stored register
// values are not what software sees.
I2cMaster::I2cMaster(const char* name, uint32_t base, Rcc& rcc)
    : RegisterBlock(kSize, {{CR1, "CR1", 0, ~(START | STOP), Access::ReadWrite},
                            {CR2, "CR2", 0, 0x1F3Fu, Access::ReadWrite},
                            {OAR1, "OAR1", 0, 0xC3FFu, Access::ReadWrite},
                            {OAR2, "OAR2", 0, 0xFFu, Access::ReadWrite},
                            {DR, "DR", 0, 0xFFu, Access::ReadWrite},
                            {SR1, "SR1", 0, 0x0F00u, Access::WriteZeroToClear},
                            {SR2, "SR2", 0, 0, Access::ReadOnly},
                            {CCR, "CCR", 0, 0xCFFFu, Access::ReadWrite},
                            {TRISE, "TRISE", 2, 0x3Fu, Access::ReadWrite},
                            {FLTR, "FLTR", 0, 0x1Fu, Access::ReadWrite}}),
      name_(name), base_(base), rcc_(rcc)
{
    // The flags, the data register and the bus are the state machine's; a read of them may act.
    for (uint32_t offset : {DR, SR1, SR2})
    {
        onRead(offset, [this, offset](uint32_t) { return readRegister(offset); });
    }
    for (uint32_t offset : {CR1, CR2, OAR1, OAR2, DR, SR1, CCR, TRISE, FLTR})
    {
        onWrite(offset, [this, offset](uint32_t old, uint32_t word) { writeRegister(offset, old, word); });
    }
    reset();
}

bool I2cMaster::accessAllowed(uint32_t offset, bool write, uint32_t word)
{
    return clockGate(clockOn(), write, name_, offset, word);
}

void I2cMaster::cancelEvent()
{
    event_.cancel();
}

// A full reset also clears the byte counters and the injected faults. Software writing SWRST gets
// only softReset(), so faults aimed at the Nth byte keep counting across a driver's recovery.
void I2cMaster::reset()
{
    softReset();
    addressBytes_ = 0;
    dataBytes_ = 0;
    faults = Faults{};
}

void I2cMaster::softReset()
{
    cancelEvent();
    // Ends the device's transaction before the pointer is dropped, so that it is not left halfway
    // through one.
    if (target_ != nullptr)
    {
        target_->stop();
    }
    resetRegisters();
    phase_ = Phase::Idle;
    busy_ = msl_ = tra_ = false;
    sb_ = addr_ = btf_ = af_ = berr_ = ovr_ = arlo_ = false;
    bytesInTransfer_ = 0;
    sr1Read_ = false;
    drFull_ = shiftFull_ = inFlight_ = false;
    dr_ = shift_ = 0;
    stopPending_ = startPending_ = false;
    lastAck_ = ackAtPrevEnd_ = true;
    rxIndex_ = 0;
    stalled_ = false;
    target_ = nullptr;
    address_ = 0;
    traceLine_.clear();
}

bool I2cMaster::clockOn() const
{
    return rcc_.clockOn(PeriphClock::I2C2);
}

// Length of one SCL period in core cycles, or 0 when the bus clock cannot run.
uint64_t I2cMaster::bitCycles() const
{
    const uint32_t pclk = rcc_.pclk1Hz();
    const uint32_t ccr = this->value(CCR) & 0xFFFu;
    if (pclk == 0u || ccr == 0u)
    {
        return 0;
    }
    // SCL high plus low time in PCLK1 periods: 2 x CCR in standard mode, 3 x or 25 x CCR in fast mode.
    const uint64_t ticks = (this->value(CCR) & CCR_FS) == 0u
                               ? 2u * ccr
                               : ((this->value(CCR) & CCR_DUTY) != 0u ? 25u * ccr : 3u * ccr);
    // Rounded up. With a 168 MHz core, PCLK1 at 42 MHz and CCR = 210 in standard mode, 420 ticks
    // become 1680 cycles, which is 100 kHz.
    return (ticks * coreClockHz() + pclk - 1u) / pclk;
}

// Replaces any pending step, as the bus does one thing at a time. The duration is given in SCL
// periods and turned into cycles with the clock settings of this moment.
void I2cMaster::schedule(uint64_t bits, Step step, uint64_t extraCycles)
{
    cancelEvent();
    const uint64_t perBit = bitCycles();
    // The old step is already cancelled by now, so the bus stays in its phase until software
    // resets or disables the peripheral.
    if (perBit == 0u)
    {
        diag(name_, "bus clock not configured (CCR 0 or no PCLK1): the transfer does not progress");
        return;
    }
    event_.schedule(now() + extraCycles + bits * perBit, this, static_cast<uint32_t>(step));
}

void I2cMaster::onEvent(uint32_t tag, uint64_t)
{
    // Marked as done first, because the step called below often schedules the next one.
    event_.fired();
    switch (static_cast<Step>(tag))
    {
    case Step::StartDone:
        startDone();
        break;
    case Step::AddressDone:
        addressDone();
        break;
    case Step::ByteDone:
        byteDone();
        break;
    case Step::StopDone:
        stopDone();
        break;
    case Step::OtherMasterDone:
        otherMasterDone();
        break;
    case Step::None:
        break;
    }
}

// ---- Bus phases -------------------------------------------------------------------------------------------

void I2cMaster::startDone()
{
    probe::i2cStart(bitCycles());
    sb_ = true;
    msl_ = true;
    busy_ = true;
    tra_ = false;
    addr_ = btf_ = false;
    // Forgets earlier reads: the SR1 read that belongs to SB has to come after SB is set.
    sr1Read_ = false;
    phase_ = Phase::Address;
    clearBits(CR1, START);
    // STOP was requested while the start condition was still going out; it follows at once,
    // without an address.
    if (stopPending_)
    {
        beginStop();
    }
}

void I2cMaster::addressDone()
{
    inFlight_ = false;
    // Counted since reset(), which is what the Nth-byte address faults compare with.
    ++addressBytes_;
    // Tested before the devices are asked, so none of them notices the lost address.
    if (faults.arbitrationAll ||
        (faults.arbitrationNth > 0 && static_cast<uint64_t>(faults.arbitrationNth) == addressBytes_))
    {
        loseArbitration();
        return;
    }
    // The byte carries the address in bits 7:1 and the direction in bit 0: 0xBB is a read from
    // 0x5D.
    const uint8_t a7 = address_ >> 1;
    const bool read = (address_ & 1u) != 0u;
    I2cDevice* device = nullptr;
    // The first attached device that answers gets the transaction.
    for (I2cDevice* d : devices_)
    {
        if (d->respondsTo(a7))
        {
            device = d;
            break;
        }
    }
    const bool forcedNack =
        faults.nackAll || (faults.nackNth > 0 && static_cast<uint64_t>(faults.nackNth) == addressBytes_);
    // A forced NACK or a missing device skips addressed(), so a refused device keeps its state.
    const bool ack = !forcedNack && device != nullptr && device->addressed(read);
    probe::i2cByte(address_, ack, bitCycles());
    char head[48];
    std::snprintf(head, sizeof head, "%s %s 0x%02X", name_, read ? "R" : "W", a7);
    traceLine_ = head;
    // After a NACK the phase stays here, with the bus still held, until software asks for STOP or
    // a new START.
    phase_ = Phase::AddrWait;
    if (ack)
    {
        target_ = device;
        bytesInTransfer_ = 0;
        // No data moves while ADDR is set; software clears it by reading SR1 and then SR2.
        addr_ = true;
        tra_ = !read;
        sr1Read_ = false;
        rxIndex_ = 0;
        lastAck_ = true;
        ackAtPrevEnd_ = (this->value(CR1) & ACK) != 0u;
        drFull_ = shiftFull_ = btf_ = false;
        phase_ = Phase::Data;
    }
    else
    {
        af_ = true;
        target_ = nullptr;
        traceLine_ += " NACK";
    }
    // A STOP requested while the address was going out had to wait for its end.
    if (stopPending_)
    {
        beginStop();
    }
}

// Another master sent a lower address bit while ours was high: it owns the bus from here. The
// peripheral leaves master mode at once and sees the bus busy until that master's STOP (its address,
// one data byte and the STOP: 19 SCL periods).
void I2cMaster::loseArbitration()
{
    char head[48];
    std::snprintf(head, sizeof head, "%s %s 0x%02X arbitration lost", name_,
                  (address_ & 1u) != 0u ? "R" : "W", address_ >> 1);
    traceLine_ = head;
    endTransaction("");
    // Set after the transaction has been closed; it stays until software writes 0 to it in SR1.
    // busy_ is left set for otherMasterDone() to clear.
    arlo_ = true;
    msl_ = tra_ = sb_ = addr_ = btf_ = false;
    drFull_ = shiftFull_ = inFlight_ = false;
    stopPending_ = startPending_ = false;
    clearBits(CR1, START | STOP);
    phase_ = Phase::Idle;
    schedule(2u * kByteBits + 1u, Step::OtherMasterDone);
}

void I2cMaster::otherMasterDone()
{
    busy_ = false;
}

// Starts a byte in either direction; the caller has already put a byte to send into shift_.
// inFlight_ stays set until byteDone(), and keeps a second byte or a STOP from starting meanwhile.
void I2cMaster::beginByte()
{
    inFlight_ = true;
    if (faults.stuck)
    {
        // The slave holds SCL low: the byte never completes until the bus is released.
        stalled_ = true;
        return;
    }
    // A slave that stretches the clock delays the byte until it lets SCL go.
    const uint64_t held = target_ != nullptr ? target_->clockHeldUntil() : 0u;
    // Only the part of the stretch still ahead is added: if the device holds the clock for another
    // 500 cycles, the byte ends 500 cycles plus nine SCL periods from now.
    schedule(kByteBits, Step::ByteDone, held > now() ? held - now() : 0u);
}

void I2cMaster::setStuck(bool stuck)
{
    faults.stuck = stuck;
    // A byte that was waiting starts over with its full nine periods. Without one, the change only
    // concerns bytes begun later.
    if (!stuck && stalled_)
    {
        stalled_ = false;
        schedule(kByteBits, Step::ByteDone);
    }
}

void I2cMaster::byteDone()
{
    inFlight_ = false;
    // dataBytes_ counts across transfers since reset(), bytesInTransfer_ since the last
    // acknowledged address; the bus error faults use one each.
    ++dataBytes_;
    ++bytesInTransfer_;
    if ((faults.busErrorAll && bytesInTransfer_ == 1u) ||
        (faults.busErrorNth > 0 && static_cast<uint64_t>(faults.busErrorNth) == dataBytes_))
    {
        // A glitch looks like a STOP to the slave: its transaction is over and it lets go of SDA.
        berr_ = true;
        traceLine_ += " (bus error)";
        if (target_ != nullptr)
        {
            target_->stop();
            // Without a target, a byte being sent ends in NACK and a byte being received reads
            // 0xFF.
            target_ = nullptr;
        }
    }
    char hex[8];
    if (tra_)
    {
        shiftFull_ = false;
        const bool ack = target_ != nullptr && target_->writeByte(shift_);
        probe::i2cByte(shift_, ack, bitCycles());
        std::snprintf(hex, sizeof hex, " %02X", shift_);
        traceLine_ += hex;
        if (!ack)
        {
            af_ = true;
            traceLine_ += " NACK";
            // Without a requested STOP the master now waits: AF is set and the next move is up to
            // software.
            if (stopPending_)
            {
                drFull_ = false;
                beginStop();
            }
            return;
        }
        if (stopPending_)
        {
            // STOP goes out after the current byte; a byte still waiting in DR is not sent.
            drFull_ = false;
            beginStop();
            return;
        }
        // The waiting byte moves on without a gap, which empties DR and lets TXE show again while
        // this byte is on the wire.
        if (drFull_)
        {
            shift_ = dr_;
            drFull_ = false;
            shiftFull_ = true;
            beginByte();
        }
        else
        {
            // Both the shift register and DR are empty: the bus pauses until software writes DR,
            // restarts or stops.
            btf_ = true;
        }
        return;
    }
    // Reception. With POS the ACK bit applies to the byte after the one in the shift register, so
    // the first byte is acknowledged and each later one gets ACK as it was when its predecessor ended.
    const bool ackBit = (this->value(CR1) & ACK) != 0u;
    // In a two-byte read with POS, software clears ACK while the first byte is coming in. That
    // byte is still acknowledged, its end records ACK = 0, and the second byte gets the NACK.
    const bool ack = (this->value(CR1) & POS) != 0u ? (rxIndex_ == 0u ? true : ackAtPrevEnd_) : ackBit;
    // Updated after ack is worked out, since that needs the value from the previous byte.
    ackAtPrevEnd_ = ackBit;
    const uint8_t value = target_ != nullptr ? target_->readByte() : 0xFFu;
    if (target_ != nullptr)
    {
        target_->readAcknowledged(ack);
    }
    probe::i2cByte(value, ack, bitCycles());
    lastAck_ = ack;
    ++rxIndex_;
    // A trailing ~ in the trace marks a byte answered with NACK.
    std::snprintf(hex, sizeof hex, " %02X%s", value, ack ? "" : "~");
    traceLine_ += hex;
    // Two bytes can wait, one in dr_ and one in shift_. With both full BTF is set and no further
    // byte is clocked in, so nothing is overwritten.
    if (!drFull_)
    {
        dr_ = value;
        drFull_ = true;
    }
    else
    {
        shift_ = value;
        shiftFull_ = true;
        btf_ = true;
    }
    if (stopPending_)
    {
        beginStop();
    }
    else
    {
        maybeStartReceive();
    }
}

// Starts the next byte to receive if nothing stands in the way. It is tried wherever an obstacle
// may have gone: after a byte ends, after DR is read and after ADDR is cleared. A byte answered
// with NACK ends reception through lastAck_.
void I2cMaster::maybeStartReceive()
{
    if (phase_ == Phase::Data && !tra_ && !addr_ && !inFlight_ && !shiftFull_ && lastAck_ && !stopPending_ &&
        target_ != nullptr)
    {
        beginByte();
    }
}

void I2cMaster::beginStop()
{
    // Only a message; the STOP is sent all the same.
    if (!tra_ && target_ != nullptr && rxIndex_ > 0u && lastAck_)
    {
        // The slave takes an acknowledged byte as a request for more and may hold SDA low.
        diag(name_, "STOP after an acknowledged last byte: the master should answer it with NACK");
    }
    phase_ = Phase::Stop;
    schedule(1, Step::StopDone);
}

// Closes the transaction for the trace and the device, whether by STOP, restart, lost arbitration
// or abort. Both parts are skipped when already done, so calling it again is harmless.
void I2cMaster::endTransaction(const char* how)
{
    // The transaction's line first: what the device makes of it (a trace of its own) follows.
    if (!traceLine_.empty())
    {
        trace(Trace::I2C, "%s%s", traceLine_.c_str(), how);
        traceLine_.clear();
    }
    if (target_ != nullptr)
    {
        target_->stop();
        target_ = nullptr;
    }
}

void I2cMaster::stopDone()
{
    probe::i2cStop(bitCycles());
    endTransaction("");
    // drFull_ and shiftFull_ are left alone, so the last bytes received can still be read after
    // the STOP.
    busy_ = msl_ = tra_ = false;
    sb_ = addr_ = btf_ = false;
    stopPending_ = false;
    clearBits(CR1, STOP);
    phase_ = Phase::Idle;
    // A START written while the bus was busy was held back; it goes out now.
    if (startPending_)
    {
        startPending_ = false;
        busy_ = true;
        phase_ = Phase::Start;
        schedule(1, Step::StartDone);
    }
}

// ---- Registers
// ----------------------------------------------------------------------------------------------

uint32_t I2cMaster::readRegister(uint32_t offset)
{
    switch (offset)
    {
    case DR:
    {
        // Nothing to take, so the last value comes back and no state changes. While transmitting
        // this passes without a message.
        if (tra_ || !drFull_)
        {
            if (!tra_)
            {
                diag(name_, "DR read with nothing received (RXNE = 0)");
            }
            return dr_;
        }
        const uint8_t value = dr_;
        btf_ = false;
        // The second byte moves up. With 0x11 in DR and 0x22 behind it, this read returns 0x11 and
        // the next one 0x22.
        if (shiftFull_)
        {
            dr_ = shift_;
            shiftFull_ = false;
        }
        else
        {
            drFull_ = false;
        }
        // Taking a byte made room, so a paused reception can go on.
        maybeStartReceive();
        return value;
    }
    case SR1:
    {
        const bool rxne = !tra_ && drFull_;
        // TXE needs ADDR cleared and no acknowledge failure, so a driver polling it after a NACK
        // has to look at AF instead of waiting for it.
        const bool txe = tra_ && msl_ && phase_ == Phase::Data && !addr_ && !drFull_ && !af_;
        // The first half of two sequences: SB is followed by a write of DR, ADDR by a read of SR2.
        sr1Read_ = true;
        return (sb_ ? 1u : 0u) | (addr_ ? 2u : 0u) | (btf_ ? 4u : 0u) | (rxne ? 0x40u : 0u) |
               (txe ? 0x80u : 0u) | (berr_ ? 0x100u : 0u) | (arlo_ ? 0x200u : 0u) | (af_ ? 0x400u : 0u) |
               (ovr_ ? 0x800u : 0u);
    }
    case SR2:
    {
        // Built before ADDR is cleared below, which may already start the first byte to receive.
        const uint32_t value = (msl_ ? 1u : 0u) | (busy_ ? 2u : 0u) | (tra_ ? 4u : 0u);
        // Reading SR2 after SR1 completes the ADDR clearing sequence.
        if (addr_ && sr1Read_)
        {
            addr_ = false;
            sr1Read_ = false;
            maybeStartReceive();
        }
        return value;
    }
    default:
        return this->value(offset);
    }
}

void I2cMaster::writeRegister(uint32_t offset, uint32_t old, uint32_t value)
{
    switch (offset)
    {
    case CR1:
    {
        // The whole register word is dropped except SWRST, which is put back after the reset so
        // that software reads it as set.
        if ((value & SWRST) != 0u)
        {
            softReset();
            set(CR1, SWRST);
            return;
        }
        // Switching off in mid-transfer ends it at once: the pending step is cancelled, the device
        // is told, and no STOP is put on the bus.
        if ((old & PE) != 0u && (value & PE) == 0u && busy_)
        {
            diag(name_, "peripheral disabled (PE = 0) during a transfer");
            cancelEvent();
            endTransaction(" (aborted)");
            phase_ = Phase::Idle;
            busy_ = msl_ = tra_ = sb_ = addr_ = btf_ = false;
            drFull_ = shiftFull_ = inFlight_ = stalled_ = false;
            stopPending_ = startPending_ = false;
        }
        set(CR1, (value & ~(START | STOP)) | (old & (START | STOP)));
        if ((value & PE) != 0u && (old & PE) == 0u)
        {
            // Shown rounded to the nearest Hz: 168 MHz over 1680 cycles per bit is 100000 Hz.
            const uint64_t perBit = bitCycles();
            trace(Trace::I2C, "%s enabled, SCL %" PRIu64 " Hz", name_,
                  perBit == 0u ? 0u : (coreClockHz() + perBit / 2u) / perBit);
        }
        // With the peripheral off, requests for START and STOP are discarded.
        if ((value & PE) == 0u)
        {
            clearBits(CR1, START | STOP);
            return;
        }
        // Only the change from 0 to 1 is a request. A driver that rewrites CR1 while START is
        // still set does not ask for a second one.
        if ((value & START) != 0u && (old & START) == 0u)
        {
            if ((this->value(CR2) & 0x3Fu) != rcc_.pclk1Hz() / 1000000u)
            {
                diag(name_, "CR2.FREQ %" PRIu32 " MHz does not match PCLK1 %" PRIu32 " Hz",
                     this->value(CR2) & 0x3Fu, rcc_.pclk1Hz());
            }
            setBits(CR1, START);
            // If we own the bus and no byte is moving, this is a repeated start. If the bus is
            // busy otherwise, the request waits for stopDone(). On a free bus it begins at once.
            if (msl_ && !inFlight_ && phase_ != Phase::Stop)
            {
                // Repeated start: the transaction so far ends here.
                endTransaction(" (restart)");
                phase_ = Phase::Start;
                schedule(1, Step::StartDone);
            }
            else if (busy_)
            {
                startPending_ = true;
            }
            else
            {
                busy_ = true;
                phase_ = Phase::Start;
                schedule(1, Step::StartDone);
            }
        }
        if ((value & STOP) != 0u && (old & STOP) == 0u)
        {
            if (!msl_)
            {
                return; // nothing of ours to stop
            }
            setBits(CR1, STOP);
            stopPending_ = true;
            // During a byte or a start condition the request is left pending; addressDone(),
            // byteDone() or startDone() picks it up.
            if (!inFlight_ && phase_ != Phase::Stop && phase_ != Phase::Start)
            {
                beginStop();
            }
        }
        return;
    }
    case CR2:
        if ((value & kInterruptEnables) != 0u)
        {
            diag(name_, "interrupt and DMA requests are not modelled (CR2 0x%04" PRIX32 ")", value);
        }
        return;
    case DR:
        if (phase_ == Phase::Address && sb_)
        {
            // The missing read is reported, but the address is sent anyway.
            if (!sr1Read_)
            {
                diag(name_, "address written to DR without reading SR1 after SB");
            }
            sb_ = false;
            sr1Read_ = false;
            address_ = static_cast<uint8_t>(value);
            inFlight_ = true;
            schedule(kByteBits, Step::AddressDone);
            return;
        }
        if (phase_ == Phase::Data && tra_ && !addr_)
        {
            btf_ = false;
            // With the shift register free the byte goes straight to the bus and DR stays empty,
            // so TXE remains set and a second byte can be written right away.
            if (!inFlight_ && !shiftFull_)
            {
                shift_ = static_cast<uint8_t>(value);
                shiftFull_ = true;
                beginByte();
            }
            else
            {
                // The new byte replaces the waiting one.
                if (drFull_)
                {
                    diag(name_, "DR written while TXE = 0: the waiting byte 0x%02X is lost", dr_);
                }
                dr_ = static_cast<uint8_t>(value);
                drFull_ = true;
            }
            return;
        }
        diag(name_, "DR written (0x%02" PRIX32 ") outside a transmission", value & 0xFFu);
        return;
    case SR1:
        // Error flags clear where 0 is written; the others are read-only.
        if ((value & 0x400u) == 0u)
        {
            af_ = false;
        }
        if ((value & 0x100u) == 0u)
        {
            berr_ = false;
        }
        if ((value & 0x200u) == 0u)
        {
            arlo_ = false;
        }
        if ((value & 0x800u) == 0u)
        {
            ovr_ = false;
        }
        return;
    case CCR:
        // A message only; steps scheduled from now on use the new divider.
        if ((this->value(CR1) & PE) != 0u)
        {
            diag(name_, "CCR written while PE = 1");
        }
        return;
    case FLTR:
        if ((this->value(CR1) & PE) != 0u)
        {
            diag(name_, "noise filters written while PE = 1");
        }
        return;
    default:
        return;
    }
}
// ---- Saved state ----------------------------------------------------------------------------------------

void I2cMaster::save(StateWriter& w) const
{
    // The sequence of fields must match restore().
    w.beginSection(name_, 1);
    saveRegisters(w);
    w.boolean(faults.nackAll);
    w.i64(faults.nackNth);
    w.boolean(faults.stuck);
    w.boolean(faults.arbitrationAll);
    w.i64(faults.arbitrationNth);
    w.boolean(faults.busErrorAll);
    w.i64(faults.busErrorNth);
    w.u32(static_cast<uint32_t>(phase_));
    for (bool b : {busy_, msl_, tra_, sb_, addr_, btf_, af_, berr_, ovr_, arlo_, sr1Read_, drFull_,
                   shiftFull_, inFlight_, stopPending_, startPending_, lastAck_, ackAtPrevEnd_, stalled_})
    {
        w.boolean(b);
    }
    w.u64(dataBytes_);
    w.u32(bytesInTransfer_);
    w.u8(dr_);
    w.u8(shift_);
    w.u32(rxIndex_);
    // The device is saved as its position in devices_, with 0xFFFFFFFF for none, since a pointer
    // means nothing in another run. The devices therefore have to be attached in the same order
    // before restoring.
    uint32_t target = 0xFFFFFFFFu;
    for (size_t i = 0; i < devices_.size(); ++i)
    {
        target = devices_[i] == target_ ? static_cast<uint32_t>(i) : target;
    }
    w.u32(target);
    w.u8(address_);
    event_.save(w);
    w.u64(addressBytes_);
    w.str(traceLine_);
    w.endSection();
}

void I2cMaster::restore(StateReader& r)
{
    r.beginSection(name_, 1);
    restoreRegisters(r);
    faults.nackAll = r.boolean();
    faults.nackNth = static_cast<long>(r.i64());
    faults.stuck = r.boolean();
    faults.arbitrationAll = r.boolean();
    faults.arbitrationNth = static_cast<long>(r.i64());
    faults.busErrorAll = r.boolean();
    faults.busErrorNth = static_cast<long>(r.i64());
    const uint32_t phase = r.u32();
    // Checked before the cast, with Phase::Stop as the highest value; an enumerator added after it
    // would have to move this bound.
    if (phase > static_cast<uint32_t>(Phase::Stop))
    {
        r.fail("an unknown bus phase");
    }
    phase_ = static_cast<Phase>(phase);
    for (bool* b :
         {&busy_, &msl_, &tra_, &sb_, &addr_, &btf_, &af_, &berr_, &ovr_, &arlo_, &sr1Read_, &drFull_,
          &shiftFull_, &inFlight_, &stopPending_, &startPending_, &lastAck_, &ackAtPrevEnd_, &stalled_})
    {
        *b = r.boolean();
    }
    dataBytes_ = r.u64();
    bytesInTransfer_ = r.u32();
    dr_ = r.u8();
    shift_ = r.u8();
    rxIndex_ = r.u32();
    const uint32_t target = r.u32();
    // Keeps the index inside devices_ for the lookup below.
    if (target != 0xFFFFFFFFu && target >= devices_.size())
    {
        r.fail("a device that is not attached");
    }
    target_ = target == 0xFFFFFFFFu ? nullptr : devices_[target];
    address_ = r.u8();
    event_.restore(r);
    // The tag later becomes a Step in onEvent(), so it has to be one of the known steps.
    if (event_.tag() > static_cast<uint32_t>(Step::OtherMasterDone))
    {
        r.fail("an unknown bus step");
    }
    addressBytes_ = r.u64();
    traceLine_ = r.str();
    r.endSection();
}

void I2cMaster::resumeEvents()
{
    // Binds the restored bus step to this object again, so that it arrives in onEvent().
    event_.resume(this);
}
} // namespace vboard
