// Input scripts: one command a line, '#' starts a comment, times in virtual milliseconds since reset
// and never decreasing:
//     <ms> touch <x> <y>      finger down on, or moved to, display pixel (x, y)
//     <ms> release            finger lifted
//     <ms> button press       push button held
//     <ms> button release
//     <ms> screenshot <file>  PNG of what the panel shows at that moment
//     <ms> save-state <file>  snapshot of the whole board at that moment (tarnwick-emu only)
//     <ms> fault <knob>       fault knob on ("name" or "name=value", as the --fault option)
//     <ms> fault <name> off   fault knob off
//     <ms> quit               end of the run
//     <ms> profile start      the emulator's cycle profile (--profile) records from here
//     <ms> profile stop       ... and stops recording
// Host code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vboard::frontend
{
struct ScriptCommand
{
    enum class Kind
    {
        Touch,
        Release,
        ButtonPress,
        ButtonRelease,
        Screenshot,
        SaveState,
        FaultOn,
        FaultOff,
        Quit,
        ProfileStart,
        ProfileStop
    };
    int64_t ms = 0;
    Kind kind = Kind::Quit;
    int x = 0;
    int y = 0;
    std::string file; // Screenshot, SaveState: the file; FaultOn: the knob; FaultOff: the knob's name
    int line = 0;     // source line, for messages
};

// Parses one command without its time: words[0] is the command ("touch", "fault", ...), the rest its
// arguments as words. On failure returns false with what is wrong (no file or line).
bool parseCommand(const std::vector<std::string>& words, ScriptCommand& out, std::string& error);
// Parses a script's text. On failure returns false with "name:line: what is wrong".
bool parseScript(const std::string& text, const std::string& name, std::vector<ScriptCommand>& out,
                 std::string& error);
// Reads and parses a file; an unreadable file is an error naming it.
bool loadScript(const std::string& path, std::vector<ScriptCommand>& out, std::string& error);
} // namespace vboard::frontend
