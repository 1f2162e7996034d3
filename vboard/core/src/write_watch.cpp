// Write watches on the simulator's SDRAM: held pages are read-only, and the write fault that the
// first write into one raises (handled in the crash unit's signal handler) tells its watchers before
// the write is made again and lands. The SDRAM mapping is the process's, so the watches are too.
#include "core_internal.hpp"

#if !defined(__EMSCRIPTEN__)
#include <sys/mman.h>

#include <cstdio>
#endif

namespace vboard
{
WriteWatcher::~WriteWatcher()
{
    holdPages(this, nullptr, 0);
}

#if defined(__EMSCRIPTEN__)
// The browser has no page protection to watch with.
bool writeWatchAvailable()
{
    return false;
}
void holdPages(WriteWatcher*, const HostRange*, size_t) {}
bool holdsPages(const WriteWatcher*, const uint8_t*, const uint8_t*)
{
    return false;
}
namespace detail
{
bool writeWatchFault(const void*)
{
    return false;
}
} // namespace detail
#else
namespace
{
constexpr uintptr_t kPageBytes = 4096;
constexpr size_t kPages = detail::kSdramSize / kPageBytes;
constexpr size_t kWords = kPages / 64;
constexpr size_t kMaxWatchers = 8;

struct Watch
{
    const WriteWatcher* watcher = nullptr;
    uint64_t pages[kWords] = {}; // bit per SDRAM page held
};

// Fixed storage: the fault handler reads it and must not meet a container being resized.
Watch watches[kMaxWatchers];
uint8_t holders[kPages]; // watchers holding each page; read-only while not 0

uint8_t* sdramStart()
{
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(detail::kSdramBase));
}

Watch* find(const WriteWatcher* w)
{
    for (Watch& x : watches)
    {
        if (x.watcher == w)
        {
            return &x;
        }
    }
    return nullptr;
}

void protect(size_t first, size_t count, bool readOnly)
{
    mprotect(sdramStart() + first * kPageBytes, count * kPageBytes,
             readOnly ? PROT_READ : PROT_READ | PROT_WRITE);
}

// Pages [first, first + count) of SDRAM that a range touches; false when it lies outside.
bool pagesOf(const uint8_t* begin, const uint8_t* end, size_t& first, size_t& count)
{
    const uintptr_t base = detail::kSdramBase;
    const uintptr_t b = reinterpret_cast<uintptr_t>(begin);
    const uintptr_t e = reinterpret_cast<uintptr_t>(end);
    if (b >= e || b < base || e > base + detail::kSdramSize)
    {
        return false;
    }
    first = (b - base) / kPageBytes;
    count = (e - base + kPageBytes - 1) / kPageBytes - first;
    return true;
}

// Applies the changes of one watcher's pages from old to now: holders counted, and each run of
// pages whose protection changes in one call.
void apply(const uint64_t* old, const uint64_t* now)
{
    size_t runStart = 0;
    size_t runCount = 0;
    bool runReadOnly = false;
    auto flush = [&]
    {
        if (runCount != 0)
        {
            protect(runStart, runCount, runReadOnly);
        }
        runCount = 0;
    };
    for (size_t w = 0; w < kWords; ++w)
    {
        uint64_t diff = old[w] ^ now[w];
        while (diff != 0)
        {
            const unsigned bit = static_cast<unsigned>(__builtin_ctzll(diff));
            diff &= diff - 1;
            const size_t page = w * 64 + bit;
            const bool held = (now[w] >> bit) & 1u;
            bool changes = false;
            if (held)
            {
                changes = holders[page]++ == 0;
            }
            else
            {
                changes = --holders[page] == 0;
            }
            if (!changes)
            {
                continue;
            }
            if (runCount != 0 && runStart + runCount == page && runReadOnly == held)
            {
                ++runCount;
                continue;
            }
            flush();
            runStart = page;
            runCount = 1;
            runReadOnly = held;
        }
    }
    flush();
}

// A debugger attached when the run starts would stop at every write fault of the watch and could
// not tell them from the firmware's own: under one, the rows are copied instead (same outputs).
bool traced()
{
    static const bool t = []
    {
        std::FILE* f = std::fopen("/proc/self/status", "r");
        if (f == nullptr)
        {
            return false;
        }
        char line[256];
        long pid = 0;
        while (std::fgets(line, sizeof line, f) != nullptr)
        {
            if (std::sscanf(line, "TracerPid: %ld", &pid) == 1)
            {
                break;
            }
        }
        std::fclose(f);
        return pid != 0;
    }();
    return t;
}
} // namespace

bool writeWatchAvailable()
{
    return detail::hostMemory != nullptr && detail::hostMemory->sdramMapped() &&
           !detail::state().memoryResolver && !traced();
}

void holdPages(WriteWatcher* watcher, const HostRange* ranges, size_t count)
{
    Watch* x = find(watcher);
    if (x == nullptr)
    {
        if (count == 0 || (x = find(nullptr)) == nullptr)
        {
            return; // nothing held, or no room: the watcher holds nothing and copies
        }
        x->watcher = watcher;
        detail::installWriteFaultHandler();
    }
    uint64_t now[kWords] = {};
    for (size_t i = 0; i < count; ++i)
    {
        size_t first = 0;
        size_t n = 0;
        if (pagesOf(ranges[i].begin, ranges[i].end, first, n))
        {
            for (size_t p = first; p < first + n; ++p)
            {
                now[p / 64] |= uint64_t{1} << (p % 64);
            }
        }
    }
    apply(x->pages, now);
    bool any = false;
    for (size_t w = 0; w < kWords; ++w)
    {
        x->pages[w] = now[w];
        any = any || now[w] != 0;
    }
    if (!any)
    {
        x->watcher = nullptr;
    }
}

bool holdsPages(const WriteWatcher* watcher, const uint8_t* begin, const uint8_t* end)
{
    const Watch* x = find(watcher);
    size_t first = 0;
    size_t n = 0;
    if (x == nullptr || !pagesOf(begin, end, first, n))
    {
        return false;
    }
    for (size_t p = first; p < first + n; ++p)
    {
        if (((x->pages[p / 64] >> (p % 64)) & 1u) == 0)
        {
            return false;
        }
    }
    return true;
}

namespace detail
{
bool writeWatchFault(const void* address)
{
    size_t page = 0;
    size_t n = 0;
    const auto* a = static_cast<const uint8_t*>(address);
    if (!pagesOf(a, a + 1, page, n) || holders[page] == 0)
    {
        return false;
    }
    const uint8_t* begin = sdramStart() + page * kPageBytes;
    for (Watch& x : watches)
    {
        uint64_t& word = x.pages[page / 64];
        const uint64_t bit = uint64_t{1} << (page % 64);
        if (x.watcher == nullptr || (word & bit) == 0)
        {
            continue;
        }
        word &= ~bit;
        --holders[page];
        // The watcher is not const to itself: it copies what it referenced.
        if (const_cast<WriteWatcher*>(x.watcher)->beforeWrite(begin, begin + kPageBytes))
        {
            const uint64_t none[kWords] = {};
            apply(x.pages, none);
            for (uint64_t& w : x.pages)
            {
                w = 0;
            }
            x.watcher = nullptr;
        }
    }
    if (holders[page] == 0)
    {
        protect(page, 1, false);
    }
    return true;
}
} // namespace detail
#endif
} // namespace vboard
