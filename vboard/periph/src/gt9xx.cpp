// GT9157 / GT911 touch controller model.
#include "vboard/periph/gt9xx.hpp"

#include <cinttypes>
#include <utility>

#include "vboard/chip.hpp"
#include "vboard/periph/gpio.hpp"
#include "vboard/probe.hpp"

namespace vboard
{
namespace
{
constexpr uint16_t kRegBase = 0x8000;
// Exclusive: 0x81FF is the last register.
constexpr uint16_t kRegEnd = 0x8200;
constexpr uint16_t kCommand = 0x8040;
constexpr uint16_t kRefreshRate = 0x8056;
constexpr uint16_t kPointsEnd = kRegBase + 0x177; // after five point records
constexpr int kDisplayWidth = static_cast<int>(chip::kPanelWidth);
constexpr int kDisplayHeight = static_cast<int>(chip::kPanelHeight);
} // namespace

// The callbacks capture this, so the object must stay at its address for as long as the ports can
// call them. reset() comes last and samples both lines, since watch() does not report their
// present level.
Gt9xx::Gt9xx(GpioPort& rstPort, int rstPin, GpioPort& intPort, int intPin)
    : rstPort_(rstPort), rstPin_(rstPin), intPort_(intPort), intPin_(intPin)
{
    rstPort_.watch(rstPin_, [this](bool level) { resetLine(level); });
    intPort_.watch(intPin_, [this](bool) { intLine(); });
    reset();
}

// Returns the model to its starting state, including variant, presence, garbage mode and counters,
// so a test's choices for these have to be made afterwards. mount_ keeps its value.
void Gt9xx::reset()
{
    report_.cancel();
    for (auto& r : regs_)
    {
        r = 0;
    }
    variant_ = Variant::GT9157;
    present_ = true;
    garbage_ = false;
    inReset_ = false;
    // No address yet: the chip stays silent on the bus until RST has gone low and high again.
    addressSelected_ = false;
    address_ = kAddressIntLow;
    lastRst_ = rstPort_.level(rstPin_);
    lastInt_ = intPort_.level(intPin_);
    lastIntFloating_ = intPort_.floating(intPin_);
    // A zero rstRoseAt_ means that RST has not risen yet; intLine() tests for it.
    rstFellAt_ = rstRoseAt_ = intChangedAt_ = 0;
    holdUntil_ = readyAt_ = busyUntil_ = 0;
    holdMeasured_ = false;
    lastReset_ = ResetTiming{};
    // Set before loadFactoryConfig(), which writes version_ into the first configuration byte.
    version_ = 0x41;
    writing_ = false;
    bytesInTransaction_ = 0;
    pointer_ = 0;
    refreshWritten_ = false;
    finger_ = false;
    fingerX_ = fingerY_ = 0;
    liftReportDue_ = false;
    random_ = 0x2545F491u;
    accepted_.clear();
    configsAccepted_ = configsRejected_ = reportsMade_ = acknowledges_ = 0;
    loadFactoryConfig();
}

// Does no range check: callers must keep the address from kRegBase up to, but not including,
// kRegEnd. Addresses that come from the host go through reg() or setReg().
uint8_t& Gt9xx::at(uint16_t address)
{
    return regs_[address - kRegBase];
}

// The identification bytes come from the variant and hide whatever regs_ holds there. Addresses
// outside the window read 0, so a host pointer can run past the end.
uint8_t Gt9xx::reg(uint16_t address) const
{
    if (address >= kProductId && address < kProductId + 6u)
    {
        static const uint8_t gt9157[6] = {'9', '1', '5', '7', 0x60, 0x10};
        static const uint8_t gt911[6] = {'9', '1', '1', 0x00, 0x60, 0x10};
        return (variant_ == Variant::GT911 ? gt911 : gt9157)[address - kProductId];
    }
    if (address < kRegBase || address >= kRegEnd)
    {
        return 0;
    }
    return regs_[address - kRegBase];
}

void Gt9xx::loadFactoryConfig()
{
    // What the chip's own flash holds: the panel's resolution, 5 points, a 10 ms report rate.
    uint8_t block[kConfigLength] = {};
    block[0] = version_;
    // Low byte first: a width of 480 (0x1E0) would be stored as 0xE0, 0x01, which resolutionX()
    // puts together again.
    block[1] = kDisplayWidth & 0xFF;
    block[2] = kDisplayWidth >> 8;
    block[3] = kDisplayHeight & 0xFF;
    block[4] = kDisplayHeight >> 8;
    block[5] = 5;
    // The register adds to a base of 5 ms, so 5 gives the 10 ms; see reportPeriodMs().
    block[kRefreshRate - kConfigFirst] = 0x05;
    unsigned sum = 0;
    // Leaves out the last two bytes, the checksum and the refresh flag.
    for (unsigned i = 0; i + 2u < kConfigLength; ++i)
    {
        sum += block[i];
    }
    // Makes the bytes add up to 0 modulo 256: a sum of 0x1234 gives 0xCC, and 0x34 + 0xCC = 0x100.
    // A sum that already ends in 0x00 gives 0x100, which the cast turns into 0.
    block[kConfigLength - 2] = static_cast<uint8_t>(0x100u - (sum & 0xFFu));
    for (unsigned i = 0; i < kConfigLength; ++i)
    {
        at(static_cast<uint16_t>(kConfigFirst + i)) = block[i];
    }
}

uint16_t Gt9xx::resolutionX() const
{
    return static_cast<uint16_t>(reg(0x8048) | (reg(0x8049) << 8));
}
uint16_t Gt9xx::resolutionY() const
{
    return static_cast<uint16_t>(reg(0x804A) | (reg(0x804B) << 8));
}
uint32_t Gt9xx::reportPeriodMs() const
{
    // Only the low four bits count, so the period runs from 5 to 20 ms.
    return 5u + (reg(kRefreshRate) & 0x0Fu);
}

// ---- Reset and address selection -------------------------------------------------------------------------

void Gt9xx::addressUndefined(const char* why, uint64_t ns, uint64_t needNs)
{
    // respondsTo() refuses the bus from here until another reset pulse selects an address.
    addressSelected_ = false;
    diag(deviceName(), "%s %" PRIu64 " us, the chip needs %" PRIu64 " us: its bus address is undefined", why,
         ns / 1000u, needNs / 1000u);
}

// The falling edge drops the transaction and any report in progress but keeps the configuration
// registers. The rising edge measures the pulse, checks INT and picks the address.
void Gt9xx::resetLine(bool level)
{
    // The port also calls when only the floating state changed; that is no edge.
    if (level == lastRst_)
    {
        return;
    }
    lastRst_ = level;
    const uint64_t t = now();
    if (!level)
    {
        inReset_ = true;
        rstFellAt_ = t;
        addressSelected_ = false;
        report_.cancel();
        at(kStatus) = 0;
        writing_ = false;
        bytesInTransaction_ = 0;
        busyUntil_ = 0;
        return;
    }
    // A rise counts only after a fall seen here. If RST was already low at reset(), the first rise
    // selects no address.
    if (!inReset_)
    {
        return;
    }
    inReset_ = false;
    rstRoseAt_ = t;
    holdMeasured_ = false;
    const uint64_t perUs = cyclesFromNs(1000);
    // Multiplies before dividing to keep the precision: at 180 cycles per microsecond, 18000
    // cycles become 18000 * 1000 / 180 = 100000 ns.
    auto ns = [perUs](uint64_t cycles) { return perUs == 0 ? 0 : cycles * 1000u / perUs; };
    // The set-up time runs from the last INT change to this edge. The hold time is still unknown;
    // intLine() fills it in at the next INT change.
    lastReset_ = ResetTiming{ns(t - rstFellAt_), ns(t - intChangedAt_), 0};
    readyAt_ = t + cyclesFromNs(kBootNs);
    holdUntil_ = t + cyclesFromNs(kIntHoldNs);
    // Assumed valid, then withdrawn by the first check that fails. The checks are chained, so one
    // reset pulse yields one message at this point.
    addressSelected_ = true;
    if (lastReset_.lowNs < kResetLowNs)
    {
        addressUndefined("RST was low for", lastReset_.lowNs, kResetLowNs);
    }
    else if (intPort_.floating(intPin_))
    {
        addressSelected_ = false;
        diag(deviceName(), "INT floating while RST rose: its bus address is undefined");
    }
    else if (lastReset_.setupNs < kIntSetupNs)
    {
        addressUndefined("INT settled before RST rose by", lastReset_.setupNs, kIntSetupNs);
    }
    // The level picks the address even where a check failed; addressSelected_ is what keeps the
    // chip from answering.
    address_ = intPort_.level(intPin_) ? kAddressIntHigh : kAddressIntLow;
    if (present_ && addressSelected_)
    {
        trace(Trace::I2C, "%s out of reset at address 0x%02X", deviceName(), address_);
    }
    // A finger that stayed on the panel through the reset is reported again; the falling edge had
    // cancelled its event.
    scheduleReport();
}

// INT is sampled for the address from T2 before RST rises until T3 after.
void Gt9xx::intLine()
{
    const bool level = intPort_.level(intPin_);
    const bool floating = intPort_.floating(intPin_);
    // Floating counts as a change of its own, since it can start or end while the level stays the
    // same.
    if (level == lastInt_ && floating == lastIntFloating_)
    {
        return;
    }
    lastInt_ = level;
    lastIntFloating_ = floating;
    const uint64_t t = now();
    // Noted even during reset, because the rising RST edge measures the set-up time from it.
    intChangedAt_ = t;
    // Only the first INT change after a rise ends the hold time; later ones are ordinary use of
    // the line.
    if (inReset_ || rstRoseAt_ == 0 || holdMeasured_)
    {
        return;
    }
    holdMeasured_ = true;
    const uint64_t perUs = cyclesFromNs(1000);
    lastReset_.holdNs = perUs == 0 ? 0 : (t - rstRoseAt_) * 1000u / perUs;
    if (present_)
    {
        trace(Trace::I2C,
              "%s reset timing: RST low %" PRIu64 " us, INT set-up %" PRIu64 " us, held %" PRIu64 " us",
              deviceName(), lastReset_.lowNs / 1000u, lastReset_.setupNs / 1000u, lastReset_.holdNs / 1000u);
    }
    // INT moved inside the hold window, so the address picked at the rise is withdrawn. A change
    // at or after holdUntil_ does no harm.
    if (t < holdUntil_ && addressSelected_)
    {
        addressUndefined("INT held after RST rose for", lastReset_.holdNs, kIntHoldNs);
    }
}

// Covers booting and the time after a new configuration. The bus is refused only while booting;
// respondsTo() does not look at busyUntil_.
bool Gt9xx::busy() const
{
    return now() < readyAt_ || now() < busyUntil_;
}

// ---- I2C
// ----------------------------------------------------------------------------------------------------

bool Gt9xx::respondsTo(uint8_t address7) const
{
    // Booting, the chip's I2C interface is not running yet: no acknowledge.
    return present_ && !inReset_ && addressSelected_ && address7 == address_ && now() >= readyAt_;
}

// pointer_ is kept, so a host can write a register address, restart and read from it. The
// acknowledge is unconditional because the master asks respondsTo() first.
bool Gt9xx::addressed(bool read)
{
    writing_ = !read;
    bytesInTransaction_ = 0;
    refreshWritten_ = false;
    return true;
}

// The first two bytes set the register pointer, high byte first: 0x80, 0x47 selects 0x8047. Later
// bytes are stored from there on, and the pointer moves up by one after each.
bool Gt9xx::writeByte(uint8_t value)
{
    if (bytesInTransaction_ == 0u)
    {
        pointer_ = static_cast<uint16_t>(value << 8);
    }
    else if (bytesInTransaction_ == 1u)
    {
        pointer_ = static_cast<uint16_t>(pointer_ | value);
    }
    else
    {
        setReg(pointer_, value);
        pointer_ = static_cast<uint16_t>(pointer_ + 1u);
    }
    ++bytesInTransaction_;
    return true;
}

// Continues from wherever the pointer stands, also across transactions.
uint8_t Gt9xx::readByte()
{
    const uint8_t value = reg(pointer_);
    pointer_ = static_cast<uint16_t>(pointer_ + 1u);
    return value;
}

void Gt9xx::stop()
{
    // The configuration is judged at the end of the transaction, not when the flag byte arrives,
    // so the decision falls on what the whole write left behind.
    if (writing_ && refreshWritten_)
    {
        adoptOrReject();
    }
    writing_ = false;
    bytesInTransaction_ = 0;
    refreshWritten_ = false;
}

void Gt9xx::setReg(uint16_t address, uint8_t value)
{
    // The order of these tests matters: the status register is taken before the read-only range,
    // otherwise the host could not clear it.
    if (address >= kConfigFirst && address <= kConfigLast)
    {
        // Stored at once, before the block is checked; adoptOrReject() puts the former block back
        // if it is refused.
        at(address) = value;
        if (address == kConfigLast)
        {
            refreshWritten_ = true;
        }
        return;
    }
    if (address == kStatus)
    {
        // Counts as an acknowledge only if a report was waiting, so repeated zero writes are not
        // counted twice.
        if (value == 0u && (at(kStatus) & 0x80u) != 0u)
        {
            ++acknowledges_;
        }
        at(kStatus) = value;
        return;
    }
    if (address == kCommand || (address >= kRegBase && address < kConfigFirst))
    {
        at(address) = value;
        return;
    }
    if (address >= kProductId && address < kPointsEnd)
    {
        diag(deviceName(), "write 0x%02X to read-only register 0x%04X", value, address);
        return;
    }
    if (address >= kRegBase && address < kRegEnd)
    {
        at(address) = value;
        return;
    }
    diag(deviceName(), "write 0x%02X to register 0x%04X, which does not exist", value, address);
}

void Gt9xx::adoptOrReject()
{
    if (at(kConfigLast) != 1u)
    {
        return; // no refresh requested: the chip keeps running on its configuration
    }
    unsigned sum = 0;
    // Stops short of the flag byte but includes the checksum byte, so a valid block adds up to 0
    // modulo 256.
    for (uint16_t a = kConfigFirst; a < kConfigLast; ++a)
    {
        sum += at(a);
    }
    const uint8_t version = at(kConfigFirst);
    // The same version may be sent again; a lower one is refused. With the chip at 0x42, a block
    // marked 0x41 is rejected, 0x42 and 0x43 pass, and 0 passes whatever the chip holds.
    if ((sum & 0xFFu) == 0u && (version == 0u || version >= version_))
    {
        // The copy is what a later rejected block is replaced with. It still has the flag byte at
        // 1, so the rollback below clears that byte after copying.
        accepted_.assign(regs_ + (kConfigFirst - kRegBase), regs_ + (kConfigLast - kRegBase) + 1);
        ++configsAccepted_;
        at(kConfigLast) = 0;
        // Version 0 starts the numbering again at 'A'.
        version_ = version == 0u ? 0x41 : version;
        at(kConfigFirst) = version_;
        busyUntil_ = now() + cyclesFromNs(kConfigBusyNs);
        trace(Trace::I2C, "%s configuration accepted: %ux%u, checksum 0x%02X", deviceName(), resolutionX(),
              resolutionY(), at(kConfigLast - 1));
        return;
    }
    ++configsRejected_;
    if ((sum & 0xFFu) != 0u)
    {
        diag(deviceName(),
             "configuration rejected: checksum byte 0x%02X leaves the sum at 0x%02X instead of 0",
             at(kConfigLast - 1), sum & 0xFFu);
    }
    else
    {
        diag(deviceName(), "configuration rejected: version 0x%02X is below the chip's 0x%02X", version,
             version_);
    }
    // The chip goes on with the configuration it had.
    if (accepted_.empty())
    {
        // Nothing has been accepted since reset(), so the factory block is built again.
        loadFactoryConfig();
    }
    else
    {
        for (unsigned i = 0; i < kConfigLength; ++i)
        {
            at(static_cast<uint16_t>(kConfigFirst + i)) = accepted_[i];
        }
    }
    at(kConfigLast) = 0;
}

// ---- Reports
// -----------------------------------------------------------------------------------------------

void Gt9xx::setFinger(int x, int y)
{
    probe::finger(true, x, y);
    finger_ = true;
    fingerX_ = x;
    fingerY_ = y;
    // A new touch before the lift was reported makes that report pointless.
    liftReportDue_ = false;
    scheduleReport();
}

void Gt9xx::clearFinger()
{
    probe::finger(false, 0, 0);
    // A second call without a finger schedules nothing; one lift gives one report without points.
    if (finger_)
    {
        finger_ = false;
        liftReportDue_ = true;
        scheduleReport();
    }
}

void Gt9xx::scheduleReport()
{
    // At most one event is pending, and calling again does not postpone it. With no finger, no
    // lift to report and no garbage mode the chain of events ends here.
    if (report_.pending() || inReset_ || !(finger_ || liftReportDue_ || garbage_))
    {
        return;
    }
    report_.schedule(now() + cyclesFromNs(static_cast<uint64_t>(reportPeriodMs()) * 1000000u), this, 0);
}

void Gt9xx::onEvent(uint32_t, uint64_t)
{
    // Must come before makeReport(), which schedules the next report and would be turned away
    // while this one still counted as pending.
    report_.fired();
    makeReport();
}

uint32_t Gt9xx::nextRandom()
{
    // xorshift32: the same garbage on every run.
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    return random_;
}

// The finger on the sensor as the board mounts it, then the chip's orientation and resolution.
void Gt9xx::coordinates(int& x, int& y) const
{
    // Position and span travel together, so swapping the axes keeps each position with the range
    // it belongs to.
    struct Axis
    {
        int pos, span;
        // On a span of 480, position 10 becomes 469, and 0 and 479 change places.
        void mirror() { pos = span - 1 - pos; }
    };
    Axis u{fingerX_, kDisplayWidth};
    Axis v{fingerY_, kDisplayHeight};
    if (mount_.transposed)
    {
        std::swap(u, v);
    }
    if (mount_.mirrorX)
    {
        u.mirror();
    }
    if (mount_.mirrorY)
    {
        v.mirror();
    }
    const uint8_t sw = reg(kModuleSwitch1);
    // The swap comes before the mirrors, so 0x40 and 0x80 act on the axes as the chip reports
    // them.
    if ((sw & 0x08u) != 0u)
    {
        std::swap(u, v);
    }
    if ((sw & 0x40u) != 0u)
    {
        u.mirror();
    }
    if ((sw & 0x80u) != 0u)
    {
        v.mirror();
    }
    const int rx = resolutionX(), ry = resolutionY();
    // Scales from the panel's span to the configured resolution: position 240 of 480 at a
    // resolution of 800 becomes 400. The clamp below catches fingers placed outside the panel.
    x = u.span == 0 ? 0 : u.pos * rx / u.span;
    y = v.span == 0 ? 0 : v.pos * ry / v.span;
    x = x < 0 ? 0 : (x >= rx ? rx - 1 : x);
    y = y < 0 ? 0 : (y >= ry ? ry - 1 : y);
}

void Gt9xx::makeReport()
{
    if (inReset_)
    {
        return;
    }
    // The buffer belongs to the host until it acknowledges the previous report.
    if ((at(kStatus) & 0x80u) == 0u)
    {
        auto put16 = [this](uint16_t address, uint32_t v)
        {
            at(address) = static_cast<uint8_t>(v & 0xFFu);
            at(static_cast<uint16_t>(address + 1u)) = static_cast<uint8_t>((v >> 8) & 0xFFu);
        };
        // Garbage mode comes before a real finger. Its point count may be anything from 0 to 15,
        // more than the five records there are.
        if (garbage_)
        {
            at(kStatus) = static_cast<uint8_t>(0x80u | (nextRandom() & 0x0Fu));
            at(kPoints) = static_cast<uint8_t>(nextRandom());
            put16(kPoints + 1, nextRandom());
            put16(kPoints + 3, nextRandom());
        }
        else if (finger_)
        {
            int x = 0;
            int y = 0;
            coordinates(x, y);
            // The ready bit 0x80 plus a count of one point.
            at(kStatus) = 0x81;
            at(kPoints) = 0; // track id
            put16(kPoints + 1, static_cast<uint32_t>(x));
            put16(kPoints + 3, static_cast<uint32_t>(y));
            put16(kPoints + 5, 0x20); // touch size
            at(kPoints + 7) = 0;
        }
        else
        {
            // Lift-off: one report without points; the records keep the last position.
            at(kStatus) = 0x80;
            // Cleared only once the report is really in the buffer. If the host still holds the
            // buffer, the flag stays and the next period tries again.
            liftReportDue_ = false;
        }
        ++reportsMade_;
        probe::touchReport(at(kStatus), finger_ ? fingerX_ : -1, fingerY_);
    }
    // Also reached when the buffer was not free, so reports resume after the host acknowledges.
    scheduleReport();
}
// The order of the fields is the format: restore() reads them back in the same sequence, and a
// change to one needs the same change in the other.
void Gt9xx::save(StateWriter& w) const
{
    w.beginSection("GT9XX", 1);
    w.u8(variant_ == Variant::GT911 ? 1 : 0);
    for (bool b : {present_, inReset_, addressSelected_, lastRst_, lastIntFloating_, lastInt_, holdMeasured_,
                   writing_, refreshWritten_, finger_, liftReportDue_, garbage_})
    {
        w.boolean(b);
    }
    w.u8(address_);
    for (uint64_t v : {rstFellAt_, rstRoseAt_, intChangedAt_, holdUntil_, readyAt_, busyUntil_,
                       lastReset_.lowNs, lastReset_.setupNs, lastReset_.holdNs})
    {
        w.u64(v);
    }
    w.u8(version_);
    w.bytes(regs_, sizeof regs_);
    w.u32(bytesInTransaction_);
    w.u16(pointer_);
    w.i64(fingerX_);
    w.i64(fingerY_);
    w.u32(random_);
    report_.save(w);
    // Empty when no configuration has been accepted, which restore() has to preserve because a
    // rejection then falls back to the factory block.
    w.bytes(accepted_.data(), accepted_.size());
    for (unsigned v : {configsAccepted_, configsRejected_, reportsMade_, acknowledges_})
    {
        w.u32(v);
    }
    w.endSection();
}

void Gt9xx::restore(StateReader& r)
{
    r.beginSection("GT9XX", 1);
    const uint8_t variant = r.u8();
    if (variant > 1)
    {
        r.fail("an unknown chip variant");
    }
    variant_ = variant == 1 ? Variant::GT911 : Variant::GT9157;
    for (bool* b : {&present_, &inReset_, &addressSelected_, &lastRst_, &lastIntFloating_, &lastInt_,
                    &holdMeasured_, &writing_, &refreshWritten_, &finger_, &liftReportDue_, &garbage_})
    {
        *b = r.boolean();
    }
    address_ = r.u8();
    for (uint64_t* v : {&rstFellAt_, &rstRoseAt_, &intChangedAt_, &holdUntil_, &readyAt_, &busyUntil_,
                        &lastReset_.lowNs, &lastReset_.setupNs, &lastReset_.holdNs})
    {
        *v = r.u64();
    }
    version_ = r.u8();
    r.bytes(regs_, sizeof regs_);
    bytesInTransaction_ = r.u32();
    pointer_ = r.u16();
    fingerX_ = static_cast<int>(r.i64());
    fingerY_ = static_cast<int>(r.i64());
    random_ = r.u32();
    report_.restore(r);
    accepted_ = r.bytes(kConfigLength);
    for (unsigned* v : {&configsAccepted_, &configsRejected_, &reportsMade_, &acknowledges_})
    {
        *v = r.u32();
    }
    r.endSection();
}

void Gt9xx::resumeEvents()
{
    // The pending event calls back into this object, so the object is handed over anew after a
    // restore.
    report_.resume(this);
}
} // namespace vboard
