// A streaming Value Change Dump writer with a bounded reorder window. Models report some changes
// after the fact (an I2C byte is known when it completes, nine bit times after its first edge) and
// some ahead of time (the sync and data-enable edges of an LTDC line), so changes are held until
// virtual time has moved a fixed window past them, then written in time order. Memory is bounded by
// the changes of one window; a change older than what is already written is placed at the oldest
// time still open and counted. Time in nanoseconds (timescale 1 ns). Host code.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vboard::probe
{
class VcdWriter
{
public:
    enum class Kind
    {
        Wire,   // one bit
        Vector, // width bits; bits set in a change's z mask are high impedance
        Text    // a string variable (spaces become '_')
    };
    // Changes further back than this are late; changes ahead of time are fine.
    static constexpr uint64_t kWindowNs = 2000000;

    VcdWriter() = default;
    VcdWriter(const VcdWriter&) = delete;
    VcdWriter& operator=(const VcdWriter&) = delete;
    ~VcdWriter();

    // Declares a signal before open(); returns its handle. Scope is one level ("i2c", "ltdc").
    int add(const std::string& scope, const std::string& name, Kind kind, unsigned width = 1,
            uint64_t initial = 0, uint64_t initialZ = 0, const std::string& initialText = "");
    // Writes the header and the initial values; false with a message when the file cannot be written.
    bool open(const std::string& path, std::string& error);
    bool isOpen() const { return file_ != nullptr; }

    void change(int signal, uint64_t atNs, uint64_t value, uint64_t z = 0);
    void changeText(int signal, uint64_t atNs, const std::string& text);
    // Virtual time has reached nowNs: changes older than the window are written.
    void advance(uint64_t nowNs);
    // Writes everything held and a final time stamp, and closes the file; false when any write to
    // it failed (the file is then incomplete).
    bool close(uint64_t endNs);

    uint64_t lateChanges() const { return late_; }
    size_t held() const { return pending_.size(); }

private:
    struct Signal
    {
        std::string scope, name, code;
        Kind kind;
        unsigned width;
        uint64_t value, z;
        std::string text;
    };
    struct Change
    {
        int signal;
        uint64_t value, z;
        std::string text;
    };
    void put(int signal, uint64_t atNs, Change c);
    void writeUpTo(uint64_t t, bool inclusive);
    void writeValue(const Signal& s);

    std::vector<Signal> signals_;
    std::multimap<uint64_t, Change> pending_; // ordered by time, then by arrival
    std::FILE* file_ = nullptr;
    uint64_t written_ = 0;    // the last time stamp written
    bool anyWritten_ = false; // a time stamp has been written
    uint64_t late_ = 0;
};
} // namespace vboard::probe
