/*
 * Turns text from outside into checked control data: an endpoint string into a kind with its path
 * or port, and one line of JSON into a ControlRequest. decodeRequest parses the line, takes the
 * id, then picks the command by name, with Args checking the members. Commands that scripts also
 * have become script words for parseCommand, so both obey the same rules; the others fill fields
 * of the request directly. Nothing is carried out here.
 */
#include "vboard/frontend/control_request.hpp"

#include "vboard/frontend/json.hpp"
#include "vboard/frontend/options.hpp"

namespace vboard::frontend
{
namespace
{
// Digits only, so std::stoi cannot throw, and at most five of them, so the value fits an int:
// "99999" converts and then fails the range check.
bool decimalPort(const std::string& text, int& port)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    {
        return false;
    }
    port = std::stoi(text);
    return port <= 65535;
}

// Whether the options parser takes channel as a --trace channel: the one list of channel names.
bool traceChannel(const std::string& channel)
{
    // The parser starts at argv[1], so "control" only fills the program's place, and the Options
    // are thrown away. A comma is refused because the parser would take "i2c,irq" as two channels.
    const char* const argv[] = {"control", "--trace", channel.c_str()};
    Options o;
    std::string error;
    return channel.find(',') == std::string::npos && parseOptions(3, argv, o, error);
}

// Checks for the members of one request. A failing check sets error and returns false, so checks
// chained with && stop at the first failure and keep its message. The references must outlive the
// object.
struct Args
{
    const Json& request;
    const std::string& cmd;
    std::string& error;

    bool fail(const std::string& why)
    {
        error = cmd + ": " + why;
        return false;
    }
    // Every member is one the command takes.
    bool only(std::initializer_list<const char*> keys)
    {
        for (const auto& m : request.members)
        {
            bool known = m.first == "id" || m.first == "cmd";
            for (const char* k : keys)
            {
                known = known || m.first == k;
            }
            if (!known)
            {
                return fail("unknown member \"" + m.first + "\"");
            }
        }
        return true;
    }
    // A missing member gives out the fallback and passes unless required; a present one must be a
    // JSON boolean, so 1 is refused.
    bool boolean(const char* key, bool fallback, bool required, bool& out)
    {
        const Json* v = request.find(key);
        if (v == nullptr)
        {
            out = fallback;
            return !required || fail(std::string("needs \"") + key + "\": true or false");
        }
        if (v->type != Json::Type::Bool)
        {
            return fail(std::string("\"") + key + "\" must be true or false");
        }
        out = v->boolean;
        return true;
    }
    // An integer member, as the script's word for it (the script's rules then check the range).
    bool integerWord(const char* key, const char* what, std::string& out)
    {
        const Json* v = request.find(key);
        // integral is false for 1.0 and 1e3, and for values beyond long long, so these are refused
        // too.
        if (v == nullptr || v->type != Json::Type::Number || !v->integral)
        {
            return fail(std::string("\"") + key + "\" must be " + what);
        }
        out = std::to_string(v->integer);
        return true;
    }
    // An optional member that is missing leaves out as it was; an empty string is refused either
    // way.
    bool text(const char* key, bool required, std::string& out)
    {
        const Json* v = request.find(key);
        if (v == nullptr && !required)
        {
            return true;
        }
        if (v == nullptr || v->type != Json::Type::String || v->text.empty())
        {
            return fail(std::string("\"") + key + "\" must be a non-empty string");
        }
        out = v->text;
        return true;
    }
    // words is what a script line holds after its time; the parser's reason is passed on with the
    // command's name in front.
    bool script(std::vector<std::string> words, ControlRequest& out)
    {
        std::string why;
        out.kind = ControlRequest::Kind::Command;
        return parseCommand(words, out.command, why) || fail(why);
    }
};
} // namespace

bool parseControlEndpoint(const std::string& text, ControlEndpoint& out, std::string& error)
{
    const std::string tcp = "tcp:127.0.0.1:";
    if (text == "stdio")
    {
        out.kind = ControlEndpoint::Kind::Stdio;
        return true;
    }
    if (text.rfind("unix:", 0) == 0)
    {
        out.kind = ControlEndpoint::Kind::Unix;
        out.path = text.substr(5);
        // sockaddr_un holds 108 bytes with the terminating zero.
        if (out.path.empty() || out.path.size() > 107)
        {
            error = "expected unix:PATH with a path of 1 to 107 bytes";
            return false;
        }
        return true;
    }
    if (text.rfind(tcp, 0) == 0)
    {
        out.kind = ControlEndpoint::Kind::Tcp;
        // Port 0 passes too; a bind to it makes the system pick a free port.
        if (!decimalPort(text.substr(tcp.size()), out.port))
        {
            error = "expected a port number from 0 to 65535 after tcp:127.0.0.1:";
            return false;
        }
        return true;
    }
    // A tcp: endpoint with another host gets a message of its own, as the loopback address is the
    // only one accepted.
    error = text.rfind("tcp:", 0) == 0 ? "the control port listens on 127.0.0.1 only (tcp:127.0.0.1:PORT)"
                                       : "expected stdio, unix:PATH or tcp:127.0.0.1:PORT";
    return false;
}

