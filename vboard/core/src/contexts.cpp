// Execution contexts: host threads that carry kernel tasks. Exactly one of them runs at a time; a
// baton (the id of the running context, under one mutex) passes explicitly in switchTo, so the
// interleaving is fixed by the firmware alone and every run is the same.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core_internal.hpp"

namespace
{
struct Context
{
    twhook::ContextEntry entry = nullptr;
    void* argument = nullptr;
    bool started = false;
    std::string name;
};

std::mutex& baton()
{
    static std::mutex* m = new std::mutex();
    return *m;
}

std::condition_variable& turn()
{
    static std::condition_variable* cv = new std::condition_variable();
    return *cv;
}

std::vector<Context>& contexts()
{
    static std::vector<Context>* c = new std::vector<Context>(1); // context 0: the reset context
    if ((*c)[0].name.empty())
    {
        (*c)[0].name = "main";
    }
    return *c;
}

unsigned running = 0;
thread_local unsigned self = 0;

void carrier(unsigned id)
{
    {
        std::unique_lock<std::mutex> lock(baton());
        turn().wait(lock, [id] { return running == id; });
    }
    self = id;
    const Context c = contexts()[id];
    c.entry(c.argument);
    vboard::firmwareFault("a context's entry function returned");
}
} // namespace

namespace twhook
{
unsigned createContext(ContextEntry entry, void* argument)
{
    std::lock_guard<std::mutex> lock(baton());
    contexts().push_back(Context{entry, argument, false, std::string()});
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
    turn().notify_all();
    turn().wait(lock, [me] { return running == me; });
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
