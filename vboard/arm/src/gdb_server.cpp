// The Remote Serial Protocol: packets "$payload#cs" with a two-digit hex checksum (the sum of the
// payload bytes modulo 256), acknowledged with '+' (or '-' to ask for a retransmission) until the
// debugger asks for no-acknowledgement mode; the byte 0x03 outside a packet is an interrupt.
#include "vboard/arm/gdb_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vboard::arm::gdb
{
namespace
{
// Largest payload the debugger may send or ask for (hex digits of a memory read count twice).
constexpr size_t kPacketSize = 0x4000;
// 0x4000 / 2 - 16 is 8176 bytes, or 16352 hex digits, which stays under the 16384 of kPacketSize.
constexpr size_t kMaxMemoryRead = kPacketSize / 2 - 16;

// The regnum values are the indices passed to Target::readRegister and the order of registers in
// the g and G packets. A change here must be matched in kRegisterCount, registerBytes and the
// target's own mapping.
std::string buildDescription()
{
    std::string x = "<?xml version=\"1.0\"?>\n<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
                    "<target version=\"1.0\">\n<architecture>arm</architecture>\n"
                    "<feature name=\"org.gnu.gdb.arm.m-profile\">\n";
    for (int r = 0; r <= 12; ++r)
    {
        x += "<reg name=\"r" + std::to_string(r) + "\" bitsize=\"32\" regnum=\"" + std::to_string(r) +
             "\" type=\"uint32\" group=\"general\"/>\n";
    }
    x += "<reg name=\"sp\" bitsize=\"32\" regnum=\"13\" type=\"data_ptr\" group=\"general\"/>\n"
         "<reg name=\"lr\" bitsize=\"32\" regnum=\"14\" type=\"uint32\" group=\"general\"/>\n"
         "<reg name=\"pc\" bitsize=\"32\" regnum=\"15\" type=\"code_ptr\" group=\"general\"/>\n"
         "<reg name=\"xpsr\" bitsize=\"32\" regnum=\"16\" type=\"uint32\" group=\"general\"/>\n"
         "</feature>\n<feature name=\"org.gnu.gdb.arm.m-system\">\n"
         "<reg name=\"msp\" bitsize=\"32\" regnum=\"17\" type=\"data_ptr\" group=\"system\"/>\n"
         "<reg name=\"psp\" bitsize=\"32\" regnum=\"18\" type=\"data_ptr\" group=\"system\"/>\n"
         "</feature>\n<feature name=\"org.tarnwick.arm.m-special\">\n"
         "<reg name=\"primask\" bitsize=\"32\" regnum=\"19\" type=\"uint32\" group=\"system\"/>\n"
         "<reg name=\"basepri\" bitsize=\"32\" regnum=\"20\" type=\"uint32\" group=\"system\"/>\n"
         "<reg name=\"faultmask\" bitsize=\"32\" regnum=\"21\" type=\"uint32\" group=\"system\"/>\n"
         "<reg name=\"control\" bitsize=\"32\" regnum=\"22\" type=\"uint32\" group=\"system\"/>\n"
         "</feature>\n<feature name=\"org.gnu.gdb.arm.vfp\">\n";
    for (int d = 0; d < 16; ++d)
    {
        x += "<reg name=\"d" + std::to_string(d) + "\" bitsize=\"64\" regnum=\"" + std::to_string(kD0 + d) +
             "\" type=\"ieee_double\" group=\"float\"/>\n";
    }
    // 39 is written out and follows d15, so it fits only while kD0 is 23.
    x += "<reg name=\"fpscr\" bitsize=\"32\" regnum=\"39\" type=\"int\" group=\"float\"/>\n"
         "</feature>\n</target>\n";
    return x;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
    {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f')
    {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F')
    {
        return c - 'A' + 10;
    }
    return -1;
}

// A hex number that must fill text[from, to); false when empty, too long or not hex.
bool parseHex(const std::string& text, size_t from, size_t to, uint64_t& value)
{
    // Sixteen digits fill the 64 bits, so the shift below loses nothing.
    if (from >= to || to > text.size() || to - from > 16)
    {
        return false;
    }
    value = 0;
    for (size_t i = from; i < to; ++i)
    {
        const int d = hexDigit(text[i]);
        if (d < 0)
        {
            return false;
        }
        value = (value << 4) | static_cast<uint64_t>(d);
    }
    return true;
}

// "addr,length" from text[from, to).
bool parseRange(const std::string& text, size_t from, size_t to, uint32_t& address, size_t& length)
{
    // The search may run past the end of the range, hence the check of comma against to.
    // "m20000000,10" read from index 1 gives address 0x20000000 and length 16.
    const size_t comma = text.find(',', from);
    uint64_t a = 0;
    uint64_t n = 0;
    if (comma == std::string::npos || comma >= to || !parseHex(text, from, comma, a) ||
        !parseHex(text, comma + 1, to, n) || a > 0xFFFFFFFFull || n > 0xFFFFFFFFull)
    {
        return false;
    }
    address = static_cast<uint32_t>(a);
    length = static_cast<size_t>(n);
    return true;
}

std::string toHex(const uint8_t* data, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(n * 2);
    for (size_t i = 0; i < n; ++i)
    {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

// from must not exceed text.size(), or the subtraction wraps. No digits at all is valid and gives
// an empty vector; after a bad digit, out holds the bytes decoded so far.
bool fromHex(const std::string& text, size_t from, std::vector<uint8_t>& out)
{
    if ((text.size() - from) % 2 != 0)
    {
        return false;
    }
    out.clear();
    for (size_t i = from; i < text.size(); i += 2)
    {
        const int hi = hexDigit(text[i]);
        const int lo = hexDigit(text[i + 1]);
        if (hi < 0 || lo < 0)
        {
            return false;
        }
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return true;
}

// Register values travel in target byte order (little-endian).
std::string registerHex(uint64_t value, unsigned bytes)
{
    // At most 8 bytes fit. The 4-byte value 0x20001000 is sent as "00100020".
    uint8_t b[8];
    for (unsigned i = 0; i < bytes; ++i)
    {
        b[i] = static_cast<uint8_t>(value >> (8 * i));
    }
    return toHex(b, bytes);
}

// The inverse of registerHex once the digits are decoded. The widening before the shift matters
// for 8-byte registers, where it reaches 56.
uint64_t registerValue(const uint8_t* b, unsigned bytes)
{
    uint64_t v = 0;
    for (unsigned i = 0; i < bytes; ++i)
    {
        v |= static_cast<uint64_t>(b[i]) << (8 * i);
    }
    return v;
}

// Binary data in a reply: '#', '$', '}' and '*' are escaped as '}' followed by the byte xor 0x20.
std::string escapeBinary(const std::string& data)
{
    std::string out;
    for (char c : data)
    {
        if (c == '#' || c == '$' || c == '}' || c == '*')
        {
            out += '}';
            out += static_cast<char>(c ^ 0x20);
        }
        else
        {
            out += c;
        }
    }
    return out;
}

const char* const kError = "E01";    // malformed packet
const char* const kMemError = "E14"; // EFAULT: memory not accessible
// One zero byte rather than an empty string, because the empty string is itself a reply: the empty
// packet that means "not supported".
const std::string kNoReply(1, '\0'); // a handler that answered (or must not) itself
} // namespace

// Built on the first call and kept, so that features() can cut successive slices from the same
// text.
const std::string& targetDescription()
{
    static const std::string d = buildDescription();
    return d;
}

// "OK" is 0x4F + 0x4B = 0x9A and goes out as "$OK#9a".
uint8_t Server::checksum(const std::string& payload)
{
    unsigned sum = 0;
    for (unsigned char c : payload)
    {
        sum += c;
    }
    return static_cast<uint8_t>(sum & 0xFFu);
}

Server::~Server()
{
    closeClient();
    if (listener_ >= 0)
    {
        ::close(listener_);
    }
}

// Port 0 lets the system choose a free port. On failure listener_ is left negative, which accept()
// and the destructor take as "not listening".
bool Server::listen(uint16_t port, std::string& error)
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
    {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    const int one = 1;
    // Lets a restarted emulator bind the same port while connections of the previous run are still
    // in TIME_WAIT.
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // never another address: the debugger can write memory
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 1) != 0)
    {
        // The text is built before close(), which may overwrite errno.
        error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(listener_);
        listener_ = -1;
        return false;
    }
    socklen_t len = sizeof a;
    // Reads back the port really bound, which differs from the request when that was 0.
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    return true;
}

// One debugger at a time: with a client connected this returns true without looking at the
// listener.
bool Server::accept(bool wait)
{
    if (client_ >= 0)
    {
        return true;
    }
    if (listener_ < 0)
    {
        return false;
    }
    // A timeout of -1 blocks until someone connects; 0 only looks, so a running machine can ask
    // between slices without being held up.
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, wait ? -1 : 0) <= 0)
    {
        return false;
    }
    client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client_ < 0)
    {
        return false;
    }
    const int one = 1;
    // Packets and acknowledgements are tiny and each side waits for the other, so Nagle's delay
    // would slow every exchange.
    setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A new connection starts in acknowledged mode, with nothing left over from the previous
    // debugger.
    noAck_ = false;
    pending_.clear();
    return true;
}

// Can be called repeatedly. The -1 is what serve(), sendPacket() and pollInterrupt() test to see
// that the debugger has gone.
void Server::closeClient()
{
    if (client_ >= 0)
    {
        ::close(client_);
        client_ = -1;
    }
    pending_.clear();
}

// send() may take just a part, so this loops until the rest is out. It reports a failure but
// leaves closing the client to the caller.
bool Server::sendRaw(const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size())
    {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; SIGPIPE would by
        // default end the process.
        const ssize_t n = ::send(client_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
        {
            if (n < 0 && errno == EINTR)
            {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The payload goes out as it is, so binary data must have passed through escapeBinary first.
void Server::sendPacket(const std::string& payload)
{
    char tail[4];
    std::snprintf(tail, sizeof tail, "#%02x", checksum(payload));
    const std::string packet = "$" + payload + tail;
    // Each '-' costs one attempt. After the eighth the packet is given up, but the connection
    // stays open.
    for (int attempt = 0; attempt < 8 && client_ >= 0; ++attempt)
    {
        if (!sendRaw(packet))
        {
            closeClient();
            return;
        }
        if (noAck_)
        {
            return;
        }
        // Wait for the acknowledgement; anything else that arrives meanwhile is kept for later.
        for (;;)
        {
            char c = 0;
            const ssize_t n = ::recv(client_, &c, 1, 0);
            if (n <= 0)
            {
                if (n < 0 && errno == EINTR)
                {
                    continue;
                }
                closeClient();
                return;
            }
            if (c == '+')
            {
                return;
            }
            if (c == '-')
            {
                break; // send it again
            }
            // readPacket() looks through pending_ before it receives more, so a packet that
            // crossed with ours is not lost.
            pending_ += c;
        }
    }
}

// Blocks until one intact packet is there; false means the connection is gone and already closed.
// Bytes behind the packet stay in pending_ for the next call.
bool Server::readPacket(std::string& payload)
{
    for (;;)
    {
        // A complete packet in what has arrived?
        const size_t start = pending_.find('$');
        if (start != std::string::npos)
        {
            const size_t hash = pending_.find('#', start);
            // Both checksum digits must have arrived: in "$g#67" the '#' is at 2 and the size is
            // 5, so 4 < 5 holds. One digit fewer and the loop receives more.
            if (hash != std::string::npos && hash + 2 < pending_.size())
            {
                const std::string body = pending_.substr(start + 1, hash - start - 1);
                const int hi = hexDigit(pending_[hash + 1]);
                const int lo = hexDigit(pending_[hash + 2]);
                // Erased before the checksum is tested, or a damaged packet would be found again
                // on the next turn. Anything in front of the '$' goes with it.
                pending_.erase(0, hash + 3);
                if (hi < 0 || lo < 0 || checksum(body) != hi * 16 + lo)
                {
                    // A damaged packet: ask for it again (in no-ack mode it is dropped).
                    if (!noAck_ && !sendRaw("-"))
                    {
                        closeClient();
                        return false;
                    }
                    continue;
                }
                if (!noAck_ && !sendRaw("+"))
                {
                    closeClient();
                    return false;
                }
                payload = body;
                return true;
            }
        }
        else
        {
            // Acknowledgements and interrupts while halted mean nothing here.
            pending_.clear();
        }
        char buf[4096];
        const ssize_t n = ::recv(client_, buf, sizeof buf, 0);
        if (n <= 0)
        {
            if (n < 0 && errno == EINTR)
            {
                continue;
            }
            closeClient();
            return false;
        }
        pending_.append(buf, static_cast<size_t>(n));
    }
}

// Polled by the target during a run. It also returns true when there is no client, so that a run
// does not go on with nobody left to stop it.
bool Server::pollInterrupt()
{
    if (client_ < 0)
    {
        return true;
    }
    char buf[256];
    for (;;)
    {
        // MSG_DONTWAIT keeps the poll from blocking the machine.
        const ssize_t n = ::recv(client_, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0)
        {
            closeClient();
            return true;
        }
        if (n < 0)
        {
            return false; // nothing more waiting
        }
        for (ssize_t i = 0; i < n; ++i)
        {
            if (buf[i] == 0x03)
            {
                // The 0x03 itself is dropped; the bytes around it are kept in order, those before
                // it having been added one by one below.
                pending_.append(buf + i + 1, static_cast<size_t>(n - i - 1));
                return true;
            }
            pending_ += buf[i];
        }
    }
}

// The digits after T are signal numbers: 05 is SIGTRAP and 02 is SIGINT.
std::string Server::stopReply(const Stop& s)
{
    char buf[48];
    switch (s.kind)
    {
    case Stop::Kind::Trap:
        return "T05";
    case Stop::Kind::Watch:
    {
        const char* what =
            s.watch == Point::Read ? "rwatch" : (s.watch == Point::Access ? "awatch" : "watch");
        // A write watch hit at 0x20000010 gives "T05watch:20000010;".
        std::snprintf(buf, sizeof buf, "T05%s:%08x;", what, s.address);
        return buf;
    }
    case Stop::Kind::Interrupted:
        return "T02";
    case Stop::Kind::HistoryBegins:
        return "T05replaylog:begin;";
    case Stop::Kind::Exited:
        // Two digits hold just the low byte: a status of 256 is reported as "W00".
        std::snprintf(buf, sizeof buf, "W%02x", static_cast<unsigned>(s.status) & 0xFFu);
        return buf;
    }
    return "T05";
}

// ---- Packets ------------------------------------------------------------------------------------------
// One handler a packet kind, found in a table by the packet's exact text or its prefix (the first
// entry that matches wins: longer prefixes come before the one-letter commands).

std::string Server::readRegisters(Target& t, const std::string&, Action&)
{
    // There are no separators, so order and width are the whole format: a 4-byte register takes 8
    // digits.
    std::string s;
    for (int r = 0; r < kRegisterCount; ++r)
    {
        s += registerHex(t.readRegister(r), registerBytes(r));
    }
    return s;
}

std::string Server::writeRegisters(Target& t, const std::string& p, Action&)
{
    std::vector<uint8_t> b;
    size_t need = 0;
    for (int r = 0; r < kRegisterCount; ++r)
    {
        need += registerBytes(r);
    }
    // The full length is checked before the first write, so a short or damaged packet changes no
    // register.
    if (!fromHex(p, 1, b) || b.size() != need)
    {
        return kError;
    }
    size_t at = 0;
    for (int r = 0; r < kRegisterCount; ++r)
    {
        t.writeRegister(r, registerValue(&b[at], registerBytes(r)));
        at += registerBytes(r);
    }
    return "OK";
}

std::string Server::readOneRegister(Target& t, const std::string& p, Action&)
{
    uint64_t r = 0;
    if (!parseHex(p, 1, p.size(), r))
    {
        return kError;
    }
    // Compared while still 64 bits wide; narrowed to int first, a huge number could land inside
    // the range.
    if (r >= kRegisterCount)
    {
        return "E00";
    }
    return registerHex(t.readRegister(static_cast<int>(r)), registerBytes(static_cast<int>(r)));
}

// "Pf=00010008" sets register 15, the pc, to 0x08000100: the number is plain hex, the value is in
// target byte order.
std::string Server::writeOneRegister(Target& t, const std::string& p, Action&)
{
    const size_t eq = p.find('=');
    uint64_t r = 0;
    std::vector<uint8_t> b;
    if (eq == std::string::npos || !parseHex(p, 1, eq, r) || !fromHex(p, eq + 1, b))
    {
        return kError;
    }
    if (r >= kRegisterCount || b.size() != registerBytes(static_cast<int>(r)))
    {
        return "E00";
    }
    t.writeRegister(static_cast<int>(r), registerValue(b.data(), registerBytes(static_cast<int>(r))));
    return "OK";
}

std::string Server::readMemory(Target& t, const std::string& p, Action&)
{
    uint32_t a = 0;
    size_t n = 0;
    if (!parseRange(p, 1, p.size(), a, n))
    {
        return kError;
    }
    // A longer request gets a shorter reply, which the protocol allows. Clamping first also bounds
    // the allocation below.
    n = n > kMaxMemoryRead ? kMaxMemoryRead : n;
    std::vector<uint8_t> b(n);
    if (n != 0 && !t.readMemory(a, b.data(), n))
    {
        return kMemError;
    }
    return toHex(b.data(), n);
}

// Serves both M, with hex digits, and X, with raw bytes. The first ':' ends the range, so later
// ones in binary data do no harm.
std::string Server::writeMemory(Target& t, const std::string& p, Action&)
{
    const size_t colon = p.find(':');
    uint32_t a = 0;
    size_t n = 0;
    if (colon == std::string::npos || !parseRange(p, 1, colon, a, n))
    {
        return kError;
    }
    std::vector<uint8_t> b;
    if (p[0] == 'M')
    {
        if (!fromHex(p, colon + 1, b))
        {
            return kError;
        }
    }
    else
    {
        for (size_t i = colon + 1; i < p.size(); ++i)
        {
            if (p[i] == '}' && i + 1 < p.size())
            {
                // Reverses the escape: '}' followed by 0x03 stands for '#', 0x23.
                b.push_back(static_cast<uint8_t>(p[++i] ^ 0x20));
            }
            else
            {
                b.push_back(static_cast<uint8_t>(p[i]));
            }
        }
    }
    // n counts bytes after decoding, so the comparison has to wait until here.
    if (b.size() != n)
    {
        return kError;
    }
    if (n != 0 && !t.writeMemory(a, b.data(), n))
    {
        return kMemError;
    }
    return "OK";
}

// Runs nothing itself: it fills the Action, and serve() starts the target and sends the stop reply
// in place of the string returned here. On an error a.resume stays false and the error is sent.
std::string Server::resume(Target& t, const std::string& p, Action& a)
{
    if (p.size() > 1)
    {
        uint64_t at = 0;
        if (!parseHex(p, 1, p.size(), at) || at > 0xFFFFFFFFull)
        {
            return kError;
        }
        t.writeRegister(kPc, at);
    }
    a.resume = true;
    // The table sends both c and s here; the first letter tells them apart.
    a.step = p[0] == 's';
    return "";
}

// Shared by bs, one step back, and bc, back to the previous stop.
std::string Server::reverse(Target& t, const std::string& p, Action& a)
{
    if (!t.canReverse())
    {
        return ""; // not supported: the debugger says so
    }
    a.resume = true;
    a.reverse = true;
    a.step = p == "bs";
    return "";
}

std::string Server::point(Target& t, const std::string& p, Action&)
{
    // Ztype,addr,kind
    uint64_t type = 0;
    uint32_t a = 0;
    size_t kind = 0;
    const size_t comma = p.find(',');
    if (comma == std::string::npos || !parseHex(p, 1, comma, type) ||
        !parseRange(p, comma + 1, p.size(), a, kind))
    {
        return kError;
    }
    // Types 0 to 4 are cast straight to Point, whose values must therefore be the protocol's
    // numbers. An unknown type gets the empty reply.
    if (type > 4)
    {
        return "";
    }
    // 'Z' inserts and 'z' removes. For a watchpoint, kind is the length in bytes.
    return t.setPoint(static_cast<Point>(type), a, static_cast<uint32_t>(kind), p[0] == 'Z') ? "OK" : "E01";
}

// Sets finished rather than closing here, because serve() still has to send the OK.
std::string Server::detach(Target&, const std::string&, Action& a)
{
    a.end = End::Detached;
    a.finished = true;
    return "OK";
}

std::string Server::kill(Target&, const std::string& p, Action& a)
{
    a.end = End::Killed;
    a.finished = true;
    // A plain k expects no answer, while vKill waits for its OK.
    return p[0] == 'k' ? kNoReply : "OK";
}

std::string Server::supported(Target& t, const std::string&, Action&)
{
    char buf[128];
    // %zx because the size is given in hex: 0x4000 is sent as "4000". The reverse features are
    // offered only when the target keeps history.
    std::snprintf(buf, sizeof buf, "PacketSize=%zx;qXfer:features:read+;QStartNoAckMode+;vContSupported+%s",
                  kPacketSize, t.canReverse() ? ";ReverseStep+;ReverseContinue+" : "");
    return buf;
}

std::string Server::startNoAck(Target&, const std::string&, Action&)
{
    // The OK still travels in acknowledged mode; nothing after it does.
    sendPacket("OK");
    // Set earlier, sendPacket() would return without waiting for the '+' that answers this OK.
    noAck_ = true;
    return kNoReply;
}

std::string Server::features(Target&, const std::string& p, Action&)
{
    // 20 is the length of "qXfer:features:read:", so the name of the requested document starts
    // there.
    const size_t colon = p.find(':', 20);
    if (colon == std::string::npos)
    {
        return kError;
    }
    if (p.substr(20, colon - 20) != "target.xml")
    {
        return "E00";
    }
    uint32_t offset = 0;
    size_t length = 0;
    if (!parseRange(p, colon + 1, p.size(), offset, length))
    {
        return kError;
    }
    const std::string& d = targetDescription();
    if (offset >= d.size())
    {
        return "l";
    }
    const std::string part = d.substr(offset, length);
    // 'm' says more follows, 'l' that this is the last part: of 5000 bytes read 4096 at a time,
    // the second request gets 'l' and 904 bytes. The end is judged before escaping, since offsets
    // count unescaped bytes.
    return (offset + part.size() >= d.size() ? "l" : "m") + escapeBinary(part);
}

std::string Server::vCont(Target&, const std::string& p, Action& a)
{
    // One thread: the first action is the one that applies.
    const char c = p.size() > 6 ? p[6] : '\0';
    // Index 6 is the letter after "vCont;". C and S also carry a signal, which is ignored: they
    // act like c and s.
    if (c != 'c' && c != 'C' && c != 's' && c != 'S')
    {
        return kError;
    }
    a.resume = true;
    a.step = c == 's' || c == 'S';
    return "";
}

// Exact entries keep short names from catching longer packets: "qC" does not take "qCRC:", which
// falls through to the empty reply.
const std::vector<Server::Command>& Server::commands()
{
    using C = Command;
    auto fixed = [](const char* reply)
    { return [reply](Server&, Target&, const std::string&, Action&) { return std::string(reply); }; };
    // Turns a member function into a handler that receives its Server as an argument, so the one
    // static table holds no pointer to a particular server.
    auto member = [](std::string (Server::*f)(Target&, const std::string&, Action&))
    { return [f](Server& s, Target& t, const std::string& p, Action& a) { return (s.*f)(t, p, a); }; };
    static const std::vector<Command> table = {
        C{"qSupported", false, member(&Server::supported)},
        C{"QStartNoAckMode", true, member(&Server::startNoAck)},
        C{"qXfer:features:read:", false, member(&Server::features)},
        C{"qAttached", true, fixed("1")}, // attached to a running board: kill is not the only way out
        C{"qC", true, fixed("QC1")},
        C{"qfThreadInfo", true, fixed("m1")},
        C{"qsThreadInfo", true, fixed("l")},
        C{"qSymbol::", true, fixed("OK")},
        C{"vCont?", true, fixed("vCont;c;C;s;S")},
        C{"vCont;", false, member(&Server::vCont)},
        C{"vKill", false, member(&Server::kill)},
        C{"bs", true, member(&Server::reverse)},
        C{"bc", true, member(&Server::reverse)},
        C{"?", false, fixed("T05")},
        C{"g", false, member(&Server::readRegisters)},
        C{"G", false, member(&Server::writeRegisters)},
        C{"p", false, member(&Server::readOneRegister)},
        C{"P", false, member(&Server::writeOneRegister)},
        C{"m", false, member(&Server::readMemory)},
        C{"M", false, member(&Server::writeMemory)},
        C{"X", false, member(&Server::writeMemory)},
        C{"c", false, member(&Server::resume)},
        C{"s", false, member(&Server::resume)},
        C{"Z", false, member(&Server::point)},
        C{"z", false, member(&Server::point)},
        C{"D", false, member(&Server::detach)},
        C{"k", false, member(&Server::kill)},
        C{"H", false, fixed("OK")}, // one thread
        C{"T", false, fixed("OK")}, // it is alive
    };
    return table;
}

std::string Server::handle(Target& t, const std::string& p, Action& a)
{
    for (const Command& c : commands())
    {
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        // "m20000000,4" reaches the "m" entry, while "vMustReplyEmpty" matches nothing.
        if (c.exact ? p == c.text : p.rfind(c.text, 0) == 0)
        {
            return c.handler(*this, t, p, a);
        }
    }
    return ""; // not supported
}

// Runs one debugger session on a client accepted beforehand and returns why it ended. The client
// is closed by then, so the caller can accept another.
Server::End Server::serve(Target& target)
{
    End end = End::Disconnected;
    std::string packet;
    while (client_ >= 0)
    {
        if (!readPacket(packet))
        {
            return End::Disconnected;
        }
        // Fresh for each packet, so a resume or step flag cannot leak into the next one.
        Action a;
        a.end = end;
        const std::string reply = handle(target, packet, a);
        end = a.end;
        if (a.resume)
        {
            // The target calls this while it runs. It reads the socket and may close the client,
            // which is why client_ is tested again before the stop reply.
            const auto interrupted = [this] { return pollInterrupt(); };
            const Stop s = a.reverse ? target.reverse(a.step, interrupted) : target.run(a.step, interrupted);
            if (client_ < 0)
            {
                return End::Disconnected;
            }
            sendPacket(stopReply(s));
            if (s.kind == Stop::Kind::Exited)
            {
                closeClient();
                return End::Exited;
            }
            continue;
        }
        if (reply != kNoReply)
        {
            sendPacket(reply);
        }
        // The reply is sent before the connection closes, or the debugger would miss the OK of a
        // detach.
        if (a.finished)
        {
            closeClient();
            return end;
        }
    }
    return End::Disconnected;
}

// For a program that ends outside a stop reply. After serve() has reported an exit itself the
// client is closed, so it is not told twice.
void Server::reportExit(int status)
{
    if (client_ >= 0)
    {
        Stop s;
        s.kind = Stop::Kind::Exited;
        s.status = status;
        sendPacket(stopReply(s));
        closeClient();
    }
}
} // namespace vboard::arm::gdb
