// The deliverable objects of the board build (build/target/objects, scripts/test builds it first):
// each is a Cortex-M4F hard-float relocatable object of its unit and defines that unit's code,
// including what the image leaves out because nothing calls it. Read with arm-none-eabi-nm.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// One row of the table below and the parameter of one test. The names are compared as whole
// strings with the output of nm -C, so they must be spelled as the demangler prints them: C++
// functions with their parameter types, C functions as bare names.
struct Unit
{
    // File name inside TW_OBJECTS_DIR. The part before the first dot becomes the test's name
    // suffix, so it must be unique and valid in a gtest name.
    const char* object;
    std::vector<std::string> code; // demangled names of functions it defines (strong or inline)
    std::vector<std::string> data; // demangled names of objects it defines
};

const Unit kUnits[] = {
    {"main.o",
     {"main", "SystemClock_Config()", "MX_GPIO_Init()", "MX_I2C2_Init()", "Error_Handler()",
      "HAL_TIM_PeriodElapsedCallback"},
     {"defaultTaskHandle", "hi2c2"}},
    {"OSWrappers.o",
     {"tw::OSWrappers::initialize()", "tw::OSWrappers::signalVSync()", "tw::OSWrappers::waitForVSync()",
      "tw::OSWrappers::takeFrameBufferSemaphore()", "tw::OSWrappers::tryTakeFrameBufferSemaphore()",
      "tw::OSWrappers::giveFrameBufferSemaphore()", "tw::OSWrappers::giveFrameBufferSemaphoreFromISR()",
      "tw::OSWrappers::taskDelay(unsigned short)", "IdleTaskHook", "vApplicationIdleHook",
      "vApplicationMallocFailedHook", "vApplicationStackOverflowHook"},
     {}},
    {"FrontendApplication.o",
     {"FrontendApplication::FrontendApplication(Model&, FrontendHeap&)",
      "FrontendApplication::handleTickEvent()", "FrontendApplication::~FrontendApplication()"},
     {"vtable for FrontendApplication"}},
    {"Screen1Presenter.o",
     {"Screen1Presenter::Screen1Presenter(Screen1View&)", "Screen1Presenter::activate()",
      "Screen1Presenter::deactivate()", "Screen1Presenter::~Screen1Presenter()"},
     {"vtable for Screen1Presenter"}},
    {"FontGetters.o",
     {"getFont_verdana_10_4bpp()", "getFont_verdana_20_4bpp()", "getFont_verdana_40_4bpp()"},
     {}},
    {"ApplicationFontProvider.o",
     {"ApplicationFontProvider::getFont(unsigned short)",
      "ApplicationFontProvider::~ApplicationFontProvider()"},
     {"vtable for ApplicationFontProvider"}},
    {"BitmapDatabase.o", {"BitmapDatabase::getInstance()", "BitmapDatabase::getInstanceSize()"}, {}},
    {"STM32F4Instrumentation.o",
     {"tw::STM32F4Instrumentation::init()", "tw::STM32F4Instrumentation::getCPUCycles()",
      "tw::STM32F4Instrumentation::getElapsedUS(unsigned long, unsigned long, unsigned long)",
      "tw::STM32F4Instrumentation::~STM32F4Instrumentation()"},
     {"tw::htim7", "vtable for tw::STM32F4Instrumentation"}},
    {"STM32F4TouchController.o",
     {"tw::STM32F4TouchController::init()", "tw::STM32F4TouchController::sampleTouch(long&, long&)",
      "tw::STM32F4TouchController::~STM32F4TouchController()"},
     {"vtable for tw::STM32F4TouchController"}},
};

// Runs the command through the shell and returns its standard output and error merged. The exit
// status is dropped and a failed popen gives an empty string, so callers notice a tool that did
// not run only by the text they miss.
std::string output(const std::string& command)
{
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr)
    {
        return out;
    }
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
    {
        out.append(buf, n);
    }
    pclose(p);
    return out;
}

