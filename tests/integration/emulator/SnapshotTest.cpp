// Snapshots of the emulated board: a run loaded from a state gives, from the state's time on, what
// the uninterrupted run gives (screenshots, recordings, traces, waveform, timeline, statistics);
// every kind of bad state file ends the run with status 2, naming the file and the problem, before
// anything is written; the simulator has no snapshots.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "SimRun.hpp"
#include "vboard/arm/state_file.hpp"
#include "vboard/state.hpp"

using twit::SimResult;

namespace
{
std::vector<uint8_t> bytesOf(const std::string& path)
{
    const std::string s = twit::readFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& b)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
}

// The sections of a state file, and its header (the file as the emulator wrote it).
struct Saved
{
    vboard::arm::StateHeader header;
    std::vector<uint8_t> sections;
    std::set<std::string> names;
};

Saved readSaved(const std::string& path)
{
    Saved s;
    std::string error;
    const std::vector<uint8_t> file = bytesOf(path);
    uint64_t hash = 0;
    for (int i = 0; i < 8 && file.size() >= 24; ++i)
    {
        hash |= static_cast<uint64_t>(file[16 + static_cast<size_t>(i)]) << (8 * i);
    }
    EXPECT_TRUE(vboard::arm::decodeState(file, hash, s.header, s.sections, error)) << error;
    for (size_t at = 0; at + 8 <= s.sections.size();)
    {
        uint64_t n = 0, length = 0;
        for (int i = 0; i < 8; ++i)
        {
            n |= static_cast<uint64_t>(s.sections[at + static_cast<size_t>(i)]) << (8 * i);
        }
        s.names.insert(std::string(s.sections.begin() + static_cast<long>(at + 8),
                                   s.sections.begin() + static_cast<long>(at + 8 + n)));
        at += 8 + n + 4;
        for (int i = 0; i < 8; ++i)
        {
            length |= static_cast<uint64_t>(s.sections[at + static_cast<size_t>(i)]) << (8 * i);
        }
        at += 8 + length;
    }
    return s;
}

// Whether a state holds more than the CPU, the memories and the run's position: the virtual core
// and the models, without which a loaded run cannot go on as the uninterrupted one.
bool coversWholeBoard(const Saved& s)
{
    for (const std::string& n : s.names)
    {
        if (n != "cpu" && n != "memory" && n != "run")
        {
            return true;
        }
    }
    return false;
}

uint64_t get64(const std::vector<uint8_t>& s, size_t at)
{
    uint64_t n = 0;
    for (int i = 0; i < 8; ++i)
    {
        n |= static_cast<uint64_t>(s[at + static_cast<size_t>(i)]) << (8 * i);
    }
    return n;
}

