"""A virtual tarnwick board driven over its control protocol (tarnwick-sim or tarnwick-emu started
with --headless --control stdio): JSON requests on its standard input, one response a line on its
standard output, virtual time moving only inside run()."""

import base64
import json
import os
import shutil
import subprocess
import tempfile

from .image import Image

EXECUTABLES = {"sim": "tarnwick-sim", "emu": "tarnwick-emu"}
TOUCH_CHIPS = ("gt9157", "gt911", "none")

# A board that does not answer quit within this many wall seconds is killed by close().
CLOSE_TIMEOUT_S = 60


class BoardError(Exception):
    """A request the board refused (the message is the board's), or a board that ended."""

    def __init__(self, message, status=None):
        super().__init__(message)
        self.status = status


class WaitTimeout(BoardError):
    """wait_until(): the condition did not come true within the virtual time given."""


def _candidate_dirs(build_dir):
    if build_dir:
        yield os.fspath(build_dir)
        return
    env = os.environ.get("TARNWICK_BUILD_DIR")
    if env:
        yield env
        return
    # Used from the source tree: python/tarnwick -> the build trees beside python/.
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    for preset in ("host-release", "host"):
        yield os.path.join(root, "build", preset)


def find_executable(executable="sim", build_dir=None):
    """The path of tarnwick-sim ("sim"), tarnwick-emu ("emu") or of a given executable file: in
    build_dir, else $TARNWICK_BUILD_DIR, else the tree's build/host-release and build/host, else PATH."""
    if executable not in EXECUTABLES:
        if os.path.sep in executable and os.access(executable, os.X_OK):
            return executable
        raise BoardError("executable must be 'sim', 'emu' or the path of one, not %r" % (executable,))
    name = EXECUTABLES[executable]
    for d in _candidate_dirs(build_dir):
        path = os.path.join(d, name)
        if os.access(path, os.X_OK):
            return path
    found = shutil.which(name) if not build_dir else None
    if found:
        return found
    where = build_dir or os.environ.get("TARNWICK_BUILD_DIR") or "build/host-release, build/host or PATH"
    raise BoardError("%s not found in %s (build it with cmake --build --preset host-release)" % (name, where))


