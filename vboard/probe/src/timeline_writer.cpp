/*
 * Streams a trace as JSON in the Trace Event Format, one object per event, straight to the file.
 * open() starts the event array and names the process. track(), span() and instant() each build
 * the members of one object and hand them to event(), which drops them when no file is open.
 * close() ends the array, so the JSON is complete only after it has run.
 */
#include "vboard/probe/timeline_writer.hpp"

#include <cerrno>
#include <cinttypes>
#include <cstring>

namespace vboard::probe
{
namespace
{
// Microseconds with three decimals, from integer nanoseconds.
std::string micros(uint64_t ns)
{
    char buf[32];
    // The remainder is padded to three digits, so 1234567 ns gives 1234.567 and 5 ns gives 0.005,
    // with no floating-point rounding.
    std::snprintf(buf, sizeof buf, "%" PRIu64 ".%03" PRIu64, ns / 1000u, ns % 1000u);
    return buf;
}

std::string withArgs(const std::string& args)
{
    // The text goes in as it stands: callers pass finished JSON members without the outer braces,
    // with strings already escaped.
    return args.empty() ? std::string() : ",\"args\":{" + args + "}";
}
} // namespace

TimelineWriter::~TimelineWriter()
{
    close();
}

bool TimelineWriter::open(const std::string& path, std::string& error)
{
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr)
    {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    std::fputs("{\"displayTimeUnit\":\"ns\",\"traceEvents\":[\n", file_);
    first_ = true;
    track(0, "board");
    return true;
}

std::string TimelineWriter::quote(const std::string& text)
{
    std::string q = "\"";
    for (char c : text)
    {
        if (c == '"' || c == '\\')
        {
            q += '\\';
            q += c;
        }
        else if (static_cast<unsigned char>(c) < 0x20u)
        {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            q += esc;
        }
        else
        {
            q += c;
        }
    }
    return q + "\"";
}

void TimelineWriter::event(const std::string& body)
{
    if (file_ == nullptr)
    {
        return;
    }
    // The separator goes before each event but the first, so the array never ends in a comma,
    // whenever close() comes.
    std::fputs(first_ ? "{" : ",\n{", file_);
    std::fputs(body.c_str(), file_);
    std::fputc('}', file_);
    first_ = false;
}

void TimelineWriter::track(int tid, const std::string& name)
{
    const std::string what = tid == 0 ? "process_name" : "thread_name";
    event("\"ph\":\"M\",\"pid\":1,\"tid\":" + std::to_string(tid) + ",\"name\":\"" + what +
          "\",\"args\":{\"name\":" + quote(name) + "}");
}

void TimelineWriter::span(int tid, const std::string& name, uint64_t startNs, uint64_t endNs,
                          const std::string& args)
{
    // An end before the start gives a duration of 0 rather than a wrapped unsigned difference.
    event("\"ph\":\"X\",\"pid\":1,\"tid\":" + std::to_string(tid) + ",\"name\":" + quote(name) + ",\"ts\":" +
          micros(startNs) + ",\"dur\":" + micros(endNs > startNs ? endNs - startNs : 0) + withArgs(args));
}

void TimelineWriter::instant(int tid, const std::string& name, uint64_t atNs, const std::string& args)
{
    event("\"ph\":\"i\",\"s\":\"t\",\"pid\":1,\"tid\":" + std::to_string(tid) + ",\"name\":" + quote(name) +
          ",\"ts\":" + micros(atNs) + withArgs(args));
}

bool TimelineWriter::close()
{
    if (file_ == nullptr)
    {
        return true;
    }
    std::fputs("\n]}\n", file_);
    // Flush and close results are kept apart so that fclose() runs even when the flush failed.
    const bool written = std::fflush(file_) == 0 && std::ferror(file_) == 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return written && closed;
}
} // namespace vboard::probe