void set64(std::vector<uint8_t>& s, size_t at, uint64_t n)
{
    for (int i = 0; i < 8; ++i)
    {
        s[at + static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
    }
}

constexpr int kSaveMs = 1000;
constexpr int kEndMs = 2200;

// ---- Outputs read back for comparison --------------------------------------------------------------
// The first place two lists of lines (trace lines, timeline events) part, or empty when they are equal.
std::string firstDifference(const std::vector<std::string>& actual, const std::vector<std::string>& expected)
{
    for (size_t i = 0; i < std::max(actual.size(), expected.size()); ++i)
    {
        const std::string a = i < actual.size() ? actual[i] : "(nothing)";
        const std::string e = i < expected.size() ? expected[i] : "(nothing)";
        if (a != e)
        {
            return "line " + std::to_string(i) + " of " + std::to_string(expected.size()) + ": " + a +
                   "\n  expected: " + e;
        }
    }
    return "";
}

// A waveform's declarations: everything before the time stamp of its initial values.
std::string vcdDeclarations(const std::string& vcd)
{
    const std::string end = "$enddefinitions $end\n";
    const size_t at = vcd.find(end);
    return at == std::string::npos ? std::string() : vcd.substr(0, at + end.size());
}

// The time stamp of its initial values: 0, or the time a waveform that goes on from a state resumes.
uint64_t vcdDumpNs(const std::string& vcd)
{
    const size_t at = vcdDeclarations(vcd).size();
    return at > 0 && at < vcd.size() && vcd[at] == '#' ? std::stoull(vcd.substr(at + 1)) : UINT64_MAX;
}

// Each signal's value (by its code) once every change up to a time is made.
std::map<std::string, std::string> vcdValuesAt(const std::string& vcd, uint64_t ns)
{
    std::map<std::string, std::string> values;
    std::istringstream in(vcd.substr(vcdDeclarations(vcd).size()));
    for (std::string line; std::getline(in, line);)
    {
        if (line.empty() || line[0] == '$')
        {
            continue;
        }
        if (line[0] == '#')
        {
            if (std::stoull(line.substr(1)) > ns)
            {
                break;
            }
            continue;
        }
        const size_t space = line.find(' '); // a string or a vector; a wire's value is its first character
        if (space != std::string::npos)
        {
            values[line.substr(space + 1)] = line.substr(0, space);
        }
        else
        {
            values[line.substr(1)] = line.substr(0, 1);
        }
    }
    return values;
}

// The waveform from its first time stamp after a time in nanoseconds to its end.
std::string vcdAfter(const std::string& vcd, uint64_t ns)
{
    for (size_t at = vcd.find("\n#"); at != std::string::npos; at = vcd.find("\n#", at + 1))
    {
        if (std::stoull(vcd.substr(at + 2)) > ns)
        {
            return vcd.substr(at + 1);
        }
    }
    return "";
}

// A timeline's events but its track names, in the order written.
std::vector<std::string> timelineEvents(const std::string& json)
{
    std::vector<std::string> out;
    for (std::string line : twit::splitLines(json))
    {
        if (!line.empty() && line.back() == ',')
        {
            line.pop_back();
        }
        if (line.rfind("{\"ph\":", 0) == 0 && line.find("\"ph\":\"M\"") == std::string::npos)
        {
            out.push_back(line);
        }
    }
    return out;
}

std::map<int, std::string> recordedFrames(const std::string& dir)
{
    std::map<int, std::string> frames;
    for (int i = 0; i < 1000; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof name, "/frames/frame-%06d.png", i);
        std::string png = twit::readFile(dir + name);
        if (!png.empty())
        {
            frames[i] = std::move(png);
        }
    }
    return frames;
}

