/*
 * Turns the text of a timed input script into a list of commands, each with its time in
 * milliseconds and its line number. Loading reads the whole file and hands it to the script
 * parser, which drops comments, splits each line into words, checks the time and passes the other
 * words to the command parser. The first bad line ends the parse with false and a message that
 * starts with the script's name and the line number.
 */
#include "vboard/frontend/script.hpp"

#include "vboard/frontend/options.hpp"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vboard::frontend
{
namespace
{
// The touch error message in parseCommand spells out 799 and 479, so a change of size must be made
// there too.
constexpr int kDisplayWidth = 800;
constexpr int kDisplayHeight = 480;

// Accepts only decimal digits with a value in lo..hi, both ends included, and writes value only on
// success. The digit test comes first because strtol alone would skip leading blanks and take a
// sign: -1, +5 and 5ms fail here, 007 gives 7.
bool number(const std::string& word, long lo, long hi, long& value)
{
    if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos || word.size() > 12)
    {
        return false;
    }
    // strtol reports overflow through errno but never clears it, so a value left from an earlier
    // call would reject a good number.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(word.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
    {
        return false;
    }
    value = v;
    return true;
}
} // namespace

// Parses a command without its time; ms and line are left to the caller. c is written only after
// the arguments have passed, so a failure leaves it as it was.
bool parseCommand(const std::vector<std::string>& w, ScriptCommand& c, std::string& error)
{
    auto fail = [&](const std::string& why)
    {
        error = why;
        return false;
    };
    const std::string cmd = w.empty() ? std::string() : w[0];
    if (cmd == "touch")
    {
        long x = 0;
        long y = 0;
        if (w.size() != 3)
        {
            return fail("touch takes two coordinates: <ms> touch <x> <y>");
        }
        if (!number(w[1], 0, kDisplayWidth - 1, x) || !number(w[2], 0, kDisplayHeight - 1, y))
        {
            return fail("touch coordinates must be display pixels, x 0..799 and y 0..479");
        }
        c.kind = ScriptCommand::Kind::Touch;
        c.x = static_cast<int>(x);
        c.y = static_cast<int>(y);
    }
    else if (cmd == "release")
    {
        if (w.size() != 1)
        {
            return fail("release takes no argument");
        }
        c.kind = ScriptCommand::Kind::Release;
    }
    else if (cmd == "button")
    {
        if (w.size() != 2 || (w[1] != "press" && w[1] != "release"))
        {
            return fail("expected 'button press' or 'button release'");
        }
        c.kind = w[1] == "press" ? ScriptCommand::Kind::ButtonPress : ScriptCommand::Kind::ButtonRelease;
    }
    else if (cmd == "screenshot" || cmd == "save-state")
    {
        if (w.size() != 2 || w[1].empty())
        {
            return fail(cmd + " takes one file name");
        }
        c.kind = cmd == "screenshot" ? ScriptCommand::Kind::Screenshot : ScriptCommand::Kind::SaveState;
        c.file = w[1];
    }
    else if (cmd == "fault")
    {
        const bool off = w.size() == 3 && w[2] == "off";
        if (w.size() != 2 && !off)
        {
            return fail("expected '<ms> fault <knob>' or '<ms> fault <name> off'");
        }
        // A value makes sense only when switching a knob on: dma2d-error=3 alone is passed on
        // whole, value included, while dma2d-error=3 off is refused because off takes the bare
        // name.
        if (!knownFault(w[1]) || (off && w[1].find('=') != std::string::npos))
        {
            return fail("unknown fault knob '" + w[1] + "' (see --help)");
        }
        c.kind = off ? ScriptCommand::Kind::FaultOff : ScriptCommand::Kind::FaultOn;
        c.file = w[1];
    }
    else if (cmd == "profile")
    {
        if (w.size() != 2 || (w[1] != "start" && w[1] != "stop"))
        {
            return fail("expected 'profile start' or 'profile stop'");
        }
        c.kind = w[1] == "start" ? ScriptCommand::Kind::ProfileStart : ScriptCommand::Kind::ProfileStop;
    }
    else if (cmd == "quit")
    {
        if (w.size() != 1)
        {
            return fail("quit takes no argument");
        }
        c.kind = ScriptCommand::Kind::Quit;
    }
    else
    {
        return fail("unknown command '" + cmd + "'");
    }
    return true;
}

// Replaces the contents of out. After a failure, out still holds the commands of the lines before
// the bad one.
bool parseScript(const std::string& text, const std::string& name, std::vector<ScriptCommand>& out,
                 std::string& error)
{
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    int64_t last = 0;
    out.clear();
    while (std::getline(in, line))
    {
        ++lineNo;
        // The cut is made before the words are split, so a # inside a file name also starts a
        // comment.
        const std::string::size_type hash = line.find('#');
        if (hash != std::string::npos)
        {
            line.erase(hash);
        }
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;)
        {
            w.push_back(s);
        }
        if (w.empty())
        {
            continue;
        }
        auto fail = [&](const std::string& why)
        {
            error = name + ":" + std::to_string(lineNo) + ": " + why;
            return false;
        };

        long ms = 0;
        if (!number(w[0], 0, 1000000000L, ms))
        {
            return fail("expected a time in milliseconds, found '" + w[0] + "'");
        }
        // Equal times pass and keep their order in the file: 500 after 500 is accepted, 400 after
        // 500 is not.
        if (ms < last)
        {
            return fail("time " + w[0] + " is earlier than the command before (" + std::to_string(last) +
                        ")");
        }
        if (w.size() < 2)
        {
            return fail("expected a command after the time");
        }
        ScriptCommand c;
        std::string why;
        if (!parseCommand(std::vector<std::string>(w.begin() + 1, w.end()), c, why))
        {
            return fail(why);
        }
        c.ms = ms;
        c.line = lineNo;
        last = ms;
        out.push_back(c);
    }
    return true;
}

bool loadScript(const std::string& path, std::vector<ScriptCommand>& out, std::string& error)
{
    std::ifstream f(path);
    if (!f)
    {
        error = "option --script: cannot read '" + path + "'";
        return false;
    }
    std::stringstream ss;
    // An empty file sets the fail state of ss, but str() still gives an empty text, which parses
    // as a script of no commands.
    ss << f.rdbuf();
    return parseScript(ss.str(), path, out, error);
}
} // namespace vboard::frontend
