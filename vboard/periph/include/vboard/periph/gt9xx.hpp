// Model of the Goodix GT9157 touch controller and its GT911 variant on the I2C bus, with its reset
// (RST) and interrupt (INT) lines on GPIO pins.
//
// Reset and address selection, with the GT911 datasheet's reset timing:
//   RST low for at least 100 us (T1); INT at the address level for at least 100 us before RST
//   rises (T2) and held there for at least 5 ms after (T3): low selects 0x5D (0xBA/0xBB in 8-bit
//   form), high 0x14 (0x28/0x29); the chip then boots and answers its address from 50 ms after RST
//   rose (the datasheet's wait before the host may talk to it). A pulse, set-up or hold shorter than
//   that, or an INT that nobody drives or pulls while it is sampled, leaves the address undefined:
//   a diagnostic, and the chip answers no address until the next reset. While RST is low it does
//   not answer. At power-on the chip samples INT as at a reset; on this board INT floats then, so
//   until the host has run a reset sequence the chip answers nothing.
// After adopting a configuration the chip is busy for 10 ms (no datasheet figure; the model's
// assumption) while it restarts its scan: it answers its address but holds SCL low until it is
// ready (clock stretching).
//
// Registers use 16-bit big-endian addresses with auto-increment:
//   0x8047..0x8100  configuration: a write that sets the refresh flag 0x8100 to 1 is checked
//                   (the 185 bytes 0x8047..0x80FF must sum to 0 modulo 256) and adopted or rejected;
//                   its version byte 0x8047 must not be below the chip's (0 means "start again at
//                   'A'", 0x41); Module_Switch1 0x804D orients the output: bit 3 X2Y swaps the axes,
//                   bit 6 X2X mirrors X, bit 7 Y2Y mirrors Y (after the swap);
//   0x8140..0x8145  product id "9157" (or "911" and 0) and firmware version, read-only;
//   0x814E          status: bit 7 a report is ready, bits 0..3 its point count; writing 0 acknowledges;
//   0x814F..        point records of 8 bytes: track id, x, y, size (low byte first), reserved.
// While a finger is down the chip makes a report every (5 + refresh byte 0x8056) ms once the previous
// one was acknowledged; after lift-off one last report with count 0, which leaves the point records
// as the previous report wrote them (the chip writes only the records of the points it reports).
// Coordinates: the finger's display position in the sensor's own axes as the board mounts the
// sensor (SensorMount), oriented by Module_Switch1 and scaled to the configured resolution.
// Host code.
#pragma once

#include <cstdint>
#include <vector>

#include "vboard/core.hpp"
#include "vboard/regblock.hpp"
#include "vboard/state.hpp"
#include "vboard/periph/i2c.hpp"

namespace vboard
{
class GpioPort;

class Gt9xx : public I2cDevice, public EventTarget, public Saveable
{
public:
    enum class Variant
    {
        GT9157,
        GT911
    };
    static constexpr uint16_t kConfigFirst = 0x8047;
    static constexpr uint16_t kConfigLast = 0x8100;                            // refresh flag
    static constexpr unsigned kConfigLength = kConfigLast - kConfigFirst + 1u; // 186
    static constexpr uint16_t kProductId = 0x8140;
    static constexpr uint16_t kStatus = 0x814E;
    static constexpr uint16_t kPoints = 0x814F;
    static constexpr uint8_t kAddressIntLow = 0x5D;
    static constexpr uint8_t kAddressIntHigh = 0x14;

    static constexpr uint16_t kModuleSwitch1 = 0x804D;
    static constexpr uint64_t kResetLowNs = 100000;     // T1
    static constexpr uint64_t kIntSetupNs = 100000;     // T2
    static constexpr uint64_t kIntHoldNs = 5000000;     // T3
    static constexpr uint64_t kBootNs = 50000000;       // from RST rising to the first answer
    static constexpr uint64_t kConfigBusyNs = 10000000; // after adopting a configuration

    // How the sensor lies on the display: transposed means its X electrodes run along the display's
    // Y axis; mirrorX/mirrorY reverse the sensor's own axes.
    struct SensorMount
    {
        bool transposed = false;
        bool mirrorX = false;
        bool mirrorY = false;
    };

    // rst and int are the port and pin of the chip's reset and interrupt lines.
    Gt9xx(GpioPort& rstPort, int rstPin, GpioPort& intPort, int intPin);
    // Power-on: running its factory configuration (800 x 480) but, with INT floating, at no address;
    // no finger.
    void reset();
    void setMount(SensorMount m) { mount_ = m; }