bool decodeRequest(const std::string& line, ControlRequest& out, std::string& error)
{
    // Clears what an earlier request left, since optional members are not written when absent.
    out = ControlRequest();
    Json request;
    std::string why;
    if (!parseJson(line, request, why))
    {
        error = "malformed JSON: " + why;
        return false;
    }
    if (request.type != Json::Type::Object)
    {
        error = "a request must be a JSON object";
        return false;
    }
    // Stored before cmd is checked, so out carries the id even when the request is refused further
    // on. It is kept as JSON text: the string "a" with its quotes, the number 7 as 7.
    if (const Json* id = request.find("id"))
    {
        if (id->type != Json::Type::Number && id->type != Json::Type::String && id->type != Json::Type::Null)
        {
            error = "\"id\" must be a number, a string or null";
            return false;
        }
        out.id = writeJson(*id);
    }
    const Json* cmd = request.find("cmd");
    if (cmd == nullptr || cmd->type != Json::Type::String)
    {
        error = "a request needs \"cmd\" as a string";
        return false;
    }
    out.cmd = cmd->text;
    Args a{request, out.cmd, error};
    const std::string& c = out.cmd;
    if (c == "run")
    {
        const Json* ms = request.find("ms");
        if (!a.only({"ms"}))
        {
            return false;
        }
        if (ms == nullptr || ms->type != Json::Type::Number || !ms->integral || ms->integer < 0 ||
            ms->integer > kMaxRunMs)
        {
            return a.fail("\"ms\" must be a whole number of milliseconds from 0 to 1000000000");
        }
        out.kind = ControlRequest::Kind::Run;
        out.ms = ms->integer;
        return true;
    }
    if (c == "touch")
    {
        std::string x;
        std::string y;
        const char* pixel = "a whole number (display pixels, x 0..799 and y 0..479)";
        return a.only({"x", "y"}) && a.integerWord("x", pixel, x) && a.integerWord("y", pixel, y) &&
               a.script({"touch", x, y}, out);
    }
    if (c == "release" || c == "quit")
    {
        return a.only({}) && a.script({c}, out);
    }
    if (c == "button")
    {
        bool pressed = false;
        return a.only({"pressed"}) && a.boolean("pressed", false, true, pressed) &&
               a.script({"button", pressed ? "press" : "release"}, out);
    }
    if (c == "fault")
    {
        std::string knob;
        bool on = true;
        // Without "on" the knob is switched on; "on": false appends the script's word off.
        if (!a.only({"knob", "on"}) || !a.text("knob", true, knob) || !a.boolean("on", true, false, on))
        {
            return false;
        }
        return on ? a.script({"fault", knob}, out) : a.script({"fault", knob, "off"}, out);
    }
    if (c == "screenshot")
    {
        out.kind = ControlRequest::Kind::Screenshot;
        // path may be left out and is then empty.
        return a.only({"path"}) && a.text("path", false, out.path);
    }
    if (c == "stats")
    {
        out.kind = ControlRequest::Kind::Stats;
        return a.only({});
    }
    if (c == "trace")
    {
        const Json* list = request.find("channels");
        if (!a.only({"channels"}))
        {
            return false;
        }
        if (list == nullptr || list->type != Json::Type::Array)
        {
            return a.fail("\"channels\" must be a list of channel names");
        }
        out.kind = ControlRequest::Kind::Trace;
        for (const Json& ch : list->items)
        {
            if (ch.type != Json::Type::String || !traceChannel(ch.text))
            {
                return a.fail("unknown channel " + writeJson(ch) +
                              " (expected i2c, ltdc, dma2d, irq, rcc, gpio, fmc or all)");
            }
            // Joins the names as the --trace option takes them: ["i2c","irq"] gives "i2c,irq". An
            // empty list is accepted and leaves channels empty.
            out.channels += (out.channels.empty() ? "" : ",") + ch.text;
        }
        return true;
    }
    error = "unknown command " + writeJson(*cmd);
    return false;
}
} // namespace vboard::frontend
