// The control protocol's server (host code): one client, on standard input and output, a unix
// socket or 127.0.0.1, sends one JSON request a line and gets one response a line, in order. The
// run control serves it at its heartbeat: while no "run" is pending (and time is not paced to the
// wall clock) it waits there for the next request, so virtual time stands still between requests.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "vboard/frontend/options.hpp"
#include "vboard/frontend/script.hpp"

namespace vboard::frontend
{
// What the run control does for the server.
struct ControlHost
{
    const char* program = "";
    // A script command at the current virtual time (false with a message when it could not be
    // done; quit does not return).
    std::function<bool(const ScriptCommand&, std::string& error)> execute;
    // The trace channels set in traces on, the others off.
    std::function<void(const Options& traces)> setTraces;
    // The --stats report of the run so far.
    std::function<void(std::FILE*)> stats;
    // Ends the run when a stop signal has arrived (called while waiting for the client).
    std::function<void()> checkStop;
    // Where trace lines and diagnostics go besides the responses (the trace file or stderr).
    std::FILE* traceFile = nullptr;
};

// Listens at the endpoint (--control), routes trace lines through the responses' "log" and
// registers the end hook that answers a pending request. Call last of the run's set-up, so that the
// answer to "quit" comes after every other output is written. False with a message on failure.
bool openControl(const std::string& endpoint, const ControlHost& host, std::string& error);
bool controlOpen();
// At a delivery point: answers a "run" that is due and serves the next requests. paced: virtual
// time follows the wall clock, so only requests already there are served.
void serveControl(bool paced);
// Why the run is ending, for the answer to a request it cuts short.
void noteRunEnd(const std::string& why);
} // namespace vboard::frontend
