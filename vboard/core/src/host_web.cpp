// The browser side of the virtual core. WebAssembly memory is one linear range from address 0, so
// SDRAM keeps its real address by growing that range past the SDRAM window before the firmware's
// first static constructor; the allocator's break stays far below it. Every address inside the
// memory is readable. A crash traps in the WebAssembly engine and the page reports it.
#include <emscripten/heap.h>
#include <unistd.h>

#include "core_internal.hpp"

namespace vboard::detail
{
namespace
{
constexpr uint64_t kSdramEnd = static_cast<uint64_t>(kSdramBase) + kSdramSize;

__attribute__((constructor(101))) void startup()
{
    sdramMapped();
}
} // namespace

bool mapSdram()
{
    if (reinterpret_cast<uintptr_t>(sbrk(0)) >= kSdramBase)
    {
        return false; // the allocator's memory already reaches into the window
    }
    return emscripten_get_heap_size() >= kSdramEnd || emscripten_resize_heap(kSdramEnd) != 0;
}

bool hostReadable(uint64_t lo, uint64_t hi)
{
    return lo < hi && hi <= emscripten_get_heap_size();
}

// Linear memory has no read-only part: the image's constants are as writable as its data.
bool hostWritable(uint64_t lo, uint64_t hi)
{
    return hostReadable(lo, hi);
}
} // namespace vboard::detail