    // ---- Board and front-end --------------------------------------------------------------------
    void setVariant(Variant v) { variant_ = v; }
    Variant variant() const { return variant_; }
    void setPresent(bool present) { present_ = present; }
    bool present() const { return present_; }
    // Finger at display position (x, y), or none.
    void setFinger(int x, int y);
    void clearFinger();
    bool fingerDown() const { return finger_; }
    // Reports with random counts and coordinates (deterministic sequence).
    void setGarbage(bool on) { garbage_ = on; }

    // ---- Backdoor -------------------------------------------------------------------------------
    uint8_t address() const { return address_; }
    bool addressSelected() const { return addressSelected_; }
    bool inReset() const { return inReset_; }
    bool busy() const;
    // The last reset's timing as the chip saw it, ns: RST low, INT stable before RST rose, INT held
    // after it (up to its first change after RST rose; 0 until it changed).
    struct ResetTiming
    {
        uint64_t lowNs, setupNs, holdNs;
    };
    ResetTiming lastReset() const { return lastReset_; }
    uint8_t reg(uint16_t address) const;
    // The last configuration block the chip accepted (186 bytes, refresh flag included), empty if none.
    const std::vector<uint8_t>& lastAcceptedConfig() const { return accepted_; }
    unsigned configsAccepted() const { return configsAccepted_; }
    unsigned configsRejected() const { return configsRejected_; }
    unsigned reportsMade() const { return reportsMade_; }
    unsigned acknowledges() const { return acknowledges_; }
    uint16_t resolutionX() const;
    uint16_t resolutionY() const;
    uint32_t reportPeriodMs() const;

    // ---- I2cDevice ------------------------------------------------------------------------------
    const char* deviceName() const override { return variant_ == Variant::GT911 ? "GT911" : "GT9157"; }
    bool respondsTo(uint8_t address7) const override;
    bool addressed(bool read) override;
    bool writeByte(uint8_t value) override;
    uint8_t readByte() override;
    void stop() override;
    uint64_t clockHeldUntil() const override { return busyUntil_; }

    const char* eventTargetName() const override { return "GT9XX"; }
    void onEvent(uint32_t tag, uint64_t arg) override;
    // Everything the chip holds, the variant and presence the board gave it included; the mount is
    // the board's wiring and is not saved.
    void save(StateWriter& w) const override;
    void restore(StateReader& r) override;
    // Queues the report a restored chip had due.
    void resumeEvents();

private:
    void intLine();
    void addressUndefined(const char* why, uint64_t ns, uint64_t needNs);
    uint8_t& at(uint16_t address);
    void setReg(uint16_t address, uint8_t value);
    void resetLine(bool level);
    void loadFactoryConfig();
    void adoptOrReject();
    void scheduleReport();
    void makeReport();
    void coordinates(int& x, int& y) const;
    uint32_t nextRandom();

    GpioPort& rstPort_;
    int rstPin_;
    GpioPort& intPort_;
    int intPin_;

    Variant variant_ = Variant::GT9157;
    bool present_ = true;
    bool inReset_ = false;
    bool addressSelected_ = false;
    uint8_t address_ = kAddressIntLow;
    bool lastRst_ = true, lastIntFloating_ = true, lastInt_ = false;
    uint64_t rstFellAt_ = 0, rstRoseAt_ = 0, intChangedAt_ = 0;
    uint64_t holdUntil_ = 0, readyAt_ = 0, busyUntil_ = 0;
    bool holdMeasured_ = false;
    ResetTiming lastReset_{};
    uint8_t version_ = 0x41;
    SensorMount mount_{};
    uint8_t regs_[0x200] = {}; // 0x8000..0x81FF
    // Transaction state.
    bool writing_ = false;
    unsigned bytesInTransaction_ = 0;
    uint16_t pointer_ = 0;
    bool refreshWritten_ = false;
    // Touch state.
    bool finger_ = false;
    int fingerX_ = 0, fingerY_ = 0;
    bool liftReportDue_ = false;
    bool garbage_ = false;
    uint32_t random_ = 1;
    ModelEvent report_;
    std::vector<uint8_t> accepted_;
    unsigned configsAccepted_ = 0, configsRejected_ = 0, reportsMade_ = 0, acknowledges_ = 0;
};
} // namespace vboard
