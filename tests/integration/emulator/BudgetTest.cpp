// The firmware's frame budgets on the emulated board, held like golden frames: the busy cycles per
// frame of the reference scenarios (first, median, maximum) must equal the committed table. The
// emulator's cycles are deterministic, so any change is a change of the firmware or of the board's
// timing; TW_UPDATE_BUDGETS=1 rewrites the table on purpose. Growth beyond 2 % is named as such.
// "first" is the scenario's first frame that does work (its input takes a few frames to show).
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "SimRun.hpp"

namespace
{
struct Scenario
{
    const char* name;
    bool cpuOnly;
    const char* script;
    int64_t fromMs; // frames that begin in [fromMs, toMs) count (start-up: after the boot's busy-waits,
    int64_t toMs;   // which fill whole frames)
};

const Scenario kScenarios[] = {
    {"start-up", false, "1500 quit\n", 300, 1500},
    {"button-press-release", false, "1600 touch 400 335\n2300 release\n2900 quit\n", 1600, 2900},
    {"push-button", false, "1600 button press\n2300 button release\n2900 quit\n", 1600, 2900},
    {"slider-drag", false,
     "1600 touch 100 410\n1800 touch 200 410\n2000 touch 300 410\n2200 touch 400 410\n2400 touch 520 410\n"
     "2700 release\n2900 quit\n",
     1600, 2900},
    {"cpu-only-start-up", true, "1500 quit\n", 300, 1500},
    {"cpu-only-slider-drag", true,
     "1600 touch 100 410\n1800 touch 200 410\n2000 touch 300 410\n2200 touch 400 410\n2400 touch 520 410\n"
     "2700 release\n2900 quit\n",
     1600, 2900},
};

struct Figures
{
    uint64_t first = 0, median = 0, max = 0;
    bool operator==(const Figures& o) const { return first == o.first && median == o.median && max == o.max; }
};

Figures measure(const Scenario& s)
{
    std::vector<std::string> args = {"--frame-stats"};
    if (s.cpuOnly)
    {
        args.push_back("--cpu-only");
    }
    const twit::SimResult r =
        twit::runExecutable(twit::emulatorPath(), std::string("budget_") + s.name, args, s.script);
    EXPECT_EQ(r.status, 0) << s.name << ": " << r.err;
    std::vector<uint64_t> busy;
    const std::regex frame("frame [0-9]+ at ([0-9]+) ms: busy ([0-9]+) cycles");
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), frame); it != std::sregex_iterator();
         ++it)
    {
        const int64_t at = std::stoll((*it)[1].str());
        if (at >= s.fromMs && at < s.toMs)
        {
            busy.push_back(std::stoull((*it)[2].str()));
        }
    }
    EXPECT_FALSE(busy.empty()) << s.name << ": no frame in its window\n" << r.out;
    if (busy.empty())
    {
        return {};
    }
    // The first frame that works: the input's effect shows a few frames after it (touch sampling).
    Figures f;
    const uint64_t idle = *std::min_element(busy.begin(), busy.end());
    f.first = *std::find_if(busy.begin(), busy.end(), [idle](uint64_t b) { return b > 4 * idle; });
    std::sort(busy.begin(), busy.end());
    f.median = busy[busy.size() / 2];
    f.max = busy.back();
    return f;
}

std::map<std::string, Figures> readTable(const std::string& path)
{
    std::map<std::string, Figures> t;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
    {
        if (line.empty() || line[0] == '#')
        {
            continue;
        }
        std::istringstream s(line);
        std::string name;
        Figures f;
        if (s >> name >> f.first >> f.median >> f.max)
        {
            t[name] = f;
        }
    }
    return t;
}

std::string percent(uint64_t was, uint64_t now)
{
    char b[32];
    std::snprintf(b, sizeof b, "%+.1f %%", was == 0 ? 0.0 : 100.0 * (static_cast<double>(now) - was) / was);
    return b;
}

TEST(FrameBudgets, BusyCyclesPerFrameEqualTheCommittedTable)
{
    const std::string path = TW_BUDGET_TABLE;
    const std::map<std::string, Figures> table = readTable(path);
    std::map<std::string, Figures> now;
    for (const Scenario& s : kScenarios)
    {
        now[s.name] = measure(s);
    }
    const char* update = std::getenv("TW_UPDATE_BUDGETS");
    if (update != nullptr && std::string(update) == "1")
    {
        std::ofstream out(path);
        out << "# Busy cycles per frame of the reference scenarios on the emulated board (tarnwick-emu):\n"
               "# scenario, first frame, median, maximum. Written by TW_UPDATE_BUDGETS=1 ctest -R "
               "FrameBudgets.\n";
        for (const Scenario& s : kScenarios)
        {
            const Figures& f = now[s.name];
            out << s.name << ' ' << f.first << ' ' << f.median << ' ' << f.max << '\n';
        }
        ASSERT_TRUE(out.good()) << "cannot write " << path;
        GTEST_SKIP() << "budget table rewritten: " << path;
    }
    std::ostringstream report;
    bool same = true;
    for (const Scenario& s : kScenarios)
    {
        const Figures& f = now[s.name];
        auto it = table.find(s.name);
        const Figures was = it != table.end() ? it->second : Figures{};
        const uint64_t a[3] = {was.first, was.median, was.max};
        const uint64_t b[3] = {f.first, f.median, f.max};
        const char* what[3] = {"first", "median", "max"};
        for (int i = 0; i < 3; ++i)
        {
            const bool grew = b[i] > a[i] + a[i] / 50;
            report << s.name << ' ' << what[i] << ": table " << a[i] << ", now " << b[i] << " ("
                   << percent(a[i], b[i]) << ")" << (grew ? "  <- more than 2 % above its budget" : "")
                   << (a[i] != b[i] ? "" : "  same") << '\n';
        }
        same = same && it != table.end() && was == f;
    }
    EXPECT_TRUE(same) << "the frame budgets changed (TW_UPDATE_BUDGETS=1 to accept on purpose):\n"
                      << report.str();
}
} // namespace
