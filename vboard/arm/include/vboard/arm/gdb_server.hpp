// A GDB Remote Serial Protocol server for one debugger connection, over a small abstract target
// (the emulated Cortex-M4F implements it; the tests use a fake one). It listens on 127.0.0.1 only.
// Everything runs on the caller's thread: serve() answers packets while the target is halted and
// calls Target::run() to continue or step, polling the connection for the interrupt byte (0x03)
// through the callback it passes. Registers follow the target description it sends: r0-r12, sp,
// lr, pc, xpsr (M-profile), msp, psp (M-profile system), primask, basepri, faultmask, control, then
// d0-d15 and fpscr (the FPU). Host code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vboard::arm::gdb
{
// Register numbers as the target description numbers them.
enum Reg : int
{
    kR0 = 0,
    kSp = 13,
    kLr = 14,
    kPc = 15,
    kXpsr = 16,
    kMsp = 17,
    kPsp = 18,
    kPrimask = 19,
    kBasepri = 20,
    kFaultmask = 21,
    kControl = 22,
    kD0 = 23, // d0..d15: 23..38, 64 bits each
    kFpscr = 39,
    kRegisterCount = 40
};
constexpr unsigned registerBytes(int reg)
{
    return reg >= kD0 && reg < kD0 + 16 ? 8u : 4u;
}

enum class Point
{
    Software = 0, // Z0
    Hardware = 1, // Z1
    Write = 2,    // Z2
    Read = 3,     // Z3
    Access = 4    // Z4
};

struct Stop
{
    enum class Kind
    {
        Trap,         // a step finished or a breakpoint was hit
        Watch,        // a watchpoint: address is the data address
        Interrupted,  // the debugger's 0x03
        Exited,       // the run ended; status
        HistoryBegins // executing backwards reached the oldest state kept
    };
    Kind kind = Kind::Trap;
    Point watch = Point::Write;
    uint32_t address = 0;
    int status = 0;
};

class Target
{
public:
    virtual ~Target() = default;
    virtual uint64_t readRegister(int reg) = 0;
    virtual void writeRegister(int reg, uint64_t value) = 0;
    // False when any byte of the range is not memory.
    virtual bool readMemory(uint32_t address, uint8_t* out, size_t length) = 0;
    virtual bool writeMemory(uint32_t address, const uint8_t* data, size_t length) = 0;
    // Insert or remove a break- or watchpoint; false when it cannot be done.
    virtual bool setPoint(Point type, uint32_t address, uint32_t length, bool insert) = 0;
    // Runs (or executes one instruction when step) until a stop. interrupted() is cheap and may be
    // called as often as the target likes; true means the debugger asked to stop.
    virtual Stop run(bool step, const std::function<bool()>& interrupted) = 0;
    // Executing backwards (bs, bc): back one instruction, or to the previous breakpoint hit or
    // watchpoint trigger, or to the oldest state kept (HistoryBegins). A target that cannot has
    // canReverse() false and the server does not offer it.
    virtual bool canReverse() const { return false; }
    virtual Stop reverse(bool step, const std::function<bool()>& interrupted)
    {
        (void)step, (void)interrupted;
        Stop s;
        s.kind = Stop::Kind::HistoryBegins;
        return s;
    }
};

class Server
{
public:
    Server() = default;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server();

    // Listens on 127.0.0.1:port (0: any free port); false with a message on failure.
    bool listen(uint16_t port, std::string& error);
    uint16_t port() const { return port_; }
    // Waits for the debugger to connect (blocking), or only checks for one (not blocking).
    bool accept(bool wait);
    bool connected() const { return client_ >= 0; }

    enum class End
    {
        Detached,     // D: the run goes on without a debugger
        Killed,       // k: the caller ends the run (status 0)
        Disconnected, // the connection closed
        Exited        // the target's run ended (reported to the debugger)
    };
    // Announces a stop (nothing on the first call after accept: the debugger asks with '?') and
    // answers packets until the debugger detaches, kills, disconnects or the target exits.
    End serve(Target& target);
    // Tells the debugger that the run ended with status (when one is connected) and closes it.
    void reportExit(int status);

    // Packet checksums (for tests).
    static uint8_t checksum(const std::string& payload);

private:
    bool readPacket(std::string& payload);
    void sendPacket(const std::string& payload);
    bool sendRaw(const std::string& bytes);
    bool pollInterrupt();

    // What a packet asks of the serving loop besides its reply.
    struct Action
    {
        bool resume = false;
        bool step = false;
        bool reverse = false;
        bool finished = false;
        End end = End::Disconnected;
    };
    using Handler = std::function<std::string(Server&, Target&, const std::string&, Action&)>;
    struct Command
    {
        const char* text;
        bool exact; // the whole packet, or a prefix of it
        Handler handler;
    };
    static const std::vector<Command>& commands();
    std::string handle(Target& target, const std::string& packet, Action& action);
    std::string readRegisters(Target& t, const std::string& p, Action& a);
    std::string writeRegisters(Target& t, const std::string& p, Action& a);
    std::string readOneRegister(Target& t, const std::string& p, Action& a);
    std::string writeOneRegister(Target& t, const std::string& p, Action& a);
    std::string readMemory(Target& t, const std::string& p, Action& a);
    std::string writeMemory(Target& t, const std::string& p, Action& a);
    std::string resume(Target& t, const std::string& p, Action& a);
    std::string reverse(Target& t, const std::string& p, Action& a);
    std::string point(Target& t, const std::string& p, Action& a);
    std::string detach(Target& t, const std::string& p, Action& a);
    std::string kill(Target& t, const std::string& p, Action& a);
    std::string supported(Target& t, const std::string& p, Action& a);
    std::string startNoAck(Target& t, const std::string& p, Action& a);
    std::string features(Target& t, const std::string& p, Action& a);
    std::string vCont(Target& t, const std::string& p, Action& a);
    std::string stopReply(const Stop& s);
    void closeClient();

    int listener_ = -1;
    int client_ = -1;
    uint16_t port_ = 0;
    bool noAck_ = false;
    std::string pending_; // bytes received but not yet parsed
};

// The target description sent with qXfer:features:read (target.xml).
const std::string& targetDescription();
} // namespace vboard::arm::gdb