// The part of a list the rest must follow: what the first part wrote, or (a state the whole run
// saved itself) the whole's lines before the rest's.
std::vector<std::string> before(const std::vector<std::string>* first, const std::vector<std::string>& rest,
                                const std::vector<std::string>& whole)
{
    if (first != nullptr)
    {
        return *first;
    }
    const size_t n = whole.size() > rest.size() ? whole.size() - rest.size() : 0;
    return std::vector<std::string>(whole.begin(), whole.begin() + static_cast<long>(n));
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A run loaded from a state (rest) against the uninterrupted run (whole). first is the run that
// saved the state at its end, or null when the whole run saved it itself (the script's save-state).
// The first part's outputs followed by the rest's are the whole's: the trace line for line, the
// timeline event for event (but the span of the running task that the first part's end cuts
// short), the recorded frames by number; the waveform has the same values at the time the rest's
// resumes and the same changes after it; statistics and screenshots are the same.
void expectGoesOn(const SimResult* first, const SimResult& rest, const SimResult& whole)
{
    const std::regex speed("speed: [^\n]*\n");
    EXPECT_EQ(std::regex_replace(rest.out, speed, ""), std::regex_replace(whole.out, speed, ""));
    EXPECT_EQ(twit::readFile(rest.dir + "/end.png"), twit::readFile(whole.dir + "/end.png"));
    EXPECT_EQ(twit::readFile(rest.dir + "/late.png"), twit::readFile(whole.dir + "/late.png"));

    const std::vector<std::string> restTrace = twit::splitLines(rest.trace);
    const std::vector<std::string> wholeTrace = twit::splitLines(whole.trace);
    const std::vector<std::string> firstTrace = first != nullptr ? twit::splitLines(first->trace) : restTrace;
    ASSERT_FALSE(restTrace.empty());
    EXPECT_EQ(firstDifference(
                  joined(before(first != nullptr ? &firstTrace : nullptr, restTrace, wholeTrace), restTrace),
                  wholeTrace),
              "");

    const std::vector<std::string> restEvents = timelineEvents(twit::readFile(rest.dir + "/t.json"));
    const std::vector<std::string> wholeEvents = timelineEvents(twit::readFile(whole.dir + "/t.json"));
    std::vector<std::string> firstEvents;
    if (first != nullptr)
    {
        firstEvents = timelineEvents(twit::readFile(first->dir + "/t.json"));
        ASSERT_FALSE(firstEvents.empty());
        EXPECT_NE(firstEvents.back().find("\"tid\":1,"), std::string::npos)
            << "the first part's last event is not the running task's span its end cut short: "
            << firstEvents.back();
        firstEvents.pop_back();
    }
    ASSERT_FALSE(restEvents.empty());
    EXPECT_EQ(
        firstDifference(
            joined(before(first != nullptr ? &firstEvents : nullptr, restEvents, wholeEvents), restEvents),
            wholeEvents),
        "");

    const std::string restVcd = twit::readFile(rest.dir + "/w.vcd");
    const std::string wholeVcd = twit::readFile(whole.dir + "/w.vcd");
    EXPECT_EQ(vcdDeclarations(restVcd), vcdDeclarations(wholeVcd));
    const uint64_t from = vcdDumpNs(restVcd);
    ASSERT_GT(from, 0u) << "the waveform starts over instead of going on";
    ASSERT_NE(from, UINT64_MAX) << "no initial values";
    EXPECT_EQ(vcdValuesAt(restVcd, from), vcdValuesAt(wholeVcd, from));
    const std::string after = vcdAfter(restVcd, from);
    EXPECT_FALSE(after.empty());
    EXPECT_TRUE(after == vcdAfter(wholeVcd, from)) << "the waveforms part after " << from << " ns";

    const std::map<int, std::string> restFrames = recordedFrames(rest.dir);
    const std::map<int, std::string> wholeFrames = recordedFrames(whole.dir);
    EXPECT_FALSE(restFrames.empty()) << "no frame recorded after the state's time";
    std::map<int, std::string> frames = restFrames;
    if (first != nullptr)
    {
        for (const auto& [i, png] : recordedFrames(first->dir))
        {
            EXPECT_TRUE(frames.emplace(i, png).second) << "frame " << i << " recorded by both parts";
        }
    }
    for (const auto& [i, png] : frames)
    {
        EXPECT_TRUE(wholeFrames.count(i) == 1 && wholeFrames.at(i) == png) << "frame " << i;
    }
    if (first != nullptr)
    {
        EXPECT_EQ(frames.size(), wholeFrames.size());
    }
}

const std::vector<std::string> kOutputs = {"--trace", "all",          "--trace-file", "trace.txt", "--stats",
                                           "--vcd",   "w.vcd",        "--timeline",   "t.json",    "--record",
                                           "frames",  "--screenshot", "end.png"};

std::vector<std::string> withOutputs(std::vector<std::string> args, int runMs)
{
    args.insert(args.end(), kOutputs.begin(), kOutputs.end());
    args.insert(args.end(), {"--run-ms", std::to_string(runMs)});
    return args;
}

struct Case
{
    const char* name;
    std::vector<std::string> args;
    std::string script;    // before kSaveMs and after it
    bool byScript = false; // the whole run saves the state itself (the script's save-state at kSaveMs)
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class LoadedRun : public ::testing::TestWithParam<Case>
{
};

TEST_P(LoadedRun, GoesOnAsTheUninterruptedRunByteForByte)
{
    const Case& c = GetParam();
    const std::vector<std::string> whole = withOutputs(c.args, kEndMs);
    SimResult b1;
    std::string state;
    if (!c.byScript)
    {
        // The first part with the same outputs: the recorder's numbering and last frame are part of the
        // state, and the probe's waveform and timeline go on from it.
        std::vector<std::string> first = withOutputs(c.args, kSaveMs);
        first.insert(first.end(), {"--save-state", "s.state"});
        b1 = twit::runEmulator(std::string("first_") + c.name, first, c.script);
        ASSERT_EQ(b1.status, 0) << b1.err;
        state = b1.dir + "/s.state";
    }
    const SimResult a = twit::runEmulator(std::string("whole_") + c.name, whole, c.script);
    ASSERT_EQ(a.status, 0) << a.err;
    if (c.byScript)
    {
        state = a.dir + "/s.state";
    }
    const Saved saved = readSaved(state);
    EXPECT_EQ(saved.header.ms, static_cast<uint64_t>(kSaveMs));
    ASSERT_TRUE(coversWholeBoard(saved))
        << "the state holds only the CPU, the memories and the run's position";
    std::vector<std::string> rest = whole;
    rest.insert(rest.end(), {"--load-state", state});
    const SimResult b2 = twit::runEmulator(std::string("rest_") + c.name, rest, c.script);
    ASSERT_EQ(b2.status, 0) << b2.err;
    expectGoesOn(c.byScript ? nullptr : &b1, b2, a);
}

const std::string kScript = "400 touch 400 335\n700 release\n1200 touch 420 340\n1500 release\n"
                            "1900 screenshot late.png\n";

INSTANTIATE_TEST_SUITE_P(
    Emulator, LoadedRun,
    ::testing::Values(
        Case{"blitter", {}, kScript}, Case{"cpu_only", {"--cpu-only"}, kScript},
        Case{"gt911", {"--touch-chip", "gt911"}, kScript},
        Case{"fault_switched_before",
             {},
             "300 fault i2c-nack\n400 touch 400 335\n700 release\n800 fault i2c-nack off\n"
             "1200 touch 420 340\n1500 release\n1900 screenshot late.png\n"},
        Case{"script_save_state",
             {},
             "400 touch 400 335\n700 release\n" + std::to_string(kSaveMs) +
                 " save-state s.state\n1200 touch 420 340\n1500 release\n1900 screenshot late.png\n",
             true}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The sections of a state but one.
std::vector<uint8_t> sectionsWithout(const std::vector<uint8_t>& sections, const std::string& name)
{
    std::vector<uint8_t> out;
    for (size_t at = 0; at + 8 <= sections.size();)
    {
        const uint64_t n = get64(sections, at);
        const std::string found(sections.begin() + static_cast<long>(at + 8),
                                sections.begin() + static_cast<long>(at + 8 + n));
        const size_t end = static_cast<size_t>(at + 8 + n + 4 + 8 + get64(sections, at + 8 + n + 4));
        if (found != name)
        {
            out.insert(out.end(), sections.begin() + static_cast<long>(at),
                       sections.begin() + static_cast<long>(end));
        }
        at = end;
    }
    return out;
}

TEST(Snapshot, AStateSavedWithoutOutputsIsTheBoardsAndStartsALoadedRunsOutputsAtItsTime)
{
    const SimResult bare = twit::runEmulator(
        "state_bare", {"--run-ms", std::to_string(kSaveMs), "--save-state", "s.state"}, kScript);
    ASSERT_EQ(bare.status, 0) << bare.err;
    const SimResult with = twit::runEmulator("state_with",
                                             {"--vcd", "w.vcd", "--timeline", "t.json", "--run-ms",
                                              std::to_string(kSaveMs), "--save-state", "s.state"},
                                             kScript);
    ASSERT_EQ(with.status, 0) << with.err;
    const Saved b = readSaved(bare.dir + "/s.state");
    const Saved w = readSaved(with.dir + "/s.state");
    EXPECT_EQ(b.names.count("probe"), 1u);
    EXPECT_EQ(b.header.cycles, w.header.cycles);
    EXPECT_TRUE(sectionsWithout(b.sections, "probe") == sectionsWithout(w.sections, "probe"))
        << "the board's state depends on the outputs of the run that saved it";
    EXPECT_FALSE(sectionsWithout(b.sections, "probe") == b.sections);

    // Loaded with outputs, the state without them starts the timeline at its time: no span reaches
    // back before it.
    const SimResult loaded = twit::runEmulator("state_bare_loaded", {"--timeline", "t.json", "--run-ms",
                                                                     std::to_string(kSaveMs + 100),
                                                                     "--load-state", bare.dir + "/s.state"});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    const std::vector<std::string> events = timelineEvents(twit::readFile(loaded.dir + "/t.json"));
    EXPECT_FALSE(events.empty());
    const std::regex ts("\"ts\":([0-9.]+)");
    for (const std::string& e : events)
    {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(e, m, ts)) << e;
        EXPECT_GE(std::stod(m[1]), kSaveMs * 1000.0) << e;
    }
}

TEST(Snapshot, TheScriptsSaveStateWritesTheStateOfItsMoment)
{
    const SimResult r = twit::runEmulator("script_save", {"--run-ms", "900"}, "600 save-state at600.state\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const Saved s = readSaved(r.dir + "/at600.state");
    EXPECT_EQ(s.header.ms, 600u);
    EXPECT_GT(s.header.instructions, 0u);
    for (const char* n : {"cpu", "run", "memory"})
    {
        EXPECT_EQ(s.names.count(n), 1u) << n;
    }
}

// A good state of the board image, written once for the table of bad ones.
const std::string& goodState()
{
    static const std::string path = []
    {
        // One a process: CTest runs the cases side by side.
        const SimResult r = twit::runEmulator("good_state_" + std::to_string(getpid()),
                                              {"--run-ms", "300", "--save-state", "good.state"});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.dir + "/good.state";
    }();
    return path;
}

// The good state with its sections changed, packed again with a valid header and checksum.
std::vector<uint8_t> withSections(const std::function<void(std::vector<uint8_t>&)>& change)
{
    Saved s = readSaved(goodState());
    change(s.sections);
    return vboard::arm::encodeState(s.header, s.sections);
}

struct BadState
{
    const char* name;
    std::function<std::vector<uint8_t>()> make; // empty: no file at all
    const char* says;
};

void PrintTo(const BadState& b, std::ostream* os)
{
    *os << b.name;
}

class BadStateFile : public ::testing::TestWithParam<BadState>
{
};

TEST_P(BadStateFile, EndsTheRunWithStatus2NamingTheFileAndTheProblem)
{
    const BadState& b = GetParam();
    const std::string dir = std::string(TW_TEST_OUT) + "/bad-state";
    std::system(("mkdir -p '" + dir + "'").c_str());
    const std::string path = dir + "/" + b.name + ".state";
    std::remove(path.c_str());
    if (b.make)
    {
        writeBytes(path, b.make());
    }
    const SimResult r =
        twit::runEmulator(std::string("bad_state_") + b.name,
                          {"--load-state", path, "--screenshot", "never.png", "--save-state", "never.state"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
    EXPECT_TRUE(twit::readFile(r.dir + "/never.png").empty()) << "a run that did not start wrote its outputs";
    EXPECT_TRUE(twit::readFile(r.dir + "/never.state").empty());
}

std::vector<uint8_t> good()
{
    return bytesOf(goodState());
}

// One byte more at the end of the CPU's section, its stated length grown with it.
std::vector<uint8_t> cpuSectionLonger()
{
    return withSections(
        [](std::vector<uint8_t>& s)
        {
            const size_t len = 8 + 3 + 4;
            uint64_t n = get64(s, len);
            s.insert(s.begin() + static_cast<long>(len + 8 + n), 0);
            ++n;
            set64(s, len, n);
        });
}

// The memory section 4 KiB short, its stated length shrunk with it (the framing stays whole).
std::vector<uint8_t> memoryCutShort()
{
    return withSections(
        [](std::vector<uint8_t>& s)
        {
            s.resize(s.size() - 4096);
            const std::string name = "memory";
            const size_t len =
                static_cast<size_t>(std::search(s.begin(), s.end(), name.begin(), name.end()) - s.begin()) +
                name.size() + 4;
            uint64_t n = get64(s, len);
            n -= 4096;
            set64(s, len, n);
        });
}

INSTANTIATE_TEST_SUITE_P(
    Emulator, BadStateFile,
    ::testing::Values(
        BadState{"missing", nullptr, "cannot be read"},
        BadState{"not_a_state", [] { return std::vector<uint8_t>{'#', '!', '/', 'b', 'i', 'n'}; },
                 "not a tarnwick-emu state file"},
        BadState{"truncated",
                 []
                 {
                     std::vector<uint8_t> f = good();
                     f.resize(f.size() / 2);
                     return f;
                 },
                 "truncated"},
        BadState{"corrupted",
                 []
                 {
                     std::vector<uint8_t> f = good();
                     f[f.size() - 100] ^= 0x40;
                     return f;
                 },
                 "checksum mismatch"},
        BadState{"another_image",
                 []
                 {
                     Saved s = readSaved(goodState());
                     s.header.imageHash ^= 1;
                     return vboard::arm::encodeState(s.header, s.sections);
                 },
                 "saved from another image"},
        BadState{"another_version",
                 []
                 {
                     std::vector<uint8_t> f = good();
                     f[8] = 7;
                     return f;
                 },
                 "format version 7"},
        BadState{"sections_out_of_order",
                 []
                 {
                     return withSections(
                         [](std::vector<uint8_t>& s)
                         {
                             vboard::StateWriter w;
                             w.beginSection("memory", 1);
                             w.endSection();
                             s = w.take();
                         });
                 },
                 "expected section cpu, found memory"},
        BadState{"cpu_not_in_thumb_state",
                 []
                 {
                     // The first register of the CPU's section is xPSR: clear its T bit.
                     return withSections([](std::vector<uint8_t>& s) { s[8 + 3 + 4 + 8 + 8 + 3] &= 0xFEu; });
                 },
                 "the CPU is not in Thumb state"},
        BadState{"section_longer_than_its_fields", cpuSectionLonger, "the section is longer than its fields"},
        BadState{"memory_cut_short", memoryCutShort, "state section memory"},
        BadState{"probe_neither_following_nor_not",
                 []
                 {
                     // The probe's first field says whether it followed the run: neither 0 nor 1.
                     return withSections(
                         [](std::vector<uint8_t>& s)
                         {
                             const std::string name = "probe";
                             const size_t at = static_cast<size_t>(
                                 std::search(s.begin(), s.end(), name.begin(), name.end()) - s.begin());
                             s[at + name.size() + 4 + 8] = 2;
                         });
                 },
                 "state section probe: a flag that is neither 0 nor 1"}),
    [](const ::testing::TestParamInfo<BadState>& i) { return std::string(i.param.name); });

TEST(Snapshot, TheSimulatorRefusesSnapshotOptionsAndCommands)
{
    for (const char* option : {"--save-state", "--load-state", "--save-state-on-fault"})
    {
        const SimResult r = twit::runExecutable(twit::simulatorPath(), "sim_refuses", {option, "x.state"});
        EXPECT_EQ(r.status, 2) << option;
        EXPECT_NE(r.err.find("belongs to tarnwick-emu"), std::string::npos) << r.err;
    }
    const SimResult r =
        twit::runExecutable(twit::simulatorPath(), "sim_refuses_script", {}, "100 save-state x\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("script.txt:1: save-state belongs to tarnwick-emu"), std::string::npos) << r.err;
}

TEST(Snapshot, AFirmwareFaultLeavesAStateThatLoadsAtTheFault)
{
    const std::string probe = std::string(TW_PROBE_DIR) + "/probe3.elf"; // reads where there is no memory
    const SimResult r = twit::runEmulator("fault_state", {"--save-state-on-fault", "fault.state", probe});
    ASSERT_EQ(r.status, 3) << r.err;
    const Saved s = readSaved(r.dir + "/fault.state");
    EXPECT_EQ(s.names.count("cpu"), 1u);
    // Loaded, the run stands on the faulting instruction again.
    const SimResult again =
        twit::runEmulator("fault_state_again", {"--load-state", r.dir + "/fault.state", probe});
    EXPECT_EQ(again.status, 3) << again.err;
    EXPECT_NE(again.err.find("bus fault: read from unmapped address 0x60000000"), std::string::npos)
        << again.err;
    // Without a fault, nothing is written.
    const SimResult clean =
        twit::runEmulator("no_fault_state", {"--save-state-on-fault", "fault.state", "--run-ms", "200"});
    ASSERT_EQ(clean.status, 0) << clean.err;
    EXPECT_TRUE(twit::readFile(clean.dir + "/fault.state").empty());
}
} // namespace
