// Model of the Goodix GT9157 touch controller and its GT911 variant on the I2C bus, with its reset
// (RST) and interrupt (INT) lines on GPIO pins. When RST rises the chip latches its bus address from
// INT: low selects 0x5D (0xBA/0xBB in 8-bit form), high 0x14 (0x28/0x29); while RST is low it does
// not answer. Registers use 16-bit big-endian addresses with auto-increment:
//   0x8047..0x8100  configuration: a write that sets the refresh flag 0x8100 to 1 is checked
//                   (the 185 bytes 0x8047..0x80FF must sum to 0 modulo 256) and adopted or rejected;
//   0x8140..0x8145  product id "9157" (or "911" and 0) and firmware version, read-only;
//   0x814E          status: bit 7 a report is ready, bits 0..3 its point count; writing 0 acknowledges;
//   0x814F..        point records of 8 bytes: track id, x, y, size (low byte first), reserved.
// While a finger is down the chip makes a report every (5 + refresh byte 0x8056) ms once the previous
// one was acknowledged; after lift-off one last report with count 0. Coordinates are the finger's
// display position scaled to the configured resolution. Host code.
#pragma once

#include <cstdint>
#include <vector>

#include "vboard/core.hpp"
#include "vboard/periph/i2c.hpp"

namespace vboard
{
class GpioPort;

class Gt9xx : public I2cDevice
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

    // rst and int are the port and pin of the chip's reset and interrupt lines.
    Gt9xx(GpioPort& rstPort, int rstPin, GpioPort& intPort, int intPin);
    // Power-on: out of reset at 0x5D with its factory configuration (800 x 480), no finger.
    void reset();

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
    bool inReset() const { return inReset_; }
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

private:
    uint8_t& at(uint16_t address);
    void setReg(uint16_t address, uint8_t value);
    void resetLine(bool level);
    void loadFactoryConfig();
    void adoptOrReject();
    void scheduleReport();
    void makeReport();
    uint32_t nextRandom();

    GpioPort& rstPort_;
    int rstPin_;
    GpioPort& intPort_;
    int intPin_;

    Variant variant_ = Variant::GT9157;
    bool present_ = true;
    bool inReset_ = false;
    uint8_t address_ = kAddressIntLow;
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
    EventId reportEvent_ = 0;
    std::vector<uint8_t> accepted_;
    unsigned configsAccepted_ = 0, configsRejected_ = 0, reportsMade_ = 0, acknowledges_ = 0;
};
} // namespace vboard
