// The control protocol's words, apart from any connection: where the server listens (--control)
// and what one request line asks for. Requests are JSON objects, one a line, with "cmd" and an
// optional "id" that the response echoes; the commands that the script language has are turned
// into its commands, so that they mean the same. Host code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vboard/frontend/script.hpp"

namespace vboard::frontend
{
struct ControlEndpoint
{
    enum class Kind
    {
        Stdio, // requests on standard input, responses on standard output
        Unix,  // a unix-domain socket at path
        Tcp    // 127.0.0.1:port (0: any free port, reported when listening)
    };
    Kind kind = Kind::Stdio;
    std::string path;
    int port = 0;
};

// "stdio", "unix:PATH" or "tcp:127.0.0.1:PORT". False with the reason otherwise.
bool parseControlEndpoint(const std::string& text, ControlEndpoint& out, std::string& error);

// Longest time one "run" may ask for, in ms (as the script's times).
constexpr int64_t kMaxRunMs = 1000000000;

struct ControlRequest
{
    enum class Kind
    {
        Run,        // ms
        Command,    // command: as the script's command at the current time
        Screenshot, // path, or empty for the image in the response
        Stats,
        Trace // channels: the trace channels on from now (the others off)
    };
    Kind kind = Kind::Command;
    std::string id = "null"; // the request's "id" as JSON, echoed in the response
    std::string cmd;
    int64_t ms = 0;
    ScriptCommand command;
    std::string path;
    std::string channels; // comma-separated, as --trace takes them; empty: every channel off
};

// Decodes one request line. On failure returns false with a message naming what is wrong; id is
// set whenever the line was an object with a usable "id", so the error can still be matched.
bool decodeRequest(const std::string& line, ControlRequest& out, std::string& error);
} // namespace vboard::frontend
