#include "control.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <vector>

#include "png_writer.hpp"
#include "vboard/core.hpp"
#include "vboard/frontend/control_request.hpp"
#include "vboard/graphics.hpp"
#include "vboard/probe/timeline_writer.hpp"

namespace vboard::frontend
{
namespace
{
constexpr size_t kMaxLine = 1u << 20;      // longer request lines are refused
constexpr size_t kMaxLogLines = 100000;    // per response; the rest is counted
constexpr int kWaitSliceMs = 100;          // a wait for the client looks at stop signals this often
constexpr uint64_t kPeerCheckEveryMs = 16; // during a run: whether the client is still there

std::string quote(const std::string& s)
{
    return probe::TimelineWriter::quote(s);
}

// Text the board made (trace lines, the stats report, which holds names read from the firmware's
// memory) as JSON: bytes outside ASCII become '?', so that a response is valid UTF-8 whatever the
// firmware wrote.
std::string quoteBoardText(std::string text)
{
    for (char& c : text)
    {
        if (static_cast<unsigned char>(c) >= 0x80u)
        {
            c = '?';
        }
    }
    return quote(text);
}

std::string base64(const std::vector<uint8_t>& in)
{
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    for (size_t i = 0; i < in.size(); i += 3)
    {
        const uint32_t n = (uint32_t{in[i]} << 16) | (i + 1 < in.size() ? uint32_t{in[i + 1]} << 8 : 0u) |
                           (i + 2 < in.size() ? uint32_t{in[i + 2]} : 0u);
        out += kDigits[(n >> 18) & 63u];
        out += kDigits[(n >> 12) & 63u];
        out += i + 1 < in.size() ? kDigits[(n >> 6) & 63u] : '=';
        out += i + 2 < in.size() ? kDigits[n & 63u] : '=';
    }
    return out;
}

// "virtual time" -> "virtual_time", "MCU load (firmware)" -> "mcu_load_firmware".
std::string slug(const std::string& label)
{
    std::string s;
    for (char c : label)
    {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        {
            s += c;
        }
        else if (c >= 'A' && c <= 'Z')
        {
            s += static_cast<char>(c - 'A' + 'a');
        }
        else if (!s.empty() && s.back() != '_')
        {
            s += '_';
        }
    }
    while (!s.empty() && s.back() == '_')
    {
        s.pop_back();
    }
    return s;
}

// A decimal number at the start of text: its length, 0 when there is none.
size_t leadingNumber(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
    {
        ++i;
    }
    if (i > 0 && i + 1 < text.size() && text[i] == '.' && text[i + 1] >= '0' && text[i + 1] <= '9')
    {
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        {
        }
    }
    return i > 0 && (i == text.size() || text[i] == ' ') ? i : 0;
}

// The --stats report as members of an object: "label: 123 unit (word 4, word 5)" gives label: 123,
// label_word: 4 and label_word: 5; a figure that is not a number stays text.
std::string statsMembers(const std::string& report)
{
    std::string members;
    size_t start = 0;
    auto add = [&](const std::string& key, const std::string& json)
    { members += (members.empty() ? "" : ",") + quote(key) + ":" + json; };
    while (start < report.size())
    {
        size_t end = report.find('\n', start);
        end = end == std::string::npos ? report.size() : end;
        const std::string line = report.substr(start, end - start);
        start = end + 1;
        const size_t colon = line.find(": ");
        if (colon == std::string::npos)
        {
            continue;
        }
        const std::string key = slug(line.substr(0, colon));
        const std::string text = line.substr(colon + 2);
        const size_t n = leadingNumber(text);
        if (n == 0)
        {
            add(key, quoteBoardText(text));
            continue;
        }
        add(key, text.substr(0, n));
        const size_t open = text.find(" (", n);
        const size_t close = text.find(')', open == std::string::npos ? text.size() : open);
        if (open == std::string::npos || close == std::string::npos)
        {
            continue;
        }
        // "(busy 45, idle 67)"
        const std::string inner = text.substr(open + 2, close - open - 2);
        size_t p = 0;
        while (p < inner.size())
        {
            size_t q = inner.find(", ", p);
            q = q == std::string::npos ? inner.size() : q;
            const std::string part = inner.substr(p, q - p);
            p = q + 2;
            const size_t space = part.find(' ');
            if (space != std::string::npos &&
                leadingNumber(part.substr(space + 1)) == part.size() - space - 1)
            {
                add(key + "_" + slug(part.substr(0, space)), part.substr(space + 1));
            }
        }
    }
    return members;
}

enum class Read
{
    Line,
    TooLong, // a line over kMaxLine, dropped
    None,    // nothing complete yet (without waiting)
    Gone     // the client closed its side
};

struct Server
{
    ControlHost host;
    ControlEndpoint endpoint;
    int listener = -1;
    int in = -1;
    int out = -1;
    std::string unixPath;
    dev_t unixDev = 0;
    ino_t unixIno = 0;

