// The command-line parser against arbitrary arguments (the input split at NUL bytes): it accepts,
// or refuses with a message; accepted values are in their stated ranges.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "vboard/frontend/options.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> words{"tarnwick-sim"};
    std::string word;
    for (size_t i = 0; i < size && words.size() < 40; ++i)
    {
        if (data[i] == 0)
        {
            words.push_back(word);
            word.clear();
        }
        else
        {
            word.push_back(static_cast<char>(data[i]));
        }
    }
    words.push_back(word);
    std::vector<const char*> argv;
    for (const std::string& w : words)
    {
        argv.push_back(w.c_str());
    }
    argv.push_back(nullptr);

    vboard::frontend::Options o;
    std::string error;
    if (!vboard::frontend::parseOptions(static_cast<int>(words.size()), argv.data(), o, error))
    {
        if (error.empty())
        {
            std::abort();
        }
        return 0;
    }
    if (o.scale < 1 || o.scale > 8 || o.runMs == 0 || o.runMs < -1)
    {
        std::abort();
    }
    for (const std::string& knob : o.faults)
    {
        if (!vboard::frontend::knownFault(knob))
        {
            std::abort();
        }
    }
    return 0;
}
