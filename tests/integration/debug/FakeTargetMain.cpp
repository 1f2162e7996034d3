// The fake target behind the GDB server as a program, for a real debugger to talk to: prints the
// port it listens on, serves one connection, then prints how the session ended.
#include <cstdio>

#include "FakeTarget.hpp"

int main()
{
    twdbg::FakeTarget target;
    vboard::arm::gdb::Server server;
    std::string error;
    if (!server.listen(0, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("port %u\n", server.port());
    std::fflush(stdout);
    server.accept(true);
    static const char* const names[] = {"detached", "killed", "disconnected", "exited"};
    std::printf("session %s\n", names[static_cast<int>(server.serve(target))]);
    return 0;
}
