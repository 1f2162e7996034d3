// Execution contexts: host threads that carry kernel tasks. Exactly one of them runs at a time; a
// baton (the id of the running context, under one mutex) passes explicitly in switchTo, so the
// interleaving is fixed by the firmware alone and every run is the same. Each context waits on a
// condition of its own, so a switch wakes only the thread that takes the baton.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core_internal.hpp"
#include "vboard/firmware.hpp"

namespace
{
struct Context
{
    twhook::ContextEntry entry = nullptr;
    void* argument = nullptr;
    bool started = false;
    std::string name;
    // Held by pointer: the list grows while carriers wait on their conditions.
    std::unique_ptr<std::condition_variable> turn = std::make_unique<std::condition_variable>();
};

std::mutex& baton()
{
    static std::mutex* m = new std::mutex();
    return *m;
}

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
thread_local unsigned self = 0;

void carrier(unsigned id)
{
    twhook::ContextEntry entry = nullptr;
    void* argument = nullptr;
    {
        std::unique_lock<std::mutex> lock(baton());
        std::condition_variable& turn = *contexts()[id].turn;
        turn.wait(lock, [id] { return running == id; });
        entry = contexts()[id].entry;
        argument = contexts()[id].argument;
    }
    self = id;
    entry(argument);
    vboard::firmwareFault("a context's entry function returned");
}
} // namespace

namespace twhook
{
unsigned createContext(ContextEntry entry, void* argument)
{
    std::lock_guard<std::mutex> lock(baton());
    Context c;
    c.entry = entry;
    c.argument = argument;
    contexts().push_back(std::move(c));
    return static_cast<unsigned>(contexts().size() - 1);
}

void switchTo(unsigned to)
{
    const unsigned me = self;
    if (to == me)
    {
        return;
    }
    std::unique_lock<std::mutex> lock(baton());
    if (to >= contexts().size())
    {
        lock.unlock();
        vboard::firmwareFault("switch to a context that does not exist");
    }
    Context& c = contexts()[to];
    running = to;
    vboard::noteContextRuns(c.name.c_str());
    if (!c.started)
    {
        c.started = true;
        std::thread(carrier, to).detach(); // never joined: the run ends with _exit
    }
    c.turn->notify_one();
    std::condition_variable& mine = *contexts()[me].turn;
    mine.wait(lock, [me] { return running == me; });
}

unsigned currentContext()
{
    return self;
}

void nameContext(unsigned context, const char* name)
{
    std::lock_guard<std::mutex> lock(baton());
    if (context < contexts().size() && name != nullptr)
    {
        contexts()[context].name = name;
    }
}
} // namespace twhook