// Defined symbols: demangled name -> nm type letters seen.
std::map<std::string, std::string> definedSymbols(const std::string& path)
{
    std::map<std::string, std::string> symbols;
    std::istringstream lines(output("arm-none-eabi-nm -C --defined-only '" + path + "'"));
    for (std::string l; std::getline(lines, l);)
    {
        // "<address> <type> <name>"
        const auto first = l.find(' ');
        // For "00000000 T main" the first space is at 8, the letter at 9 and the name starts at
        // 11. The length test keeps both reads inside the line.
        if (first != std::string::npos && first + 3 <= l.size())
        {
            // Letters accumulate because several symbols can demangle to one name: the complete
            // and base variants of a constructor, for instance, both print as the same text.
            symbols[l.substr(first + 3)] += l[first + 1];
        }
    }
    return symbols;
}

// A 32-bit little-endian relocatable ARM object, built for the Cortex-M4F with floating-point
// arguments in FPU registers (the firmware's hard-float calling convention).
std::string elfProblem(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    // Twenty bytes reach just past the two 16-bit fields read below, e_type at offset 16 and
    // e_machine at 18.
    unsigned char h[20] = {};
    if (!f.read(reinterpret_cast<char*>(h), sizeof h))
    {
        return "missing or shorter than an ELF header";
    }
    if (h[0] != 0x7F || h[1] != 'E' || h[2] != 'L' || h[3] != 'F' || h[4] != 1 || h[5] != 1)
    {
        return "not a 32-bit little-endian ELF file";
    }
    // Low byte first, which holds only because the little-endian mark was checked above: bytes 28
    // 00 (hex) give 40, the ARM machine number. Type 1 is a relocatable object; a linked
    // executable has 2.
    const unsigned type = h[16] | (h[17] << 8);
    const unsigned machine = h[18] | (h[19] << 8);
    if (type != 1)
    {
        return "not relocatable (e_type " + std::to_string(type) + ")";
    }
    if (machine != 40)
    {
        return "not ARM (e_machine " + std::to_string(machine) + ")";
    }
    // The header fields checked so far do not tell the core's architecture or how floats are
    // passed; the build attributes do.
    const std::string attributes = output("arm-none-eabi-readelf -A '" + path + "'");
    for (const char* tag : {"Tag_CPU_arch: v7E-M", "Tag_ABI_VFP_args: VFP registers"})
    {
        if (attributes.find(tag) == std::string::npos)
        {
            return std::string("build attributes lack ") + tag;
        }
    }
    return "";
}

// gtest finds this by argument-dependent lookup, so it must stay in Unit's namespace. Without it,
// failures would print the parameter as raw bytes.
void PrintTo(const Unit& u, std::ostream* os)
{
    *os << u.object;
}

class DeliverableObjects : public ::testing::TestWithParam<Unit>
{
};

TEST_P(DeliverableObjects, IsTheUnitsRelocatableObjectWithItsDefinitions)
{
    const Unit& u = GetParam();
    const std::string path = std::string(TW_OBJECTS_DIR) + "/" + u.object;
    const std::string problem = elfProblem(path);
    // Stops here on a bad object, so its symbols are not read and the missing names do not bury
    // the real cause.
    ASSERT_EQ(problem, "") << path << " (build the target preset; scripts/test does)";
    const auto symbols = definedSymbols(path);
    auto check = [&](const std::vector<std::string>& names, const std::string& kinds)
    {
        for (const std::string& name : names)
        {
            const auto it = symbols.find(name);
            // One accepted letter among those collected is enough. EXPECT lets the loop go on, so
            // one run reports every missing name.
            EXPECT_TRUE(it != symbols.end() && it->second.find_first_of(kinds) != std::string::npos)
                << u.object << " does not define " << name
                << (it == symbols.end() ? "" : " as " + kinds + " (nm types " + it->second + ")");
        }
    };
    // T is a global function and W a weak one, as inline functions are emitted; a file-local t
    // does not count.
    check(u.code, "TW");
    // Zeroed, initialised, read-only and weak objects; the lower-case letters also admit
    // file-local ones.
    check(u.data, "BbDdRrVv");
}

INSTANTIATE_TEST_SUITE_P(Board, DeliverableObjects, ::testing::ValuesIn(kUnits),
                         [](const ::testing::TestParamInfo<Unit>& i)
                         {
                             std::string n = i.param.object;
                             return n.substr(0, n.find('.'));
                         });
} // namespace
