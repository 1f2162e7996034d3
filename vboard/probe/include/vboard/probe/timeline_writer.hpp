// A streaming writer of Chrome trace-event JSON (the format Perfetto and chrome://tracing open):
// complete spans, instants and track names, each written as it is reported. Viewers sort events by
// time, so spans may be written when they end. Time stamps in virtual microseconds with nanosecond
// digits, from integer nanoseconds, so two runs give the same bytes. Host code.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace vboard::probe
{
class TimelineWriter
{
public:
    TimelineWriter() = default;
    TimelineWriter(const TimelineWriter&) = delete;
    TimelineWriter& operator=(const TimelineWriter&) = delete;
    ~TimelineWriter();

    bool open(const std::string& path, std::string& error);
    bool isOpen() const { return file_ != nullptr; }
    // Names a track (a "thread" of the one process).
    void track(int tid, const std::string& name);
    // args: the inside of a JSON object ("\"frame\":3"), or empty.
    void span(int tid, const std::string& name, uint64_t startNs, uint64_t endNs,
              const std::string& args = "");
    void instant(int tid, const std::string& name, uint64_t atNs, const std::string& args = "");
    // Ends the JSON and closes the file; false when any write to it failed.
    bool close();

    // A JSON string literal with the quotes.
    static std::string quote(const std::string& text);

private:
    void event(const std::string& body);

    std::FILE* file_ = nullptr;
    bool first_ = true;
};
} // namespace vboard::probe
