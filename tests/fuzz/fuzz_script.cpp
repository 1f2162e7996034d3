// The input-script reader against arbitrary text: it accepts or refuses with "name:line:", and what
// it accepts keeps its promises (times never decrease, touches are display pixels, lines increase).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "vboard/frontend/script.hpp"

using vboard::frontend::ScriptCommand;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<ScriptCommand> commands;
    std::string error;
    if (!vboard::frontend::parseScript(text, "fuzz.txt", commands, error))
    {
        if (error.rfind("fuzz.txt:", 0) != 0)
        {
            std::abort();
        }
        return 0;
    }
    int64_t lastMs = 0;
    int lastLine = 0;
    for (const ScriptCommand& c : commands)
    {
        const bool touchOutside =
            c.kind == ScriptCommand::Kind::Touch && (c.x < 0 || c.x > 799 || c.y < 0 || c.y > 479);
        const bool noArgument =
            (c.kind == ScriptCommand::Kind::Screenshot || c.kind == ScriptCommand::Kind::SaveState ||
             c.kind == ScriptCommand::Kind::FaultOn || c.kind == ScriptCommand::Kind::FaultOff) &&
            c.file.empty();
        if (c.ms < lastMs || c.line <= lastLine || touchOutside || noArgument)
        {
            std::abort();
        }
        lastMs = c.ms;
        lastLine = c.line;
    }
    return 0;
}