class Board:
    """One board process. Use it as a context manager, or call close() at the end.

    executable: "sim" (the host-compiled firmware), "emu" (the board image on the emulated core)
    or the path of either; image: the board image for "emu" (default: the build tree's);
    touch_chip: "gt9157", "gt911" or "none"; cpu_only: no blitter; faults: fault knobs switched on
    from reset (as --fault); build_dir: where the executables are; args: further options."""

    def __init__(self, executable="sim", image=None, touch_chip="gt9157", cpu_only=False, faults=(),
                 build_dir=None, args=()):
        if touch_chip not in TOUCH_CHIPS:
            raise BoardError("touch_chip must be one of %s, not %r" % (", ".join(TOUCH_CHIPS), touch_chip))
        if image is not None and executable == "sim":
            raise BoardError("image is the board image of the emulator: use executable='emu'")
        if isinstance(faults, str):
            faults = (faults,)
        self.executable = executable
        self.path = find_executable(executable, build_dir)
        command = [self.path, "--headless", "--control", "stdio", "--touch-chip", touch_chip]
        if cpu_only:
            command.append("--cpu-only")
        for knob in faults:
            command += ["--fault", knob]
        command += list(args)
        if image is not None:
            command.append(os.fspath(image))
        self.command = command
        self.time_ms = 0
        self.log = []  # every trace line and diagnostic so far
        self.status = None
        self._next_id = 1
        # Standard error goes to a file: a pipe nobody reads would stop the board when full.
        self._stderr = tempfile.TemporaryFile()
        self._process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=self._stderr)

    # ---- the protocol ------------------------------------------------------------------------------

    def stderr(self):
        """What the board has written on its standard error so far."""
        self._stderr.flush()
        self._stderr.seek(0)
        return self._stderr.read().decode("utf-8", "replace")

    def _close_stdin(self):
        try:
            self._process.stdin.close()
        except BrokenPipeError:
            pass  # what was still buffered has nobody to go to

    def _ended(self, what):
        # The board left without a last response (it crashed or was killed).
        self._close_stdin()
        self.status = self._process.wait(timeout=CLOSE_TIMEOUT_S)
        lines = [line for line in self.stderr().splitlines() if "diag " not in line]
        tail = "\n".join(lines[-5:])
        return BoardError("%s: the board ended with status %d%s" % (what, self.status,
                                                                   (":\n" + tail) if tail else ""),
                          status=self.status)

    def request(self, cmd, **args):
        """Sends one request and returns the response as a dict; BoardError on a refusal."""
        if self.status is not None or self._process.stdin.closed:
            raise BoardError("%s: the board has ended (status %s)" % (cmd, self.status), status=self.status)
        message = {"id": self._next_id, "cmd": cmd}
        message.update(args)
        self._next_id += 1
        try:
            self._process.stdin.write((json.dumps(message) + "\n").encode())
            self._process.stdin.flush()
            line = self._process.stdout.readline()
        except BrokenPipeError:
            line = b""
        if not line:
            raise self._ended(cmd)
        response = json.loads(line)
        if response.get("id") != message["id"]:
            raise BoardError("%s: the response %r answers another request" % (cmd, response))
        self.time_ms = response.get("time_ms", self.time_ms)
        self.log.extend(response.get("log", ()))
        if response.get("ended"):
            # The board's last response: the run is over (quit, a firmware fault, its end).
            self._close_stdin()
            self.status = self._process.wait(timeout=CLOSE_TIMEOUT_S)
            if not response.get("ok"):
                raise BoardError("%s (the board ended with status %d)" % (response.get("error"), self.status),
                                 status=self.status)
        elif not response.get("ok"):
            raise BoardError(response.get("error", "%s: refused" % cmd))
        return response

    # ---- commands ----------------------------------------------------------------------------------

    def run(self, ms):
        """Advances virtual time by ms milliseconds; returns the virtual time then."""
        self.request("run", ms=int(ms))
        return self.time_ms

    def touch(self, x, y):
        """Finger down on (or moved to) display pixel (x, y), 0..799 x 0..479."""
        self.request("touch", x=x, y=y)

    def release(self):
        """Finger lifted."""
        self.request("release")

    def button(self, pressed):
        """The push button held (True) or released (False)."""
        self.request("button", pressed=bool(pressed))

    def screenshot(self, path=None):
        """What the panel shows now, as an Image; with path, the board also writes it there."""
        if path is None:
            response = self.request("screenshot")
            return Image.from_png(base64.b64decode(response["png_base64"]))
        self.request("screenshot", path=os.path.abspath(os.fspath(path)))
        return Image.load(path)

    def fault(self, knob, on=True):
        """Switches a fault knob ("i2c-nack", "dma2d-error=3", ...) on or off."""
        self.request("fault", knob=knob, on=bool(on))

    def stats(self):
        """The --stats figures of the run so far as a dict (virtual_time, frames, speed; on the
        emulator also instructions, cycles, cycles_busy, cycles_idle and more)."""
        return self.request("stats")["stats"]

    def trace(self, channels):
        """Switches the trace channels (i2c, ltdc, dma2d, irq, rcc, gpio, fmc, all) to exactly these;
        their lines come into self.log."""
        if isinstance(channels, str):
            channels = [channels]
        self.request("trace", channels=list(channels))

    # ---- helpers -----------------------------------------------------------------------------------

    def tap(self, x, y, hold_ms=300):
        """A finger on (x, y) for hold_ms of virtual time, then lifted."""
        self.touch(x, y)
        self.run(hold_ms)
        self.release()

    def drag(self, points, step_ms=150):
        """A finger put on the first point, moved through the others step_ms apart, then lifted."""
        points = list(points)
        if not points:
            raise BoardError("drag needs at least one point")
        for x, y in points:
            self.touch(x, y)
            self.run(step_ms)
        self.release()

    def wait_until(self, predicate, timeout_ms, step_ms=20):
        """Runs the board step_ms at a time until predicate() is true; returns the virtual time then.
        WaitTimeout when it is still false after timeout_ms of virtual time."""
        end = self.time_ms + timeout_ms
        while not predicate():
            if self.time_ms >= end:
                raise WaitTimeout("the condition was still false after %d ms of virtual time" % timeout_ms)
            self.run(min(step_ms, end - self.time_ms))
        return self.time_ms

    # ---- life ------------------------------------------------------------------------------------

    def close(self):
        """Ends the run (quit) and waits for the process; returns its exit status."""
        if self.status is None:
            try:
                self.request("quit")
            except BoardError:
                pass
            if self.status is None:
                self._close_stdin()
                try:
                    self.status = self._process.wait(timeout=CLOSE_TIMEOUT_S)
                except subprocess.TimeoutExpired:
                    self._process.kill()
                    self.status = self._process.wait()
        self._process.stdout.close()
        self._stderr.close()
        return self.status

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __repr__(self):
        return "<tarnwick.Board %s at %d ms>" % (self.executable, self.time_ms)