    std::string buffer; // received, not yet served
    bool discarding = false;
    bool eof = false;

    // The request whose answer waits for the run (a "run") or its end ("quit").
    bool pending = false;
    bool pendingQuit = false;
    std::string pendingId;
    std::string pendingCmd;
    uint64_t untilMs = 0;
    uint64_t lastPeerCheckMs = 0;
    std::string endReason;

    std::FILE* tee = nullptr; // trace lines and diagnostics pass through here
    std::string logText;      // what came through since the last response
};

Server* server = nullptr;

ssize_t teeWrite(void* cookie, const char* data, size_t size)
{
    auto* s = static_cast<Server*>(cookie);
    s->logText.append(data, size);
    std::FILE* f = s->host.traceFile != nullptr ? s->host.traceFile : stderr;
    return std::fwrite(data, 1, size, f) == size ? static_cast<ssize_t>(size) : -1;
}

bool readable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    const int n = poll(&p, 1, timeoutMs);
    return n > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// Waits until fd can be read (or, when wait is false, only looks); stop signals end the run.
bool await(Server& s, int fd, bool wait)
{
    for (;;)
    {
        if (readable(fd, wait ? kWaitSliceMs : 0))
        {
            return true;
        }
        if (!wait)
        {
            return false;
        }
        s.host.checkStop();
    }
}

void fill(Server& s)
{
    char chunk[65536];
    for (;;)
    {
        const ssize_t n = ::read(s.in, chunk, sizeof chunk);
        if (n > 0)
        {
            s.buffer.append(chunk, static_cast<size_t>(n));
            return;
        }
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        s.eof = true; // closed, or an error that ends the connection all the same
        return;
    }
}

Read nextLine(Server& s, std::string& line, bool wait)
{
    for (;;)
    {
        const size_t nl = s.buffer.find('\n');
        if (nl != std::string::npos)
        {
            const bool dropped = s.discarding || nl > kMaxLine;
            line = s.buffer.substr(0, dropped ? 0 : nl);
            s.buffer.erase(0, nl + 1);
            s.discarding = false;
            return dropped ? Read::TooLong : Read::Line;
        }
        if (s.buffer.size() > kMaxLine)
        {
            s.buffer.clear();
            s.discarding = true;
        }
        if (s.eof)
        {
            // A last line without its newline is still a request.
            if (s.buffer.empty() || s.discarding)
            {
                return Read::Gone;
            }
            line.swap(s.buffer);
            s.buffer.clear();
            return Read::Line;
        }
        if (!await(s, s.in, wait))
        {
            return Read::None;
        }
        fill(s);
    }
}

void clientGone(Server& s, const char* how)
{
    if (runEnding())
    {
        return;
    }
    std::fprintf(stderr, "%s: the control client %s at %" PRIu64 " ms of virtual time; the run ends\n",
                 s.host.program, how, nowMs());
    s.endReason = "the control client went away";
    endRun(0);
}

// The log since the last response, as a JSON array of lines.
std::string takeLog(Server& s)
{
    if (s.tee != nullptr)
    {
        std::fflush(s.tee);
    }
    std::string json = "[";
    size_t start = 0;
    size_t lines = 0;
    size_t dropped = 0;
    for (size_t nl = s.logText.find('\n'); nl != std::string::npos; nl = s.logText.find('\n', start))
    {
        if (lines < kMaxLogLines)
        {
            json += (lines == 0 ? "" : ",") + quoteBoardText(s.logText.substr(start, nl - start));
            ++lines;
        }
        else
        {
            ++dropped;
        }
        start = nl + 1;
    }
    s.logText.erase(0, start);
    if (dropped != 0)
    {
        json += "," + quote(std::to_string(dropped) + " more lines not shown here (see --trace-file)");
    }
    return json + "]";
}

void respond(Server& s, const std::string& id, bool ok, const std::string& members)
{
    std::string line = "{\"id\":" + id + ",\"ok\":" + (ok ? "true" : "false");
    line += members.empty() ? "" : "," + members;
    line += ",\"time_ms\":" + std::to_string(nowMs()) + ",\"log\":" + takeLog(s) + "}\n";
    size_t done = 0;
    while (done < line.size())
    {
        const ssize_t n = ::write(s.out, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            clientGone(s, "stopped reading");
            return;
        }
        done += static_cast<size_t>(n);
    }
}

void fail(Server& s, const std::string& id, const std::string& error, const std::string& more = "")
{
    respond(s, id, false, "\"error\":" + quote(error) + more);
}

void screenshot(Server& s, const ControlRequest& r)
{
    const std::string size =
        "\"width\":" + std::to_string(Panel::WIDTH) + ",\"height\":" + std::to_string(Panel::HEIGHT);
    std::string error;
    if (!r.path.empty())
    {
        ScriptCommand c;
        c.kind = ScriptCommand::Kind::Screenshot;
        c.file = r.path;
        if (!s.host.execute(c, error))
        {
            fail(s, r.id, "screenshot: " + error);
            return;
        }
        respond(s, r.id, true, "\"path\":" + quote(r.path) + "," + size);
        return;
    }
    std::vector<uint8_t> png;
    if (!encodePng(panel().rgb(), Panel::WIDTH, Panel::HEIGHT, png, error, true))
    {
        fail(s, r.id, "screenshot: " + error);
        return;
    }
    respond(s, r.id, true, "\"png_base64\":\"" + base64(png) + "\"," + size);
}

void stats(Server& s, const ControlRequest& r)
{
    char* text = nullptr;
    size_t size = 0;
    std::FILE* f = open_memstream(&text, &size);
    if (f == nullptr)
    {
        fail(s, r.id, "stats: out of memory");
        return;
    }
    s.host.stats(f);
    std::fclose(f);
    const std::string report(text, size);
    std::free(text);
    respond(s, r.id, true, "\"stats\":{" + statsMembers(report) + "}");
}

void trace(Server& s, const ControlRequest& r)
{
    Options traces;
    std::string error;
    const char* const argv[] = {s.host.program, "--trace", r.channels.c_str()};
    if (!r.channels.empty() && !parseOptions(3, argv, traces, error))
    {
        fail(s, r.id, "trace: " + error);
        return;
    }
    s.host.setTraces(traces);
    respond(s, r.id, true, "");
}

// Serves one request line; false when the request leaves its answer pending.
bool serveLine(Server& s, const std::string& line)
{
    ControlRequest r;
    std::string error;
    if (!decodeRequest(line, r, error))
    {
        fail(s, r.id, error);
        return true;
    }
    switch (r.kind)
    {
    case ControlRequest::Kind::Run:
        s.pending = true;
        s.pendingQuit = false;
        s.pendingId = r.id;
        s.pendingCmd = r.cmd;
        s.untilMs = nowMs() + static_cast<uint64_t>(r.ms);
        s.lastPeerCheckMs = nowMs();
        if (r.ms == 0)
        {
            s.pending = false;
            respond(s, r.id, true, "");
            return true;
        }
        return false;
    case ControlRequest::Kind::Command:
        if (r.command.kind == ScriptCommand::Kind::Quit)
        {
            // Answered by the end hook, once every output is written.
            s.pending = true;
            s.pendingQuit = true;
            s.pendingId = r.id;
            s.pendingCmd = r.cmd;
            s.endReason = "quit";
        }
        if (!s.host.execute(r.command, error))
        {
            fail(s, r.id, r.cmd + ": " + error);
            return true;
        }
        respond(s, r.id, true, "");
        return true;
    case ControlRequest::Kind::Screenshot:
        screenshot(s, r);
        return true;
    case ControlRequest::Kind::Stats:
        stats(s, r);
        return true;
    case ControlRequest::Kind::Trace:
        trace(s, r);
        return true;
    }
    return true;
}

// The one client: accepted on the first request's wait (sockets), then the listener is closed.
bool connect(Server& s, bool wait)
{
    if (s.in >= 0)
    {
        return true;
    }
    if (!await(s, s.listener, wait))
    {
        return false;
    }
    const int c = accept4(s.listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0)
    {
        return false;
    }
    ::close(s.listener);
    s.listener = -1;
    if (!s.unixPath.empty())
    {
        unlink(s.unixPath.c_str()); // nobody else connects; nothing is left behind
        s.unixPath.clear();
    }
    s.in = c;
    s.out = c;
    return true;
}

void endHook()
{
    Server& s = *server;
    if (s.pending && s.out >= 0)
    {
        // The last response: "ended" tells the client that the process is leaving.
        s.pending = false;
        const std::string ended = ",\"ended\":true";
        const std::string& fault = firmwareFaultMessage();
        if (!fault.empty())
        {
            fail(s, s.pendingId, s.pendingCmd + ": " + fault, ended);
        }
        else if (s.pendingQuit)
        {
            respond(s, s.pendingId, true, ended.substr(1));
        }
        else
        {
            fail(s, s.pendingId,
                 s.pendingCmd + ": the run ended before it was done (" +
                     (s.endReason.empty() ? std::string("see the board's standard error") : s.endReason) +
                     ")",
                 ended);
        }
    }
    if (s.out >= 0)
    {
        ::shutdown(s.out, SHUT_RDWR); // a socket; on a pipe this does nothing
    }
    struct stat st;
    if (!s.unixPath.empty() && lstat(s.unixPath.c_str(), &st) == 0 && st.st_dev == s.unixDev &&
        st.st_ino == s.unixIno)
    {
        unlink(s.unixPath.c_str());
    }
}

bool listenUnix(Server& s, std::string& error)
{
    const std::string& path = s.endpoint.path;
    sockaddr_un a;
    std::memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), path.size());
    struct stat st;
    const bool exists = lstat(path.c_str(), &st) == 0;
    if (exists && !S_ISSOCK(st.st_mode))
    {
        error = "'" + path + "' exists and is not a socket; it is left as it is";
        return false;
    }
    // PATH.lock, held while the board runs, tells a live board's socket from one a board that
    // ended left behind (connecting to find out would be taken as that board's client).
    const std::string lockPath = path + ".lock";
    const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat lockSt;
    if (lock < 0 || fstat(lock, &lockSt) != 0 || !S_ISREG(lockSt.st_mode))
    {
        error = "cannot use the lock file '" + lockPath + "': " + std::strerror(errno);
        return false;
    }
    if (flock(lock, LOCK_EX | LOCK_NB) != 0)
    {
        ::close(lock);
        error = "'" + path + "' is the socket of a running board";
        return false;
    }
    if (lstat(path.c_str(), &st) == 0)
    {
        if (!S_ISSOCK(st.st_mode))
        {
            error = "'" + path + "' exists and is not a socket; it is left as it is";
            return false;
        }
        unlink(path.c_str()); // left behind by a board that ended without removing it
    }
    s.listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s.listener < 0)
    {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // Owner only from the moment it exists: whoever connects drives the board.
    const mode_t old = umask(0177);
    const bool bound = ::bind(s.listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    umask(old);
    if (!bound || ::listen(s.listener, 1) != 0 || lstat(path.c_str(), &st) != 0)
    {
        error = "cannot listen on '" + path + "': " + std::strerror(errno);
        return false;
    }
    s.unixPath = path;
    s.unixDev = st.st_dev;
    s.unixIno = st.st_ino;
    std::fprintf(stderr, "%s: control listening on unix:%s\n", s.host.program, path.c_str());
    return true;
}

bool listenTcp(Server& s, std::string& error)
{
    s.listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s.listener < 0)
    {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    int one = 1;
    setsockopt(s.listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(s.endpoint.port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // never another address: a client drives the board
    socklen_t len = sizeof a;
    if (::bind(s.listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s.listener, 1) != 0 ||
        getsockname(s.listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    {
        error = "cannot listen on 127.0.0.1:" + std::to_string(s.endpoint.port) + ": " + std::strerror(errno);
        return false;
    }
    std::fprintf(stderr, "%s: control listening on tcp:127.0.0.1:%u\n", s.host.program,
                 static_cast<unsigned>(ntohs(a.sin_port)));
    return true;
}
} // namespace

bool openControl(const std::string& endpoint, const ControlHost& host, std::string& error)
{
    server = new Server(); // lives until _exit
    Server& s = *server;
    s.host = host;
    if (!parseControlEndpoint(endpoint, s.endpoint, error))
    {
        return false;
    }
    // A client that goes away shows as a failed write, not as a signal that ends the process.
    signal(SIGPIPE, SIG_IGN);
    switch (s.endpoint.kind)
    {
    case ControlEndpoint::Kind::Stdio:
        // Standard output carries only responses: what else the run prints there goes to stderr.
        s.in = STDIN_FILENO;
        s.out = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (s.out < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        {
            error = std::string("cannot set up standard output: ") + std::strerror(errno);
            return false;
        }
        break;
    case ControlEndpoint::Kind::Unix:
        if (!listenUnix(s, error))
        {
            return false;
        }
        break;
    case ControlEndpoint::Kind::Tcp:
        if (!listenTcp(s, error))
        {
            return false;
        }
        break;
    }
    std::fflush(stderr);
    cookie_io_functions_t io;
    std::memset(&io, 0, sizeof io);
    io.write = teeWrite;
    s.tee = fopencookie(&s, "w", io);
    if (s.tee != nullptr)
    {
        std::setvbuf(s.tee, nullptr, _IONBF, 0);
        setTraceFile(s.tee);
    }
    onRunEnd(endHook);
    return true;
}

bool controlOpen()
{
    return server != nullptr;
}

void noteRunEnd(const std::string& why)
{
    if (server != nullptr && server->endReason.empty())
    {
        server->endReason = why;
    }
}

void serveControl(bool paced)
{
    Server& s = *server;
    if (s.pending)
    {
        if (nowMs() < s.untilMs)
        {
            // A client that vanishes mid-run ends it; requests sent ahead wait in the buffer.
            if (nowMs() - s.lastPeerCheckMs >= kPeerCheckEveryMs && s.buffer.size() <= kMaxLine && !s.eof)
            {
                s.lastPeerCheckMs = nowMs();
                if (readable(s.in, 0))
                {
                    fill(s);
                    if (s.eof && s.buffer.empty())
                    {
                        clientGone(s, "went away");
                    }
                }
            }
            return;
        }
        s.pending = false;
        respond(s, s.pendingId, true, "");
    }
    if (!connect(s, !paced))
    {
        return;
    }
    for (;;)
    {
        std::string line;
        switch (nextLine(s, line, !paced))
        {
        case Read::None:
            return;
        case Read::Gone:
            clientGone(s, "went away");
            return;
        case Read::TooLong:
            fail(s, "null", "request line longer than " + std::to_string(kMaxLine) + " bytes");
            continue;
        case Read::Line:
            break;
        }
        if (line.find_first_not_of(" \t\r") == std::string::npos)
        {
            continue; // blank lines are no requests
        }
        if (!serveLine(s, line))
        {
            return; // a run: time moves on until it is due
        }
    }
}
} // namespace vboard::frontend
