/*
 * Writes signal changes as a VCD file, sorting those that arrive out of time order. Signals are
 * registered with add(); change() and changeText() queue changes by time through put(). advance()
 * writes out those older than a window behind the current time, and close() writes the rest. The
 * header waits for the first of these writes, which leaves room after open() for resume() to
 * restore a saved state(). A signal's stored value is the one last written to the file, not the
 * newest one queued.
 */
#include "vboard/probe/vcd_writer.hpp"

#include <cerrno>
#include <cinttypes>
#include <cstring>

namespace vboard::probe
{
namespace
{
// Identifier codes: printable characters '!' to '~', little-endian base 94.
std::string codeFor(size_t index)
{
    std::string code;
    do
    {
        // Index 0 gives '!', 93 gives '~', and 94 gives '!' followed by '"', since the lowest
        // digit comes first.
        code += static_cast<char>('!' + index % 94u);
        index /= 94u;
    } while (index != 0u);
    return code;
}

std::string textValue(const std::string& text)
{
    // The value must be one non-empty token, because a space separates it from the identifier
    // code. Empty text becomes "-", and each byte outside the visible ASCII range becomes an
    // underscore: "a b" is written as "a_b".
    std::string v = text.empty() ? std::string("-") : text;
    for (char& c : v)
    {
        if (c <= ' ' || c > '~')
        {
            c = '_';
        }
    }
    return v;
}
} // namespace

VcdWriter::~VcdWriter()
{
    // Only releases the file. Changes still held are not written here, so a complete dump needs
    // close() first.
    if (file_ != nullptr)
    {
        std::fclose(file_);
    }
}

int VcdWriter::add(const std::string& scope, const std::string& name, Kind kind, unsigned width,
                   uint64_t initial, uint64_t initialZ, const std::string& initialText)
{
    // Add signals before the header goes out, since it declares those known at that moment. A wire
    // is forced to width 1, which also limits its comparison mask to bit 0. The returned index is
    // the handle that change() and changeText() take.
    Signal s{scope,    name,       codeFor(signals_.size()), kind, kind == Kind::Wire ? 1u : width, initial,
             initialZ, initialText};
    signals_.push_back(s);
    return static_cast<int>(signals_.size() - 1);
}

bool VcdWriter::open(const std::string& path, std::string& error)
{
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr)
    {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    headerDue_ = true;
    anyWritten_ = true;
    written_ = 0;
    return true;
}

void VcdWriter::writeHeader()
{
    headerDue_ = false;
    // No $date: the same run gives the same bytes.
    std::fputs("$version tarnwick virtual board $end\n$timescale 1 ns $end\n$scope module board $end\n",
               file_);
    std::string scope;
    for (const Signal& s : signals_)
    {
        // A scope block is opened whenever the scope differs from the previous signal's, so
        // signals of one scope should be added one after another to share a block.
        if (s.scope != scope)
        {
            if (!scope.empty())
            {
                std::fputs("$upscope $end\n", file_);
            }
            scope = s.scope;
            std::fprintf(file_, "$scope module %s $end\n", scope.c_str());
        }
        const char* type = s.kind == Kind::Text ? "string" : (s.kind == Kind::Wire ? "wire" : "reg");
        std::fprintf(file_, "$var %s %u %s %s $end\n", type, s.kind == Kind::Text ? 1u : s.width,
                     s.code.c_str(), s.name.c_str());
    }
    if (!scope.empty())
    {
        std::fputs("$upscope $end\n", file_);
    }
    // The first time stamp is the last written time: 0 in a fresh run, the saved time after
    // resume(). The dump below it gives every signal its starting value.
    std::fprintf(file_, "$upscope $end\n$enddefinitions $end\n#%" PRIu64 "\n$dumpvars\n", written_);
    for (const Signal& s : signals_)
    {
        writeValue(s);
    }
    std::fputs("$end\n", file_);
}

VcdWriter::State VcdWriter::state() const
{
    State st;
    for (const Signal& s : signals_)
    {
        st.values.push_back(Value{s.value, s.z, s.text});
    }
    // Held changes are saved beside the values because those values do not include them yet.
    for (const auto& [at, c] : pending_)
    {
        st.held.push_back(Held{at, c.signal, Value{c.value, c.z, c.text}});
    }
    st.writtenNs = written_;
    st.late = late_;
    return st;
}

bool VcdWriter::resume(const State& st)
{
    // Works only between open() and the first write, with the same number of signals as when the
    // state was taken; values are matched by index.
    if (file_ == nullptr || !headerDue_ || st.values.size() != signals_.size())
    {
        return false;
    }
    // Every held change is checked before anything is modified, so a refused state leaves the
    // writer as it was.
    for (const Held& h : st.held)
    {
        if (h.signal < 0 || static_cast<size_t>(h.signal) >= signals_.size() || h.atNs < st.writtenNs)
        {
            return false;
        }
    }
    for (size_t i = 0; i < signals_.size(); ++i)
    {
        signals_[i].value = st.values[i].value;
        signals_[i].z = st.values[i].z;
        signals_[i].text = st.values[i].text;
    }
    pending_.clear();
    for (const Held& h : st.held)
    {
        pending_.emplace(h.atNs, Change{h.signal, h.value.value, h.value.z, h.value.text});
    }
    written_ = st.writtenNs;
    late_ = st.late;
    return true;
}

void VcdWriter::writeValue(const Signal& s)
{
    switch (s.kind)
    {
    case Kind::Wire:
        std::fprintf(file_, "%c%s\n", (s.z & 1u) != 0u ? 'z' : ((s.value & 1u) != 0u ? '1' : '0'),
                     s.code.c_str());
        return;
    case Kind::Vector:
    {
        char bits[65];
        for (unsigned i = 0; i < s.width; ++i)
        {
            // Bits are printed highest first, and z wins over the value: width 4 with value 0101
            // and z 1000 prints z101.
            const unsigned bit = s.width - 1u - i;
            bits[i] = ((s.z >> bit) & 1u) != 0u ? 'z' : (((s.value >> bit) & 1u) != 0u ? '1' : '0');
        }
        bits[s.width] = '\0';
        std::fprintf(file_, "b%s %s\n", bits, s.code.c_str());
        return;
    }
    case Kind::Text:
        std::fprintf(file_, "s%s %s\n", textValue(s.text).c_str(), s.code.c_str());
        return;
    }
}

void VcdWriter::put(int signal, uint64_t atNs, Change c)
{
    if (file_ == nullptr || signal < 0 || static_cast<size_t>(signal) >= signals_.size())
    {
        return;
    }
    c.signal = signal;
    // Time stamps in the file cannot go back, so a change older than the last one written is moved
    // up to it and counted as late. With 500 written, a change at 480 is queued at 500.
    if (atNs < written_)
    {
        ++late_;
        atNs = written_;
    }
    pending_.emplace(atNs, std::move(c));
}

void VcdWriter::change(int signal, uint64_t atNs, uint64_t value, uint64_t z)
{
    put(signal, atNs, Change{signal, value, z, {}});
}

void VcdWriter::changeText(int signal, uint64_t atNs, const std::string& text)
{
    put(signal, atNs, Change{signal, 0, 0, text});
}

void VcdWriter::writeUpTo(uint64_t t, bool inclusive)
{
    // Must come before any change is applied, so that the initial dump shows the values from
    // before the first change.
    if (headerDue_)
    {
        writeHeader();
    }
    while (!pending_.empty())
    {
        auto it = pending_.begin();
        // The earliest change comes first, so the loop can stop at the first one beyond the limit.
        if (inclusive ? it->first > t : it->first >= t)
        {
            break;
        }
        const uint64_t at = it->first;
        Change& c = it->second;
        Signal& s = signals_[static_cast<size_t>(c.signal)];
        // Shifting a 64-bit value by 64 is undefined, so full width gets its own case. Bits above
        // the width do not count as a change: at width 4, 0x13 equals 0x03.
        const uint64_t mask = s.width >= 64u ? ~uint64_t{0} : ((uint64_t{1} << s.width) - 1u);
        const bool same = s.kind == Kind::Text
                              ? s.text == c.text
                              : ((s.value ^ c.value) & mask) == 0u && ((s.z ^ c.z) & mask) == 0u;
        if (!same)
        {
            // Changes at the same time share one stamp, and the header has already printed the
            // stamp for the starting time. Repeated values print nothing and leave the last
            // written time alone.
            if (at != written_ || !anyWritten_)
            {
                std::fprintf(file_, "#%" PRIu64 "\n", at);
                written_ = at;
                anyWritten_ = true;
            }
            s.value = c.value & mask;
            s.z = c.z & mask;
            s.text = c.text;
            writeValue(s);
        }
        pending_.erase(it);
    }
}

void VcdWriter::advance(uint64_t nowNs)
{
    // The test also keeps the subtraction from wrapping early in a run. A change exactly one
    // window old stays held, because the limit is exclusive.
    if (file_ != nullptr && nowNs > kWindowNs)
    {
        writeUpTo(nowNs - kWindowNs, false);
    }
}

bool VcdWriter::close(uint64_t endNs)
{
    if (file_ == nullptr)
    {
        return true;
    }
    // The inclusive limit empties the queue whatever the times, and the header is written even if
    // nothing changed.
    writeUpTo(UINT64_MAX, true);
    // A closing stamp extends the dump to the end of the run when the last change came earlier.
    if (endNs > written_)
    {
        std::fprintf(file_, "#%" PRIu64 "\n", endNs);
    }
    const bool written = std::fflush(file_) == 0 && std::ferror(file_) == 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return written && closed;
}
} // namespace vboard::probe
