// Starts the simulator's run control before main with the arguments the page made from its address
// (?cpu-only&touch-chip=gt911 is --cpu-only --touch-chip gt911). Static constructors run on the
// page's thread, where the page's script is reachable.
#include <emscripten/emscripten.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "vboard/frontend/run.hpp"

// The firmware's debug switch that makes its blitter report no capabilities (?cpu-only).
extern volatile bool disableBlitter __attribute__((weak));

namespace
{
// The bodies are JavaScript.
// clang-format off
EM_JS(int, pageArgumentCount, (), {
    return ((typeof Module !== 'undefined' && Module['twArguments']) || []).length;
});

// The i-th argument, malloc'ed (the caller frees it).
EM_JS(char*, pageArgument, (int i), {
    const text = String(Module['twArguments'][i]);
    const size = lengthBytesUTF8(text) + 1;
    const p = _malloc(size);
    stringToUTF8(text, p, size);
    return p;
});
// clang-format on

__attribute__((constructor)) void startFromPage()
{
    static std::vector<std::string> args{"tarnwick-web"};
    const int n = pageArgumentCount();
    for (int i = 0; i < n; ++i)
    {
        char* a = pageArgument(i);
        args.emplace_back(a);
        std::free(a);
    }
    static std::vector<char*> argv;
    for (std::string& a : args)
    {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    vboard::frontend::Personality p;
    p.program = vboard::frontend::Program::Simulator;
    p.setCpuOnly = []
    {
        if (&disableBlitter != nullptr)
        {
            disableBlitter = true;
        }
    };
    (void)vboard::frontend::startRun(static_cast<int>(args.size()), argv.data(), p);
}
} // namespace
