/*
 * Runs each scenario in a forked child and hands its result back through two temporary files. In
 * the child, note() gathers lines in memory, and the callback set with onRunEnd() writes them to
 * the log file when the run ends, while stderr goes straight to its own file. The parent waits for
 * the child to end before it reads either file. The vector entries at the bottom all go through
 * dispatch(), which looks up the handler that the scenario stored with onException(), so a handler
 * has to be stored before its exception is taken.
 */
#include "scenario.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "startup/vectors.h"
#include "vboard/core.hpp"

// The clock configuration would keep this up to date; scenarios run at 180 MHz.
uint32_t SystemCoreClock = 180000000u;

namespace twtest
{
namespace
{
std::vector<std::string> childLog;
std::map<int, std::function<void()>>& handlers()
{
    static std::map<int, std::function<void()>> h;
    return h;
}

std::string slurp(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void dispatch(int exceptionNumber, const char* name)
{
    auto it = handlers().find(exceptionNumber);
    if (it == handlers().end() || !it->second)
    {
        // An empty std::function counts as no handler. The code after this block relies on
        // firmwareFault() not returning, since the iterator may be end().
        std::string what = std::string("test has no handler for ") + name;
        vboard::firmwareFault(what.c_str());
    }
    it->second();
}
} // namespace

void note(const char* fmt, ...)
{
    // Longer notes are cut to 255 characters. A line break inside a note turns it into two log
    // entries, because the parent splits the file by lines.
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    childLog.emplace_back(buf);
}

void finish(int status)
{
    vboard::endRun(status);
}

void onException(int exceptionNumber, std::function<void()> handler)
{
    handlers()[exceptionNumber] = std::move(handler);
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (const auto& l : lines)
    {
        s += l;
        s += '\n';
    }
    return s;
}

Outcome runInChild(const std::function<void()>& body, unsigned timeLimitSeconds)
{
    char logPath[] = "/tmp/tw-scenario-log-XXXXXX";
    char errPath[] = "/tmp/tw-scenario-err-XXXXXX";
    const int logFd = mkstemp(logPath);
    const int errFd = mkstemp(errPath);
    // Text still buffered at the fork would exist in both processes and could be printed twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0)
    {
        dup2(errFd, 2);
        // Nothing here catches SIGALRM, so a hanging child is killed by it and the parent sees
        // exited == false with status -1.
        alarm(timeLimitSeconds);
        vboard::onRunEnd(
            [logFd]
            {
                const std::string all = joined(childLog);
                if (write(logFd, all.data(), all.size()) < 0)
                {
                    std::perror("scenario log");
                }
            });
        vboard::setCoreClockHz(180000000u);
        body();
        // A body that simply returns counts as a run that ended with status 0.
        finish(0);
    }
    Outcome out;
    int status = 0;
    waitpid(pid, &status, 0);
    out.exited = WIFEXITED(status);
    out.status = out.exited ? WEXITSTATUS(status) : -1;
    // Opened anew by path: logFd shares its file offset with the child, so reading through it
    // would start after what the child wrote.
    std::istringstream lines(slurp(logPath));
    for (std::string line; std::getline(lines, line);)
    {
        out.log.push_back(line);
    }
    out.err = slurp(errPath);
    close(logFd);
    close(errFd);
    unlink(logPath);
    unlink(errPath);
    return out;
}
} // namespace twtest

// Vector entries of the test firmware.
extern "C" void SysTick_Handler(void)
{
    twtest::dispatch(15, "SysTick");
}
extern "C" void PendSV_Handler(void)
{
    twtest::dispatch(14, "PendSV");
}
// The exception number is the line's IRQn plus 16, for example 6 + 16 = 22 for EXTI0, the same sum
// that onIrq() uses as its key.
#define TW_TEST_IRQ(line)                                                                                    \
    extern "C" void line##_IRQHandler(void)                                                                  \
    {                                                                                                        \
        twtest::dispatch(16 + line##_IRQn, #line);                                                           \
    }
TW_TEST_IRQ(EXTI0)
TW_TEST_IRQ(EXTI1)
TW_TEST_IRQ(EXTI2)
TW_TEST_IRQ(EXTI3)
TW_TEST_IRQ(EXTI4)
TW_TEST_IRQ(TIM4)
TW_TEST_IRQ(LTDC)
TW_TEST_IRQ(LTDC_ER)
TW_TEST_IRQ(DMA2D)
