// The board image on the emulated core: the ELF loader, small probe images for the core's own
// behaviour (semihosting, exceptions, faults), and the image against the simulator on the same
// scripts: settled screens byte for byte, fault knobs, idle skip, determinism.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "SimRun.hpp"
#include "vboard/arm/elf.hpp"

using twit::Image;
using twit::SimResult;

namespace
{
// The simulator's counterpart to twit::runEmulator: same name, arguments and script, so a test can
// put one input to both executables and compare the results.
SimResult sim(const std::string& name, std::vector<std::string> args, const std::string& script = "")
{
    return twit::runExecutable(twit::simulatorPath(), name, std::move(args), script);
}

// ---- ELF loader ---------------------------------------------------------------------------------

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    // Lowest byte first, as the ELF data encoding set in miniElf demands: 0x08000000 is stored as
    // 00 00 00 08. The write is unchecked, so at + 3 must lie inside the vector.
    for (int i = 0; i < 4; ++i)
    {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A minimal ARM executable: one loadable segment of 16 bytes at address.
std::vector<uint8_t> miniElf(uint32_t address)
{
    // 52 bytes of ELF header, 32 of one program header and 16 of segment data, 100 in all.
    // Whatever is not set below stays zero, so there are no section headers and no symbols.
    std::vector<uint8_t> b(52 + 32 + 16, 0);
    // After the magic come class 1 (32-bit), data encoding 1 (little-endian) and version 1. The
    // rejection cases patch bytes 4 and 5 of this array.
    const uint8_t ident[] = {0x7f, 'E', 'L', 'F', 1, 1, 1};
    std::copy(std::begin(ident), std::end(ident), b.begin());
    put16(b, 16, 2);  // ET_EXEC
    put16(b, 18, 40); // EM_ARM
    put32(b, 20, 1);
    // Bit 0 of the entry address marks Thumb code, the only instruction set a Cortex-M core runs.
    put32(b, 24, address | 1);
    put32(b, 28, 52); // program headers right after the header
    put16(b, 40, 52);
    put16(b, 42, 32);
    put16(b, 44, 1);
    put32(b, 52, 1);  // PT_LOAD
    // 52 + 32 = 84: the data follows the single program header directly and ends with the file at
    // byte 100. Change the layout and this offset and the lengths used in the truncation cases
    // must follow.
    put32(b, 56, 84); // offset
    put32(b, 60, address);
    put32(b, 64, address);
    put32(b, 68, 16); // filesz
    put32(b, 72, 16);
    put32(b, 76, 5); // R+X
    return b;
}

TEST(ElfLoader, RejectsFilesThatAreNotBoardImages)
{
    // One file the loader must refuse, with a part of the message it must give. Each case differs
    // from a good image in one respect, so the message shows which check refused it.
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    std::vector<Case> cases;
    cases.push_back({"empty file", {}, "not an ELF file"});
    cases.push_back({"text", {'h', 'e', 'l', 'l', 'o', '\n'}, "not an ELF file"});
    {
        auto b = miniElf(0x08000000u);
        // 30 of the header's 52 bytes: the identification is intact, so the file passes as ELF and
        // fails only on its length.
        b.resize(30);
        cases.push_back({"header cut short", b, "truncated ELF header"});
    }
    {
        auto b = miniElf(0x08000000u);
        // Byte 4 is the file class; 2 means 64-bit.
        b[4] = 2;
        cases.push_back({"64-bit", b, "not a 32-bit ELF file"});
    }
    {
        auto b = miniElf(0x08000000u);
        // Byte 5 is the data encoding; 2 means big-endian. The other fields stay little-endian, so
        // the loader has to refuse on this byte before it reads them.
        b[5] = 2;
        cases.push_back({"big-endian", b, "not a little-endian"});
    }
    {
        auto b = miniElf(0x08000000u);
        put16(b, 18, 62);
        cases.push_back({"x86-64 machine", b, "not an ARM executable"});
    }
    {
        auto b = miniElf(0x08000000u);
        // Type 1 is a relocatable object, whose addresses are not yet final; the machine field
        // still says ARM.
        put16(b, 16, 1);
        cases.push_back({"relocatable object", b, "not an executable"});
    }
    {
        auto b = miniElf(0x08000000u);
        // The header is whole at 52 bytes, but the program header needs bytes 52 to 83 and only 8
        // of its 32 are left.
        b.resize(60);
        cases.push_back({"program headers cut short", b, "truncated: program headers"});
    }
    {
        auto b = miniElf(0x08000000u);
        // Both headers are whole; the segment needs bytes 84 to 99 and only 6 of the 16 are there.
        b.resize(90);
        cases.push_back({"segment cut short", b, "truncated: segment 0"});
    }
    cases.push_back({"segment in peripheral space", miniElf(0x40000000u), "lies outside flash"});
    // The start lies in flash but the end does not: 0x081FFFF8 + 16 = 0x08200008, 8 bytes past
    // 0x08200000. A check of the start address alone would let it through.
    cases.push_back({"segment past the end of flash", miniElf(0x081FFFF8u), "lies outside flash"});
    cases.push_back({"segment in SDRAM", miniElf(0xD0000000u), "lies outside flash"});
    for (const Case& c : cases)
    {
        vboard::arm::Image image;
        std::string error;
        EXPECT_FALSE(vboard::arm::parseElf(c.bytes, "x.elf", image, error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        // rfind with position 0 can match only at the very start, so this tests for a prefix.
        EXPECT_EQ(error.rfind("x.elf: ", 0), 0u) << c.what << ": the message names the file";
    }
    // Addresses that must be accepted. The last is an upper edge: 0x1000FFF0 + 16 is exactly
    // 0x10010000, so a range check that is off by one would refuse it.
    for (uint32_t where : {0x08000000u, 0x20000000u, 0x1000FFF0u})
    {
        vboard::arm::Image image;
        std::string error;
        EXPECT_TRUE(vboard::arm::parseElf(miniElf(where), "x.elf", image, error)) << error;
        // Stops the test here on a wrong count, because the next lines index the first segment.
        ASSERT_EQ(image.segments.size(), 1u);
        EXPECT_EQ(image.segments[0].address, where);
        EXPECT_TRUE(image.segments[0].executable);
    }
}

TEST(ElfLoader, ReadsTheBoardImageAndItsSymbols)
{
    vboard::arm::Image image;
    std::string error;
    ASSERT_TRUE(vboard::arm::loadElf(TW_BOARD_IMAGE, image, error)) << error;
    ASSERT_FALSE(image.segments.empty());
    EXPECT_EQ(image.segments[0].address, 0x08000000u); // the vector table leads
    for (const char* name :
         {"main", "disableBlitter", "Reset_Handler", "PendSV_Handler", "HardFault_Handler"})
    {
        EXPECT_NE(image.find(name), nullptr) << name;
    }
    const vboard::arm::Symbol* idle = image.findFunctionContaining("idleTaskEntry");
    ASSERT_NE(idle, nullptr);
    EXPECT_GT(idle->size, 0u);
    // In an ELF symbol table a Thumb function's value has bit 0 set. The loader has to clear it,
    // or comparisons with real instruction addresses would be off by one.
    EXPECT_EQ(idle->address & 1u, 0u) << "function addresses without the Thumb bit";
}

// Three ways to hand over a wrong image, each expected to end with status 2 and a message on
// standard error. The probe tests expect status 3 for a CPU fault, so the two kinds of failure
// stay distinguishable.
TEST(Executable, AnImageThatCannotBeLoadedIsAUsageError)
{
    const std::string notElf = std::string(TW_TEST_OUT) + "/not-an-image.txt";
    // An ofstream does not create directories, so the output directory has to exist before the
    // file is written.
    std::system(("mkdir -p '" + std::string(TW_TEST_OUT) + "'").c_str());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the emulator opens it.
    std::ofstream(notElf) << "not an image\n";
    const SimResult bad = twit::runEmulator("not_elf", {notElf});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find(notElf + ": not an ELF file"), std::string::npos) << bad.err;

    const SimResult missing = twit::runEmulator("missing_image", {"/nonexistent/tarnwick"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("/nonexistent/tarnwick: cannot open"), std::string::npos) << missing.err;

    // The simulator is a real executable, but for the host. The expected message relies on a
    // 64-bit ELF host and on the class being checked before the machine.
    const SimResult host = twit::runEmulator("host_binary", {twit::simulatorPath()});
    EXPECT_EQ(host.status, 2);
    EXPECT_NE(host.err.find("not a 32-bit ELF file"), std::string::npos) << host.err;
}

// ---- Probe images: the emulated core alone ---------------------------------------------------------

struct Probe
{
    // Selects the file probe<number>.elf and names the test, so it must be unique in the list.
    int number;
    const char* what;
    int status;
    const char* out;    // standard output, exactly (semihosting)
    const char* errHas; // in standard error
};

// GoogleTest finds this by argument-dependent lookup and prints the description for a parameter
// instead of its raw bytes.
void PrintTo(const Probe& p, std::ostream* os)
{
    *os << p.what;
}

class Probes : public testing::TestWithParam<Probe>
{
};

// Runs each probe image in an emulator process of its own and judges it from outside: exit status
// and standard output must match exactly, standard error need only contain the given text.
TEST_P(Probes, BehaveAsTheArchitectureSays)
{
    const Probe& p = GetParam();
    const std::string image = std::string(TW_PROBE_DIR) + "/probe" + std::to_string(p.number) + ".elf";
    const SimResult r =
        twit::runEmulator(std::string("probe") + std::to_string(p.number), {"--run-ms", "500", image});
    EXPECT_EQ(r.status, p.status) << p.what << "\n" << r.err;
    EXPECT_EQ(r.out, p.out) << p.what;
    EXPECT_NE(r.err.find(p.errHas), std::string::npos) << p.what << ": " << r.err;
}

// Probe 0 ends with 7, a status no other probe expects, which shows that the image's own exit code
// comes through. Probes 2 to 6 end in a fault and expect 3. Where a message holds an address that
// may move with the probe's build, such as the pc, the expected text stops before it.
INSTANTIATE_TEST_SUITE_P(
    Emulator, Probes,
    testing::Values(
        Probe{0, "semihosting output and exit status", 7, "hello from the board\n!written\n", ""},
        Probe{1, "interrupts keep the interrupted registers; SVC, then PendSV; SysTick and DWT count cycles",
              0, "registers kept\nticks counted\n064svc then pendsv\ncycles counted\n", ""},
        Probe{2, "undefined instruction", 3, "", "usage fault: undefined instruction (pc 0x"},
        Probe{3, "read where there is no memory", 3, "", "bus fault: read from unmapped address 0x60000000"},
        Probe{4, "store into flash", 3, "", "bus fault: write to read-only memory at 0x08000100"},
        Probe{5, "the image's own fault handler entered", 3, "", "CPU fault: HardFault_Handler entered"},
        Probe{6, "exception return with an undefined EXC_RETURN", 3, "", "bad EXC_RETURN 0xFFFFFFF5"},
        Probe{7, "stores beside stack pushes (the debugger test watches them)", 0, "counted 10\nstack kept\n",
              ""},
        Probe{8, "WFI sleeps until the next interrupt", 0, "slept until the third tick\n", ""},
        Probe{9, "a CPU fill racing a DMA2D transfer into the same memory, then one that waits", 0,
              "racing: some lines overwritten by the transfer\nwaiting: no line of the CPU's fill "
              "overwritten\n",
              ""}),
    [](const testing::TestParamInfo<Probe>& info) { return "probe" + std::to_string(info.param.number); });

TEST(Emulator, WfiLetsTimeJumpInsteadOfExecuting)
{
    // Three SysTick periods of 100,000 cycles pass while the core sleeps in WFI: a WFI that
    // returned at once would spin through about as many instructions as cycles.
    const std::string image = std::string(TW_PROBE_DIR) + "/probe8.elf";
    // The statistics on standard output are the only view of the core from here; the two numbers
    // are read out of that text below.
    const SimResult r = twit::runEmulator("wfi_stats", {"--run-ms", "500", "--stats", image});
    ASSERT_EQ(r.status, 0) << r.err;
    unsigned long long instructions = 0;
    unsigned long long idle = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str() + r.out.find("instructions: "), "instructions: %llu", &instructions),
              1)
        << r.out;
    ASSERT_EQ(std::sscanf(r.out.c_str() + r.out.find(", idle "), ", idle %llu", &idle), 1) << r.out;
    // The three periods make about 300,000 cycles. Fewer than 2,000 instructions rules out
    // spinning, and more than 250,000 idle cycles shows the time was slept through, with room left
    // for start-up and handlers.
    EXPECT_LT(instructions, 2000u);
    EXPECT_GT(idle, 250000u);
}

// ---- The board image against the simulator --------------------------------------------------------

// Every screenshot is taken where the screen has settled after the input before it.
const char* const kIdentityScript =
    R"(# start-up, the button by touch and by the push button, the slider, a drag off the button
1500 screenshot start.png
1600 touch 400 335
2200 screenshot touch-pressed.png
2300 release
2900 screenshot touch-released.png
3000 button press
3600 screenshot button-pressed.png
3700 button release
4300 screenshot button-released.png
4400 touch 100 410
4700 touch 300 410
5000 touch 520 410
5600 screenshot slider-dragged.png
5700 release
6300 screenshot slider-released.png
6400 touch 400 335
6800 touch 400 150
7400 screenshot dragged-off.png
7500 release
8100 screenshot after-drag-off.png
8200 quit
)";

// These names must match the screenshot commands in the script above. Each shot after the first is
// taken 600 ms after the last input before it, for example the touch at 1600 and the shot at 2200;
// keep that gap when adding steps, since screens still in motion may differ.
const char* const kShots[] = {"start.png",           "touch-pressed.png",   "touch-released.png",
                              "button-pressed.png",  "button-released.png", "slider-dragged.png",
                              "slider-released.png", "dragged-off.png",     "after-drag-off.png"};

// One set of options, passed unchanged to both the simulator and the emulator. The name becomes
// part of the test's name, where GoogleTest allows only letters, digits and underscores.
struct Config
{
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const Config& c, std::ostream* os)
{
    *os << c.name;
}

class Identity : public testing::TestWithParam<Config>
{
};

// Runs the same script on both executables and compares each settled screen, with the simulator's
// picture as the reference.
TEST_P(Identity, SettledScreensEqualTheSimulatorsByteForByte)
{
    const Config& c = GetParam();
    const SimResult s = sim(std::string("identity_sim_") + c.name, c.args, kIdentityScript);
    const SimResult e = twit::runEmulator(std::string("identity_emu_") + c.name, c.args, kIdentityScript);
    ASSERT_EQ(s.status, 0) << s.err;
    ASSERT_EQ(e.status, 0) << e.err;
    for (const char* shot : kShots)
    {
        const Image a = s.shot(shot);
        const Image b = e.shot(shot);
        // A shot that was never written fails here, so two absent pictures cannot count as equal.
        ASSERT_FALSE(a.empty()) << shot;
        ASSERT_FALSE(b.empty()) << shot;
        const twit::Difference d = twit::compare(b, a);
        // The streamed part is evaluated only when the check fails, so pictures are kept for
        // inspection only then.
        EXPECT_EQ(d.pixels, 0u) << c.name << " " << shot << ": " << d.pixels << " pixels differ, see "
                                << twit::keepForInspection(e.dir, shot, b, a);
    }
    // The screens are not all the same picture: the input did something.
    EXPECT_NE(twit::compare(s.shot("start.png"), s.shot("touch-pressed.png")).pixels, 0u);
    // The simulator's shots suffice for this check, since the loop has already compared the
    // emulator's with them.
    EXPECT_NE(twit::compare(s.shot("start.png"), s.shot("slider-dragged.png")).pixels, 0u);
}

// Drawing with and without the blitter, each with both touch chips: four combinations.
INSTANTIATE_TEST_SUITE_P(Emulator, Identity,
                         testing::Values(Config{"blitter_gt9157", {}},
                                         Config{"cpuonly_gt9157", {"--cpu-only"}},
                                         Config{"blitter_gt911", {"--touch-chip", "gt911"}},
                                         Config{"cpuonly_gt911", {"--cpu-only", "--touch-chip", "gt911"}}),
                         [](const testing::TestParamInfo<Config>& info) { return info.param.name; });

// Runs the emulator twice, with and without skipping idle time, and compares the screens. The
// shots come well after start-up and 500 ms after the touch, so it is settled pictures that are
// compared.
TEST(Emulator, IdleSkipChangesNoScreen)
{
    const std::string script = "1200 screenshot start.png\n1300 touch 400 335\n1800 screenshot pressed.png\n"
                               "1850 quit\n";
    const SimResult skip = twit::runEmulator("idle_skip", {"--cpu-only"}, script);
    const SimResult full = twit::runEmulator("no_idle_skip", {"--cpu-only", "--no-idle-skip"}, script);
    ASSERT_EQ(skip.status, 0) << skip.err;
    ASSERT_EQ(full.status, 0) << full.err;
    for (const char* shot : {"start.png", "pressed.png"})
    {
        ASSERT_FALSE(skip.shot(shot).empty());
        EXPECT_EQ(twit::compare(skip.shot(shot), full.shot(shot)).pixels, 0u) << shot;
    }
}

// The --stats report without its wall-clock line.
std::string statsOf(const std::string& out)
{
    // The pattern stops at the line's end, so the rest of the report is still compared. The speed
    // depends on the host and would differ between two runs.
    return std::regex_replace(out, std::regex("speed: [^\n]*\n"), "");
}

TEST(Emulator, TwoRunsGiveIdenticalTracesStatisticsAndScreens)
{
    // There is no quit: the last command is at 1500 ms, yet the report must show 3000 ms of
    // virtual time, so the run goes on after the script is used up.
    const std::string script =
        "600 touch 400 335\n900 touch 420 340\n1200 release\n1500 screenshot end.png\n";
    const std::vector<std::string> args = {"--trace", "all", "--trace-file", "trace.txt", "--stats"};
    const SimResult a = twit::runEmulator("determinism_a", args, script);
    const SimResult b = twit::runEmulator("determinism_b", args, script);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    // Two empty traces would be equal too, so the comparison below means something only after this
    // check.
    EXPECT_FALSE(a.trace.empty());
    // Compared inside EXPECT_TRUE so that a failure prints a short message and not both complete
    // traces.
    EXPECT_TRUE(a.trace == b.trace) << "traces differ";
    EXPECT_EQ(statsOf(a.out), statsOf(b.out));
    EXPECT_EQ(twit::readFile(a.dir + "/end.png"), twit::readFile(b.dir + "/end.png"));
    // Makes sure the compared reports have content: two reports lacking these lines could also be
    // equal.
    for (const char* line :
         {"instructions: ", "busy cycles per frame: min ", "frames: ", "virtual time: 3000 ms"})
    {
        EXPECT_NE(a.out.find(line), std::string::npos) << line << " missing in\n" << a.out;
    }
}

// Diagnostic messages without their time stamps, as a set.
std::set<std::string> diagnosticsOf(const std::string& err)
{
    // A set drops order and repetition, so the two executables must give the same messages but may
    // give them at other times or a different number of times.
    std::set<std::string> out;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
    {
        const auto at = line.find("] diag ");
        if (at != std::string::npos)
        {
            // The marker "] diag " is 7 characters long; skipping it leaves the message without
            // the time stamp in front.
            out.insert(line.substr(at + 7));
        }
    }
    return out;
}

class FaultKnobs : public testing::TestWithParam<const char*>
{
};

// Injects one fault into both executables and expects the same exit status, diagnostics and
// screens. The simulator sets the standard: its status need not be 0, only equal.
TEST_P(FaultKnobs, BehaveAsOnTheSimulator)
{
    const std::string knob = GetParam();
    std::string name = "knob_" + knob;
    // Turns the knob into a plain run name: "i2c-nack=3" becomes "knob_i2c_nack_3". The knob
    // itself is passed on unchanged.
    std::replace(name.begin(), name.end(), '=', '_');
    std::replace(name.begin(), name.end(), '-', '_');
    const std::string script =
        "900 touch 400 335\n1500 screenshot touched.png\n1600 release\n2000 button press\n"
        "2600 screenshot end.png\n2700 quit\n";
    const SimResult s = sim(name + "_sim", {"--fault", knob}, script);
    const SimResult e = twit::runEmulator(name + "_emu", {"--fault", knob}, script);
    EXPECT_EQ(e.status, s.status) << "simulator:\n" << s.err << "\nemulator:\n" << e.err;
    EXPECT_EQ(diagnosticsOf(e.err), diagnosticsOf(s.err));
    for (const char* shot : {"touched.png", "end.png"})
    {
        const Image a = s.shot(shot);
        const Image b = e.shot(shot);
        // Both runs must get as far as the shots even with the fault, so a knob that stopped the
        // simulator early would fail here.
        ASSERT_FALSE(a.empty()) << shot;
        EXPECT_EQ(twit::compare(b, a).pixels, 0u) << knob << " " << shot;
    }
}

INSTANTIATE_TEST_SUITE_P(Emulator, FaultKnobs,
                         testing::Values("i2c-nack", "i2c-nack=3", "i2c-stuck", "touch-absent", "gt911",
                                         "touch-garbage", "dma2d-error=3", "ltdc-underrun"),
                         [](const testing::TestParamInfo<const char*>& info)
                         {
                             // GoogleTest refuses '=' and '-' in test names, so "dma2d-error=3"
                             // becomes "dma2d_error_3". Names must stay unique after the
                             // replacement, as "i2c_nack" and "i2c_nack_3" do.
                             std::string n = info.param;
                             std::replace(n.begin(), n.end(), '=', '_');
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });
} // namespace
