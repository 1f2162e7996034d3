// The emulator's cycle profile (callgrind format) and coverage (lcov tracefile) of the board image:
// the costs add up to the busy cycles the run reports, the call graph follows calls and returns,
// Valgrind's and lcov's own tools read the files, and the errors a user can meet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>

#include "SimRun.hpp"

using twit::SimResult;

namespace
{
// Runs a shell command; its exit status and standard output.
std::pair<int, std::string> shell(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
    {
        return {-1, out};
    }
    char buf[4096];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    {
        out.append(buf, n);
    }
    const int status = pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

uint64_t statFigure(const std::string& out, const std::string& pattern)
{
    std::smatch m;
    const std::regex re(pattern);
    return std::regex_search(out, m, re) ? std::stoull(m[1].str()) : 0u;
}

// What a callgrind file says: its summary, and the calls between functions by name with their
// counts and inclusive cycles.
struct Callgrind
{
    uint64_t cycles = 0;
    uint64_t instructions = 0;
    uint64_t selfCycles = 0;
    std::map<std::string, uint64_t> self; // by function
    struct Call
    {
        uint64_t count = 0;
        uint64_t cycles = 0;
    };
    std::map<std::pair<std::string, std::string>, Call> calls;
};

Callgrind readCallgrind(const std::string& text)
{
    Callgrind c;
    std::map<std::string, std::string> fnNames; // "(id)" -> name
    auto name = [&fnNames](const std::string& ref)
    {
        const size_t close = ref.find(')');
        const std::string id = ref.substr(0, close + 1);
        if (close + 2 < ref.size())
        {
            fnNames[id] = ref.substr(close + 2);
        }
        return fnNames[id];
    };
    std::istringstream in(text);
    std::string line;
    std::string fn;
    std::string callee;
    uint64_t count = 0;
    bool callLine = false;
    while (std::getline(in, line))
    {
        if (line.rfind("summary: ", 0) == 0)
        {
            std::istringstream s(line.substr(9));
            s >> c.cycles >> c.instructions;
        }
        else if (line.rfind("fn=", 0) == 0)
        {
            fn = name(line.substr(3));
        }
        else if (line.rfind("cfn=", 0) == 0)
        {
            callee = name(line.substr(4));
        }
        else if (line.rfind("calls=", 0) == 0)
        {
            count = std::stoull(line.substr(6));
            callLine = true;
        }
        else if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
        {
            std::istringstream s(line);
            uint64_t position = 0, cycles = 0;
            s >> position >> cycles;
            if (callLine)
            {
                Callgrind::Call& k = c.calls[{fn, callee}];
                k.count += count;
                k.cycles += cycles;
                callLine = false;
            }
            else
            {
                c.selfCycles += cycles;
                c.self[fn] += cycles;
            }
        }
    }
    return c;
}

const char* const kDrag =
    "1200 touch 100 410\n1400 touch 300 410\n1600 touch 520 410\n1900 release\n2200 quit\n";

TEST(Profile, CostsAddUpToTheBusyCyclesAndTheCallGraphFollowsCallsAndReturns)
{
    const SimResult r = twit::runEmulator("profile_whole_run", {"--profile", "p.out", "--stats"}, kDrag);
    ASSERT_EQ(r.status, 0) << r.err;
    const Callgrind c = readCallgrind(twit::readFile(r.dir + "/p.out"));
    const uint64_t busy = statFigure(r.out, "\\(busy ([0-9]+),");
    ASSERT_GT(busy, 0u) << r.out;
    EXPECT_EQ(c.cycles, busy);
    EXPECT_EQ(c.selfCycles, busy) << "the lines' own costs must add up to the total";
    EXPECT_EQ(c.instructions, statFigure(r.out, "instructions: ([0-9]+)"));

    // Every cost lies under one root (a task or an exception), so the roots' calls hold them all
    // (but for cycles of an exception entry or return that no instruction followed before the end,
    // which the root of their context holds itself).
    uint64_t underRoots = 0;
    for (const auto& [edge, call] : c.calls)
    {
        if (edge.first.rfind("[", 0) == 0)
        {
            underRoots += call.cycles;
        }
    }
    for (const auto& [fn, cycles] : c.self)
    {
        if (fn.rfind("[", 0) == 0)
        {
            underRoots += cycles;
        }
    }
    EXPECT_EQ(underRoots, busy);
    // A task's entry is entered once: returns (POP {pc}, BX LR) that were missed would unwind its
    // frame and enter it again and again.
    const auto task = c.calls.find({"[task defaultTask]", "StartDefaultTask(void const*)"});
    ASSERT_NE(task, c.calls.end());
    EXPECT_EQ(task->second.count, 1u);
    EXPECT_EQ(c.calls.count({"[task main]", "Reset_Handler"}), 1u);
    // Interrupt handlers are roots of their own, not callees of what they interrupted.
    EXPECT_GT(c.calls.count({"[exception SysTick]", "SysTick_Handler"}), 0u);
    for (const auto& [edge, call] : c.calls)
    {
        EXPECT_FALSE(edge.second == "SysTick_Handler" && edge.first.rfind("[", 0) != 0) << edge.first;
    }
    const auto tick = c.calls.find({"HAL_Delay", "HAL_GetTick"});
    ASSERT_NE(tick, c.calls.end());
    EXPECT_GT(tick->second.count, 1u);

    // Valgrind's reader takes the file and finds the same total.
    const auto [status, out] = shell("callgrind_annotate --inclusive=yes " + r.dir + "/p.out 2>&1");
    ASSERT_EQ(status, 0) << out;
    std::string digits;
    for (char ch : std::to_string(busy))
    {
        digits += ch;
    }
    std::string withCommas;
    for (size_t i = 0; i < digits.size(); ++i)
    {
        if (i != 0 && (digits.size() - i) % 3 == 0)
        {
            withCommas += ',';
        }
        withCommas += digits[i];
    }
    EXPECT_NE(out.find(withCommas + " (100.0%)"), std::string::npos) << out.substr(0, 2000);
    EXPECT_NE(out.find("StartDefaultTask"), std::string::npos);
}

TEST(Profile, AScriptWindowHoldsExactlyTheBusyCyclesOfThatWindow)
{
    const char* const script = "0 profile stop\n1200 profile start\n1200 touch 100 410\n1400 touch 300 410\n"
                               "1600 touch 520 410\n1900 release\n1900 profile stop\n2200 quit\n";
    const SimResult r = twit::runEmulator("profile_window", {"--profile", "w.out", "--stats"}, script);
    ASSERT_EQ(r.status, 0) << r.err;
    const Callgrind c = readCallgrind(twit::readFile(r.dir + "/w.out"));
    const uint64_t window = statFigure(r.out, "busy cycles profiled: ([0-9]+)");
    EXPECT_GT(window, 0u);
    EXPECT_EQ(c.cycles, window);
    EXPECT_EQ(c.selfCycles, window);
    EXPECT_LT(window, statFigure(r.out, "\\(busy ([0-9]+),"));
    // The drag draws the slider: its drawing is in the window, the boot's touch reset is not.
    EXPECT_NE(twit::readFile(r.dir + "/w.out").find("Slider"), std::string::npos);
    EXPECT_EQ(c.calls.count({"GTP_Init_Panel()", "I2C_Touch_Init()"}), 0u);
}

TEST(Coverage, LinesAndBranchesAsLcovReadsAndMergesThem)
{
    const SimResult a = twit::runEmulator("coverage_drag", {"--coverage", "c.info"}, kDrag);
    ASSERT_EQ(a.status, 0) << a.err;
    const SimResult b = twit::runEmulator("coverage_button", {"--coverage", "c.info"},
                                          "1200 button press\n1500 button release\n1800 quit\n");
    ASSERT_EQ(b.status, 0) << b.err;
    const std::string info = twit::readFile(a.dir + "/c.info");
    EXPECT_NE(info.find("SF:"), std::string::npos);
    EXPECT_TRUE(std::regex_search(info, std::regex("FNDA:[1-9][0-9]*,main\n")));
    EXPECT_TRUE(std::regex_search(info, std::regex("FNDA:0,HardFault_Handler\n")));
    // Some branch went both ways (a loop), and some branch never ran at all.
    std::map<std::string, std::pair<bool, bool>> outcomes;
    std::smatch m;
    const std::regex brda("BRDA:([0-9]+),([0-9]+),([01]),([0-9]+|-)");
    bool bothWays = false;
    bool neverRan = false;
    for (auto it = std::sregex_iterator(info.begin(), info.end(), brda); it != std::sregex_iterator(); ++it)
    {
        const std::string key = (*it)[1].str() + "," + (*it)[2].str();
        const bool taken = (*it)[4].str() != "-" && (*it)[4].str() != "0";
        neverRan = neverRan || (*it)[4].str() == "-";
        auto& o = outcomes[key];
        ((*it)[3].str() == "0" ? o.first : o.second) |= taken;
        bothWays = bothWays || (o.first && o.second);
    }
    EXPECT_TRUE(bothWays);
    EXPECT_TRUE(neverRan);

    const std::string merged = a.dir + "/merged.info";
    auto [status, out] = shell("lcov --rc lcov_branch_coverage=1 -q -a " + a.dir + "/c.info -a " + b.dir +
                               "/c.info -o " + merged + " 2>&1");
    ASSERT_EQ(status, 0) << out;
    std::tie(status, out) = shell("genhtml --branch-coverage -q -o " + a.dir + "/html " + merged + " 2>&1");
    ASSERT_EQ(status, 0) << out;
    EXPECT_FALSE(twit::readFile(a.dir + "/html/index.html").empty());
    // Counts add up in the merge: main ran once in each run.
    EXPECT_TRUE(std::regex_search(twit::readFile(merged), std::regex("FNDA:2,main\n")));
}

TEST(ProfileErrors, WhatTheUserIsTold)
{
    // An image without debug information: a profile by symbol with a warning; no coverage.
    const std::string stripped = std::string(TW_TEST_OUT) + "/tarnwick-stripped";
    ASSERT_EQ(shell(std::string("mkdir -p ") + TW_TEST_OUT).first, 0);
    const auto [stripStatus, stripOut] = shell("cp " + std::string(TW_BOARD_IMAGE) + " " + stripped +
                                               " && arm-none-eabi-strip --strip-debug " + stripped + " 2>&1");
    ASSERT_EQ(stripStatus, 0) << stripOut;
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"no_debug_coverage", {"--coverage", "c.info", stripped}, 2, "no debug information"},
        {"no_debug_profile", {"--profile", "p.out", stripped}, 0, "warning"},
        {"unwritable_profile", {"--profile", "/nonexistent/p.out"}, 2, "option --profile"},
        {"unwritable_coverage", {"--coverage", "/nonexistent/c.info"}, 2, "option --coverage"},
        {"profile_needs_a_path", {"--profile"}, 2, "--profile"},
    };
    std::string bySymbol;
    for (const Case& c : cases)
    {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {"--run-ms", "300"});
        const SimResult r = twit::runEmulator(std::string("profile_error_") + c.name, args);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        if (std::string(c.name) == "no_debug_profile")
        {
            bySymbol = twit::readFile(r.dir + "/p.out");
        }
    }
    EXPECT_NE(bySymbol.find("fn=("), std::string::npos);
    EXPECT_NE(bySymbol.find("Reset_Handler"), std::string::npos);
}
} // namespace
