// The Linux side of the virtual core: SDRAM as a fixed mapping at its real address, readable host
// ranges from the process map, and crashes reported as firmware faults (the firmware is linked in).
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core_internal.hpp"

// The executable's writable data, from the C runtime and the linker: .data up to the end of .bss.
extern "C" char __data_start[];
extern "C" char _end[];

namespace vboard::detail
{
bool mapSdram()
{
    void* want = reinterpret_cast<void*>(static_cast<uintptr_t>(kSdramBase));
    void* got = mmap(want, kSdramSize, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (got != want && got != MAP_FAILED)
    {
        munmap(got, kSdramSize); // an old kernel without MAP_FIXED_NOREPLACE placed it elsewhere
    }
    return got == want;
}

namespace
{
// Before every ordinary static constructor: firmware statics may already use SDRAM. A crash in
// firmware code ends the run like any other firmware fault (status 3, with the time).
__attribute__((constructor(101))) void startup()
{
    sdramMapped();
    reportCrashes("vboard: firmware crashed", 3);
}

// Readable and writable host ranges below 4 GiB (static tables and data of the non-PIE firmware),
// read from the process map when an address is not yet known.
std::vector<std::pair<uint64_t, uint64_t>> readableRanges;
std::vector<std::pair<uint64_t, uint64_t>> writableRanges;

void loadHostRanges()
{
    readableRanges.clear();
    writableRanges.clear();
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
    {
        uint64_t lo = 0;
        uint64_t hi = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%" SCNx64 "-%" SCNx64 " %4s", &lo, &hi, perms) == 3)
        {
            if (perms[0] == 'r')
            {
                readableRanges.emplace_back(lo, hi);
            }
            if (perms[1] == 'w')
            {
                writableRanges.emplace_back(lo, hi);
            }
        }
    }
}

bool covered(const std::vector<std::pair<uint64_t, uint64_t>>& ranges, uint64_t lo, uint64_t hi)
{
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        // Adjacent mappings together may cover the range.
        uint64_t at = lo;
        bool progress = true;
        while (at < hi && progress)
        {
            progress = false;
            for (const auto& r : ranges)
            {
                if (r.first <= at && at < r.second)
                {
                    at = r.second;
                    progress = true;
                }
            }
        }
        if (at >= hi)
        {
            return true;
        }
        loadHostRanges();
    }
    return false;
}
} // namespace

bool hostReadable(uint64_t lo, uint64_t hi)
{
    return covered(readableRanges, lo, hi);
}

bool hostWritable(uint64_t lo, uint64_t hi)
{
    // Only where the firmware keeps its own variables: the executable's data and bss. The rest of
    // the writable memory below 4 GiB is the host's (its heap, the libraries' data), and a bus
    // master writing there would corrupt the process.
    const uint64_t dataLo = reinterpret_cast<uintptr_t>(__data_start);
    const uint64_t dataHi = reinterpret_cast<uintptr_t>(_end);
    return lo >= dataLo && hi <= dataHi && covered(writableRanges, lo, hi);
}
} // namespace vboard::detail
