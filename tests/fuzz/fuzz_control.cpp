// The control protocol's request reader against arbitrary lines: it accepts or refuses with a
// message, never crashes, and what it accepts keeps the promises the server relies on (touches are
// display pixels, runs are within range, the echoed id is itself valid JSON).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vboard/frontend/control_request.hpp"
#include "vboard/frontend/json.hpp"

using vboard::frontend::ControlRequest;
using vboard::frontend::Json;
using vboard::frontend::ScriptCommand;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string line(reinterpret_cast<const char*>(data), size);
    ControlRequest r;
    std::string error;
    Json id;
    std::string idError;
    if (!vboard::frontend::parseJson(r.id, id, idError))
    {
        std::abort();
    }
    if (!vboard::frontend::decodeRequest(line, r, error))
    {
        if (error.empty() || !vboard::frontend::parseJson(r.id, id, idError))
        {
            std::abort();
        }
        return 0;
    }
    const ScriptCommand& c = r.command;
    const bool touchOutside = r.kind == ControlRequest::Kind::Command &&
                              c.kind == ScriptCommand::Kind::Touch &&
                              (c.x < 0 || c.x > 799 || c.y < 0 || c.y > 479);
    const bool runOutside =
        r.kind == ControlRequest::Kind::Run && (r.ms < 0 || r.ms > vboard::frontend::kMaxRunMs);
    if (touchOutside || runOutside || !vboard::frontend::parseJson(r.id, id, idError))
    {
        std::abort();
    }
    return 0;
}
