// The simulator's command line and input scripts: the parsers on their own, and the exit statuses
// and messages of the real executable.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vboard/frontend/options.hpp"
#include "vboard/frontend/script.hpp"

// POSIX leaves the declaration of environ to the program. It is handed to posix_spawn below so
// that the child runs with the environment of the test process.
extern char** environ;

using namespace vboard::frontend;

namespace
{
// Calls parseOptions the way a main function would: the program's own name goes in as argv[0], and
// args follow it. The array has no closing null pointer, so the count passed along is what bounds
// it.
bool parse(std::vector<std::string> args, Options& o, std::string& error,
           Program program = Program::Simulator)
{
    std::vector<const char*> argv{programName(program)};
    for (const std::string& a : args)
    {
        // These pointers refer to the strings of the by-value args, which is not changed after
        // this and lives until the function returns.
        argv.push_back(a.c_str());
    }
    return parseOptions(static_cast<int>(argv.size()), argv.data(), o, error, program);
}

struct Outcome
{
    // The child's exit code, or -1 if it could not be spawned or did not exit normally, for
    // instance when a signal ended it.
    int status;
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string rather than an error, so a caller sees
// missing output as empty output.
std::string slurp(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Runs exe to its end and returns its exit status with all it printed. The child's stdout and
// stderr go to NAME.out and NAME.err in the test output directory, where they remain after the
// test. A name used twice overwrites the earlier files, so each run needs its own.
Outcome runProgram(const char* exe, std::vector<std::string> args, const std::string& name)
{
    const std::string dir = TW_TEST_OUT;
    // The redirections below can create files but not directories, so the directory has to exist
    // before the spawn. The quotes keep a path with spaces in one piece.
    std::system(("mkdir -p '" + dir + "'").c_str());
    // argv[0] has to go in before any pointers are taken, because the insertion moves the strings.
    args.insert(args.begin(), exe);
    std::vector<char*> argv;
    for (std::string& a : args)
    {
        argv.push_back(a.data());
    }
    // posix_spawn gets no count: the null pointer marks the end of the arguments.
    argv.push_back(nullptr);
    const std::string out = dir + "/" + name + ".out";
    const std::string err = dir + "/" + name + ".err";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Descriptors 1 and 2 are opened in the child, so the test's own output is not redirected.
    // O_TRUNC drops what an earlier run of the same name left behind.
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    Outcome o{-1, "", ""};
    // posix_spawn returns 0 on success and an error number otherwise. On failure there is no child
    // to wait for, and status keeps its -1.
    if (posix_spawn(&pid, exe, &fa, nullptr, argv.data(), environ) == 0)
    {
        int st = 0;
        // The output is read after the child has ended, so both files are complete by then. There
        // is no time-out: a program that hangs would hang the test.
        waitpid(pid, &st, 0);
        o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    o.out = slurp(out);
    o.err = slurp(err);
    return o;
}

Outcome runSim(std::vector<std::string> args, const std::string& name)
{
    return runProgram(TW_SIM, std::move(args), name);
}
} // namespace

TEST(Options, ParseEveryOption)
{
    Options o;
    std::string error;
    // Mixes both spellings of a value, "--run-ms 250" and "--screenshot=a.png", and gives --fault
    // twice to show that it accumulates.
    ASSERT_TRUE(parse({"--headless",   "--run-ms",
                       "250",          "--screenshot=a.png",
                       "--record",     "frames",
                       "--script",     "s.txt",
                       "--touch-chip", "gt911",
                       "--cpu-only",   "--realtime",
                       "--scale",      "2",
                       "--trace",      "i2c,dma2d,gpio",
                       "--trace-file", "t.txt",
                       "--fault",      "i2c-nack=3",
                       "--fault",      "dma2d-error=2"},
                      o, error))
        << error;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.runMs, 250);
    EXPECT_EQ(o.screenshot, "a.png");
    EXPECT_EQ(o.recordDir, "frames");
    EXPECT_EQ(o.script, "s.txt");
    EXPECT_EQ(o.touchChip, TouchChipOption::GT911);
    EXPECT_TRUE(o.cpuOnly && o.realtime);
    EXPECT_EQ(o.scale, 2);
    EXPECT_TRUE(o.traceI2c && o.traceDma2d && o.traceGpio);
    // The channels not named in the --trace list must stay off.
    EXPECT_FALSE(o.traceLtdc || o.traceIrq || o.traceRcc || o.traceFmc);
    EXPECT_EQ(o.traceFile, "t.txt");
    EXPECT_EQ(o.faults, (std::vector<std::string>{"i2c-nack=3", "dma2d-error=2"}));
}

TEST(Options, FrameStatsIsAnEmulatorOptionThatImpliesStats)
{
    const char* const argv[] = {"prog", "--frame-stats"};
    Options o;
    std::string error;
    ASSERT_TRUE(parseOptions(2, argv, o, error, Program::Emulator)) << error;
    EXPECT_TRUE(o.frameStats && o.stats);
    Options sim;
    // The same arguments again, now for the simulator: an option's validity depends on the
    // program, and the refusal has to name the option.
    EXPECT_FALSE(parseOptions(2, argv, sim, error, Program::Simulator));
    EXPECT_NE(error.find("--frame-stats"), std::string::npos) << error;
}

TEST(Options, TraceAllTurnsOnEveryChannel)
{
    Options o;
    std::string error;
    ASSERT_TRUE(parse({"--trace", "all"}, o, error)) << error;
    EXPECT_TRUE(o.traceI2c && o.traceLtdc && o.traceDma2d && o.traceIrq && o.traceRcc && o.traceGpio &&
                o.traceFmc);
}

TEST(Options, BadOptionsAreRefusedNamingTheOption)
{
    // Each row pairs arguments that must be refused with the text the message must contain.
    // Besides unknown names, the rows cover a missing value, a number out of range or with
    // trailing characters ("12x"), a list with an unknown or empty entry ("i2c,"), a value given
    // to a plain switch, and an empty value after "=".
    const struct
    {
        std::vector<std::string> args;
        const char* named;
    } cases[] = {
        {{"--frobnicate"}, "--frobnicate"},
        {{"--run-ms"}, "--run-ms"},
        {{"--run-ms", "0"}, "--run-ms"},
        {{"--run-ms", "12x"}, "--run-ms"},
        {{"--scale", "9"}, "--scale"},
        {{"--touch-chip", "ft5336"}, "--touch-chip"},
        {{"--trace", "i2c,usb"}, "--trace"},
        {{"--trace", "i2c,"}, "--trace"},
        {{"--fault", "dma2d-error=0"}, "--fault"},
        {{"--fault", "melt"}, "--fault"},
        {{"--headless=yes"}, "--headless"},
        {{"--screenshot="}, "--screenshot"},
    };
    for (const auto& c : cases)
    {
        Options o;
        std::string error;
        EXPECT_FALSE(parse(c.args, o, error)) << c.args[0];
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
    }
}

TEST(Script, ParsesCommandsCommentsAndBlankLines)
{
    std::vector<ScriptCommand> cmds;
    std::string error;
    // The input also holds two commands at the same time, 200 ms: equal times are accepted and
    // keep their order.
    ASSERT_TRUE(parseScript("# a tap\n\n100 touch 400 340  # on the button\n200 release\n200 button press\n"
                            "300 button release\n400 screenshot shot.png\n500 quit\n",
                            "s.txt", cmds, error))
        << error;
    ASSERT_EQ(cmds.size(), 6u);
    EXPECT_EQ(cmds[0].kind, ScriptCommand::Kind::Touch);
    EXPECT_EQ(cmds[0].ms, 100);
    EXPECT_EQ(cmds[0].x, 400);
    EXPECT_EQ(cmds[0].y, 340);
    // Comment lines and blank lines count: the touch is the first command but stands on the third
    // line of the text.
    EXPECT_EQ(cmds[0].line, 3);
    EXPECT_EQ(cmds[1].kind, ScriptCommand::Kind::Release);
    EXPECT_EQ(cmds[2].kind, ScriptCommand::Kind::ButtonPress);
    EXPECT_EQ(cmds[3].kind, ScriptCommand::Kind::ButtonRelease);
    EXPECT_EQ(cmds[4].kind, ScriptCommand::Kind::Screenshot);
    EXPECT_EQ(cmds[4].file, "shot.png");
    EXPECT_EQ(cmds[5].kind, ScriptCommand::Kind::Quit);
}

TEST(Script, FaultCommandsSwitchKnobsOnAndOff)
{
    std::vector<ScriptCommand> cmds;
    std::string error;
    ASSERT_TRUE(parseScript("100 fault i2c-stuck\n200 fault i2c-stuck off\n300 fault dma2d-error=4\n"
                            "300 fault dma2d-error\n400 fault dma2d-error off\n",
                            "s.txt", cmds, error))
        << error;
    // For fault commands the file field carries the knob's text. Switching on keeps a count such
    // as "=4" in it, while for switching off it is the bare name without the word "off".
    const std::pair<ScriptCommand::Kind, const char*> expected[] = {
        {ScriptCommand::Kind::FaultOn, "i2c-stuck"},     {ScriptCommand::Kind::FaultOff, "i2c-stuck"},
        {ScriptCommand::Kind::FaultOn, "dma2d-error=4"}, {ScriptCommand::Kind::FaultOn, "dma2d-error"},
        {ScriptCommand::Kind::FaultOff, "dma2d-error"},
    };
    // An assertion that ends the test, since the loop below indexes expected by the position in
    // cmds.
    ASSERT_EQ(cmds.size(), std::size(expected));
    for (size_t i = 0; i < cmds.size(); ++i)
    {
        EXPECT_EQ(cmds[i].kind, expected[i].first) << i;
        EXPECT_EQ(cmds[i].file, expected[i].second) << i;
    }
}

TEST(Script, ErrorsNameFileAndLine)
{
    // The touch rows sit just outside the accepted range: x = 800, y = 480 and x = -1. In "200
    // release, 100 release" the time runs backwards, and the error belongs to the second line,
    // where that shows. The "# c" row checks that a comment line is counted in the reported
    // number.
    const struct
    {
        const char* text;
        const char* where;
    } cases[] = {
        {"100 touch 400\n", "s.txt:1:"},
        {"100 touch 800 10\n", "s.txt:1:"},
        {"100 touch 10 480\n", "s.txt:1:"},
        {"100 touch -1 10\n", "s.txt:1:"},
        {"200 release\n100 release\n", "s.txt:2:"},
        {"# c\nsoon quit\n", "s.txt:2:"},
        {"100 button hold\n", "s.txt:1:"},
        {"100 screenshot\n", "s.txt:1:"},
        {"100 dance\n", "s.txt:1:"},
        {"100\n", "s.txt:1:"},
        {"100 quit now\n", "s.txt:1:"},
        {"100 fault\n", "s.txt:1:"},
        {"100 fault melt\n", "s.txt:1:"},
        {"100 fault i2c-stuck on\n", "s.txt:1:"},
        {"100 fault dma2d-error=3 off\n", "s.txt:1:"},
        {"100 fault i2c-nack off now\n", "s.txt:1:"},
    };
    for (const auto& c : cases)
    {
        std::vector<ScriptCommand> cmds;
        std::string error;
        EXPECT_FALSE(parseScript(c.text, "s.txt", cmds, error)) << c.text;
        // rfind with position 0 can match at the start alone, so this demands that the message
        // begins with the file and line.
        EXPECT_EQ(error.rfind(c.where, 0), 0u) << error;
    }
}

TEST(Executable, ExitStatusesAndMessages)
{
    const Outcome bad = runSim({"--headless", "--scale", "0"}, "bad_option");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--scale"), std::string::npos) << bad.err;

    const std::string script = std::string(TW_TEST_OUT) + "/bad_script.txt";
    // The script is written before runSim gets to create the directory, so it is created here as
    // well.
    std::system(("mkdir -p '" + std::string(TW_TEST_OUT) + "'").c_str());
    std::ofstream(script) << "100 touch 10 10\n200 tap\n";
    const Outcome badScript = runSim({"--headless", "--script", script}, "bad_script");
    EXPECT_EQ(badScript.status, 2);
    EXPECT_NE(badScript.err.find(script + ":2:"), std::string::npos) << badScript.err;

    const Outcome missing = runSim({"--headless", "--script", "/nonexistent/script.txt"}, "missing_script");
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("--script"), std::string::npos) << missing.err;

