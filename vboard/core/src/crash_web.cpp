// The browser has no signals: a crash traps in the WebAssembly engine and the page reports it.
#include "vboard/core.hpp"

namespace vboard
{
void reportCrashes(const char* prefix, int status)
{
    (void)prefix;
    (void)status;
}
} // namespace vboard
