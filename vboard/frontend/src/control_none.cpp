// Builds without the control protocol's server (the simulator in a web page, which has neither
// standard input nor sockets for it): --control is refused, and the run control's hooks do nothing.
#include "control.hpp"

namespace vboard::frontend
{
bool openControl(const std::string& endpoint, const ControlHost& host, std::string& error)
{
    (void)endpoint;
    (void)host;
    error = "this build has no control protocol";
    return false;
}

bool controlOpen()
{
    return false;
}

void serveControl(bool paced)
{
    (void)paced;
}

void noteRunEnd(const std::string& why)
{
    (void)why;
}
} // namespace vboard::frontend