    // With no script to quit it, the run ends by its own time limit of 100 ms, and that counts as
    // success.
    const Outcome quit = runSim({"--headless", "--run-ms", "100"}, "short_run");
    EXPECT_EQ(quit.status, 0) << quit.err;
}

TEST(Executable, HelpIsTheReadmeOptionList)
{
    const struct
    {
        const char* exe;
        Program program;
    } programs[] = {{TW_SIM, Program::Simulator}, {TW_EMU, Program::Emulator}};
    // Read once, since the help texts of both programs are looked up in the same README.
    const std::string readme = slurp(TW_README);
    for (const auto& p : programs)
    {
        const Outcome help = runProgram(p.exe, {"--help"}, std::string("help-") + programName(p.program));
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out, usageText(p.program));
        // The README quotes the same text, indented as a code block.
        std::string indented;
        std::istringstream in(usageText(p.program));
        for (std::string line; std::getline(in, line);)
        {
            // Blank lines get no indentation, so the README must not have trailing spaces there. A
            // usage line "x" becomes "    x".
            indented += line.empty() ? "\n" : "    " + line + "\n";
        }
        // The whole text has to appear in one unbroken piece: a change to the usage text needs the
        // same change in the README.
        EXPECT_NE(readme.find(indented), std::string::npos)
            << "README.md does not quote " << programName(p.program) << " --help";
    }
}

TEST(Options, TheEmulatorTakesAnImageAndItsOwnOptions)
{
    Options o;
    std::string error;
    // An argument that is neither an option nor an option's value is taken as the image to run.
    ASSERT_TRUE(parse({"--headless", "--no-idle-skip", "--stats", "my.elf"}, o, error, Program::Emulator))
        << error;
    EXPECT_EQ(o.image, "my.elf");
    EXPECT_TRUE(o.noIdleSkip);
    EXPECT_TRUE(o.stats);

    Options two;
    EXPECT_FALSE(parse({"a.elf", "b.elf"}, two, error, Program::Emulator));
    EXPECT_NE(error.find("more than one image"), std::string::npos) << error;

    // The simulator runs no image and has no idle loop to execute.
    Options sim;
    // Here the refusal alone is checked; the message examined at the end is that of the second
    // call, which reuses the same error string.
    EXPECT_FALSE(parse({"a.elf"}, sim, error));
    EXPECT_FALSE(parse({"--no-idle-skip"}, sim, error));
    EXPECT_NE(error.find("--no-idle-skip"), std::string::npos) << error;
}
