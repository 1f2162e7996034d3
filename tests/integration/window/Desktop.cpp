/*
 * Runs programs as child processes and drives a private X server over one Xlib connection.
 * Desktop::start launches the server through Child, reads its display number from a pipe and
 * connects; the window functions use that connection, so start must have succeeded first. Xlib
 * failures arrive in file-wide variables filled by the error handler, and grab and requestClose
 * compare the error count before and after their requests. Child::wait polls running() through
 * waitUntil, and running() is where an exit status is collected.
 */
#include "Desktop.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace twwin
{
namespace
{
// Xlib's default handler ends the process; a test wants the failure as a value instead.
int xErrors = 0;
int lastXError = 0;
int lastXRequest = 0;
int onXError(Display*, XErrorEvent* e)
{
    ++xErrors;
    lastXError = e->error_code;
    lastXRequest = e->request_code;
    return 0;
}

Display* dpy(void* d)
{
    return static_cast<Display*>(d);
}

// Distance of a colour mask from bit 0: 0xFF0000 gives 16, 0xFF gives 0. An empty mask gives 0
// instead of looping for ever.
int shiftOf(unsigned long mask)
{
    int s = 0;
    while (mask != 0 && (mask & 1u) == 0)
    {
        mask >>= 1;
        ++s;
    }
    return s;
}

std::string envName(const std::string& entry)
{
    return entry.substr(0, entry.find('='));
}
} // namespace

std::string findProgram(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t begin = 0;
    // The <= lets an empty last entry count: after a trailing colon begin equals the size, and
    // that entry means the current directory.
    while (begin <= dirs.size())
    {
        size_t end = dirs.find(':', begin);
        if (end == std::string::npos)
        {
            end = dirs.size();
        }
        const std::string dir = dirs.substr(begin, end - begin);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
        {
            return candidate;
        }
        begin = end + 1;
    }
    return {};
}

bool Child::start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                  const std::string& logFile, const std::string& dir, int keepFd)
{
    // Everything the child needs is prepared before fork: only async-signal-safe calls after it.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string name = envName(*e);
        // A variable that extraEnv also sets is left out here, so the child never sees two values
        // for one name.
        bool replaced = name == "WAYLAND_DISPLAY"; // the window must go to our X server
        for (const std::string& x : extraEnv)
        {
            replaced = replaced || envName(x) == name;
        }
        if (!replaced)
        {
            env.emplace_back(*e);
        }
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (std::string& e : env)
    {
        // These pointers lead into env's strings, so they are taken only once env is complete; a
        // later insertion could move the strings.
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& a : args)
    {
        argp.push_back(a.data());
    }
    argp.push_back(nullptr);
    // Opened before the fork, so a failure can be returned to the caller and a relative logFile is
    // not resolved against dir.
    const int out =
        open(logFile.empty() ? "/dev/null" : logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0)
    {
        return false;
    }

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0)
    {
        // Dies with the test, even when the test itself is killed (a ctest time-out).
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would come; a changed
        // parent id reveals that.
        if (getppid() != parent)
        {
            _exit(125);
        }
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        const int in = open("/dev/null", O_RDONLY);
        if (in >= 0)
        {
            dup2(in, STDIN_FILENO);
        }
        if (keepFd >= 0)
        {
            // Clears close-on-exec, which would otherwise close the descriptor at execve.
            fcntl(keepFd, F_SETFD, 0);
        }
        if (!dir.empty() && chdir(dir.c_str()) != 0)
        {
            _exit(126);
        }
        // execve does not search PATH, and a relative argv[0] is resolved in dir. If it fails,
        // start has still returned true and the child ends with status 127.
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    close(out);
    if (pid < 0)
    {
        return false;
    }
    pid_ = pid;
    status_ = -1;
    exited_ = false;
    return true;
}

bool Child::running()
{
    if (pid_ < 0)
    {
        return false;
    }
    int st = 0;
    const pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == 0)
    {
        return true;
    }
    status_ = (r == pid_ && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
    exited_ = true;
    // A reaped process id may be reused by the system, so it is forgotten here and kill() cannot
    // hit a stranger.
    pid_ = -1;
    return false;
}

bool Child::wait(std::chrono::milliseconds timeout, int& status)
{
    // Never started, or ended by kill(): there is no status to report. After a normal exit, a
    // repeated call returns the stored status at once.
    if (pid_ < 0 && !exited_)
    {
        return false;
    }
    if (!waitUntil([this] { return !running(); }, timeout))
    {
        return false;
    }
    status = status_;
    return true;
}

