// Execution contexts that carry kernel tasks. Exactly one of them runs at a time and control passes
// explicitly in switchTo, so the interleaving is fixed by the firmware alone and every run is the
// same. On Linux a context is a fiber on a stack of its own in the one host thread: a switch is a
// register swap, where a host thread per task paid a wake-up of the other thread (futex, scheduler)
// at every task switch. The browser has no stack switching of that kind: there each context is a
// host thread (a WebAssembly thread), with a baton (the id of the running context, under one mutex)
// and a condition per context, so a switch wakes only the thread that takes the baton.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core_internal.hpp"
#include "vboard/firmware.hpp"

#if defined(__EMSCRIPTEN__)
#include <condition_variable>
#include <mutex>
#include <thread>
#else
#include <sys/mman.h>
#include <ucontext.h>
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#endif

namespace
{
#if defined(__EMSCRIPTEN__)
// A host thread waiting on a condition of its own.
struct Carrier
{
    // Held by pointer: the list grows while carriers wait on their conditions.
    std::unique_ptr<std::condition_variable> turn = std::make_unique<std::condition_variable>();
};
#else
// A fiber: its saved registers and its stack.
constexpr size_t kStackBytes = size_t{8} << 20; // a host thread's usual stack; pages are taken when used
constexpr size_t kGuardBytes = 4096;            // below the stack: an overflow faults instead of spilling
struct Carrier
{
    std::unique_ptr<ucontext_t> registers = std::make_unique<ucontext_t>();
    void* stack = nullptr;
};
#endif

struct Context
{
    twhook::ContextEntry entry = nullptr;
    void* argument = nullptr;
    bool started = false;
    std::string name;
    Carrier carrier;
};

std::vector<Context>& contexts()
{
    static std::vector<Context>* c = new std::vector<Context>(1); // context 0: the reset context
    if ((*c)[0].name.empty())
    {
        (*c)[0].name = vboard::firmware::kResetContextName;
    }
    return *c;
}

unsigned running = 0;

[[noreturn]] void runEntry(unsigned id)
{
    const Context& c = contexts()[id];
    c.entry(c.argument);
    vboard::firmwareFault("a context's entry function returned");
}

#if defined(__EMSCRIPTEN__)
thread_local unsigned self = 0;

std::mutex& baton()
{
    static std::mutex* m = new std::mutex();
    return *m;
}

void carrier(unsigned id)
{
    {
        std::unique_lock<std::mutex> lock(baton());
        std::condition_variable& turn = *contexts()[id].carrier.turn;
        turn.wait(lock, [id] { return running == id; });
    }
    self = id;
    runEntry(id);
}

unsigned current()
{
    return self;
}

// Hands the baton from context me to context to and waits until it comes back.
void transfer(unsigned me, unsigned to)
{
    std::unique_lock<std::mutex> lock(baton());
    Context& c = contexts()[to];
    running = to;
    vboard::noteContextRuns(c.name.c_str());
    if (!c.started)
    {
        c.started = true;
        std::thread(carrier, to).detach(); // never joined: the run ends with _exit
    }
    c.carrier.turn->notify_one();
    std::condition_variable& mine = *contexts()[me].carrier.turn;
    mine.wait(lock, [me] { return running == me; });
}
#else
unsigned current()
{
    return running;
}

// makecontext passes int arguments only: the new fiber finds its id in running.
void fiberEntry()
{
    runEntry(running);
}

// A stack for a fiber, with a guard page below it; null when the host refuses the memory.
void* makeStack()
{
    void* p = mmap(nullptr, kStackBytes + kGuardBytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (p == MAP_FAILED)
    {
        return nullptr;
    }
    mprotect(p, kGuardBytes, PROT_NONE);
    return p;
}

// Saves context me's registers and resumes context to (starting it the first time); returns when
// context me is switched to again.
void transfer(unsigned me, unsigned to)
{
    Context& c = contexts()[to];
    running = to;
    vboard::noteContextRuns(c.name.c_str());
    if (!c.started)
    {
        c.started = true;
        c.carrier.stack = makeStack();
        if (c.carrier.stack == nullptr || getcontext(c.carrier.registers.get()) != 0)
        {
            vboard::firmwareFault("no stack for a new context");
        }
        ucontext_t& r = *c.carrier.registers;
        r.uc_stack.ss_sp = static_cast<char*>(c.carrier.stack) + kGuardBytes;
        r.uc_stack.ss_size = kStackBytes;
        r.uc_link = nullptr;
#if defined(RUNNING_ON_VALGRIND)
        VALGRIND_STACK_REGISTER(r.uc_stack.ss_sp, static_cast<char*>(r.uc_stack.ss_sp) + kStackBytes);
#endif
        makecontext(&r, fiberEntry, 0);
    }
    // Context me's record may move while the list grows; the registers it points at do not.
    ucontext_t* mine = contexts()[me].carrier.registers.get();
    swapcontext(mine, c.carrier.registers.get());
}
#endif
} // namespace

namespace twhook
{
unsigned createContext(ContextEntry entry, void* argument)
{
#if defined(__EMSCRIPTEN__)
    std::lock_guard<std::mutex> lock(baton());
#endif
    Context c;
    c.entry = entry;
    c.argument = argument;
    contexts().push_back(std::move(c));
    return static_cast<unsigned>(contexts().size() - 1);
}

void switchTo(unsigned to)
{
    const unsigned me = current();
    if (to == me)
    {
        return;
    }
    if (to >= contexts().size())
    {
        vboard::firmwareFault("switch to a context that does not exist");
    }
    transfer(me, to);
}

unsigned currentContext()
{
    return current();
}

void nameContext(unsigned context, const char* name)
{
#if defined(__EMSCRIPTEN__)
    std::lock_guard<std::mutex> lock(baton());
#endif
    if (context < contexts().size() && name != nullptr)
    {
        contexts()[context].name = name;
    }
}
} // namespace twhook
