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
    // Opens the file; false with a message when it cannot be written. The header and the initial
    // values are written with the first changes (or at close), so that a waveform resumed before
    // then starts from the values it resumes.
    bool open(const std::string& path, std::string& error);
    bool isOpen() const { return file_ != nullptr; }

    // What a waveform being written holds besides its file: each signal's last written value, the
    // changes held in the window and the last time stamp written. A run that goes on from a saved
    // board writes what the saving run would have written after the save.
    struct Value
    {
        uint64_t value = 0, z = 0;
        std::string text;
    };
    struct Held
    {
        uint64_t atNs = 0;
        int signal = 0;
        Value value;
    };
    struct State
    {
        std::vector<Value> values; // one per signal, in the order they were declared
        std::vector<Held> held;    // in the order they are written
        uint64_t writtenNs = 0;
        uint64_t late = 0;
    };
    State state() const;
    // After open, before anything is written: goes on from a state of a waveform with the same
    // signals, its initial values dumped at its last time stamp. False (nothing changed) when the
    // signals differ in number or a held change names none of them.
    bool resume(const State& s);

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
    void writeHeader();

    std::vector<Signal> signals_;
    std::multimap<uint64_t, Change> pending_; // ordered by time, then by arrival
    std::FILE* file_ = nullptr;
    uint64_t written_ = 0;    // the last time stamp written
    bool anyWritten_ = false; // a time stamp has been written
    bool headerDue_ = false;  // open, the header not yet written
    uint64_t late_ = 0;
};
} // namespace vboard::probe