void Child::kill()
{
    if (pid_ > 0)
    {
        ::kill(pid_, SIGKILL);
        int st = 0;
        // Blocks only briefly, since SIGKILL cannot be caught, and leaves no zombie behind.
        waitpid(pid_, &st, 0);
        pid_ = -1;
    }
}

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;)
    {
        // Tested before the deadline, so pred runs at least once even with a zero timeout, and
        // once more after the last sleep.
        if (pred())
        {
            return true;
        }
        if (Clock::now() >= deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

Desktop::~Desktop()
{
    if (display_ != nullptr)
    {
        // The connection closes while the server still lives; Xlib would end the process on a
        // broken connection.
        XCloseDisplay(dpy(display_));
    }
    server_.kill();
}

bool Desktop::start(const std::string& xvfb, const std::string& logFile, std::string& error)
{
    // -displayfd: the server takes the first free display number and writes it once it accepts
    // clients, so parallel tests never race for a number.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
    {
        error = "pipe failed";
        return false;
    }
    const bool started = server_.start({xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                        "1920x1080x24", "-nolisten", "tcp", "-noreset"},
                                       {}, logFile, "", fds[1]);
    // With our copy of the write end closed, read reports end of file if the server exits;
    // otherwise the loop would run to its deadline.
    close(fds[1]);
    std::string number;
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    // The number may come in pieces, such as "1" then "2\n"; only the newline shows that it is
    // complete.
    while (started && number.find('\n') == std::string::npos && Clock::now() < deadline)
    {
        pollfd p{fds[0], POLLIN, 0};
        // The short poll makes the loop look at the deadline again at least about every 100 ms
        // while nothing arrives.
        if (poll(&p, 1, 100) > 0)
        {
            char buf[16];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0)
            {
                break; // the server closed the pipe without a number: it failed to start
            }
            number.append(buf, static_cast<size_t>(n));
        }
    }
    close(fds[0]);
    if (!started || number.find('\n') == std::string::npos)
    {
        error = "Xvfb did not start (see " + logFile + ")";
        return false;
    }
    number_ = std::atoi(number.c_str());

    XSetErrorHandler(onXError);
    const std::string name = ":" + std::to_string(number_);
    display_ = XOpenDisplay(name.c_str());
    if (display_ == nullptr)
    {
        error = "cannot connect to Xvfb on " + name;
        return false;
    }
    return true;
}

unsigned long Desktop::findWindow(const std::string& title)
{
    Display* d = dpy(display_);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // Lists only direct children of the root, so a window reparented into a frame would not be
    // found.
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) == 0)
    {
        return 0;
    }
    unsigned long found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i)
    {
        XWindowAttributes a;
        // A window can vanish after the listing; the call then returns 0 and the search moves on.
        if (XGetWindowAttributes(d, children[i], &a) == 0 || a.map_state != IsViewable)
        {
            continue;
        }
        XTextProperty name;
        if (XGetWMName(d, children[i], &name) != 0)
        {
            if (name.value != nullptr &&
                std::string(reinterpret_cast<const char*>(name.value), name.nitems) == title)
            {
                found = children[i];
            }
            XFree(name.value);
        }
    }
    if (children != nullptr)
    {
        XFree(children);
    }
    return found;
}

bool Desktop::windowSize(unsigned long window, int& width, int& height)
{
    XWindowAttributes a;
    if (XGetWindowAttributes(dpy(display_), window, &a) == 0)
    {
        return false;
    }
    width = a.width;
    height = a.height;
    return true;
}

Image Desktop::grab(unsigned long window, int x, int y, int width, int height)
{
    Display* d = dpy(display_);
    const int errorsBefore = xErrors;
    XImage* xi = XGetImage(d, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                           AllPlanes, ZPixmap);
    // Makes the server answer everything sent so far, so that any error has been counted before
    // the comparison below.
    XSync(d, False);
    Image img;
    if (xi == nullptr || xErrors != errorsBefore)
    {
        lastError_ = "X error " + std::to_string(lastXError) + " on request " + std::to_string(lastXRequest);
        if (xi != nullptr)
        {
            XDestroyImage(xi);
        }
        return img;
    }
    // Masking and shifting turns pixel 0x01698E, with masks 0xFF0000, 0xFF00 and 0xFF, into the
    // bytes 01, 69, 8E.
    const int rs = shiftOf(xi->red_mask), gs = shiftOf(xi->green_mask), bs = shiftOf(xi->blue_mask);
    img.width = static_cast<unsigned>(width);
    img.height = static_cast<unsigned>(height);
    img.rgb.resize(img.width * img.height * 3u);
    size_t i = 0;
    // Rows go top to bottom without padding, so pixel (x, y) starts at byte (y * width + x) * 3:
    // with width 130, (2, 1) is at 396.
    for (int row = 0; row < height; ++row)
    {
        for (int col = 0; col < width; ++col)
        {
            const unsigned long p = XGetPixel(xi, col, row);
            img.rgb[i++] = static_cast<uint8_t>((p & xi->red_mask) >> rs);
            img.rgb[i++] = static_cast<uint8_t>((p & xi->green_mask) >> gs);
            img.rgb[i++] = static_cast<uint8_t>((p & xi->blue_mask) >> bs);
        }
    }
    XDestroyImage(xi);
    return img;
}

bool Desktop::requestClose(unsigned long window)
{
    Display* d = dpy(display_);
    XEvent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    const int errorsBefore = xErrors;
    // An empty event mask sends the event to the client that created the window.
    const Status sent = XSendEvent(d, window, False, NoEventMask, &ev);
    XSync(d, False);
    // A bad window shows up only as an error after XSync, not in sent. True means the request was
    // delivered, not that the window has closed.
    return sent != 0 && xErrors == errorsBefore;
}

bool Desktop::xdotool(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    Child c;
    int status = -1;
    // On a time-out wait returns false, and c's destructor kills the process on return.
    return c.start(argv, {displayEnv()}, "") && c.wait(std::chrono::seconds(5), status) && status == 0;
}
} // namespace twwin
