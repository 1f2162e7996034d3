"""The control protocol of tarnwick-sim and tarnwick-emu spoken byte by byte: requests and
responses, the errors that leave the board running, the end of a run (quit, a client that goes
away, a firmware fault), the endpoints and their safety. Environment: TW_SIM, TW_EMU, TW_FAULT_IMAGE
(an image that executes an undefined instruction) and TW_OUT (a folder for the runs)."""

import base64
import json
import os
import pathlib
import shutil
import socket
import stat
import subprocess
import tempfile

import pytest

from tarnwick.image import Image

EXECUTABLES = {"sim": os.environ["TW_SIM"], "emu": os.environ["TW_EMU"]}
WAIT_S = 120  # a board that has not ended by then never will


class Session:
    """One board with --control stdio, or a socket client of one."""

    def __init__(self, exe, args=(), cwd=None, endpoint="stdio"):
        self.proc = subprocess.Popen([EXECUTABLES[exe], "--headless", "--control", endpoint, *args],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     cwd=cwd)
        self.rfile = self.proc.stdout
        self.wfile = self.proc.stdin
        self.next_id = 1

    def attach(self, sock):
        self.sock = sock
        self.rfile = sock.makefile("rb")
        self.wfile = sock.makefile("wb")

    def send_raw(self, data):
        self.wfile.write(data)
        self.wfile.flush()

    def recv(self):
        line = self.rfile.readline()
        assert line.endswith(b"\n"), "no response (the board wrote %r)" % line
        return json.loads(line)

    def ask(self, cmd, **args):
        request = {"id": self.next_id, "cmd": cmd, **args}
        self.next_id += 1
        self.send_raw((json.dumps(request) + "\n").encode())
        response = self.recv()
        assert response["id"] == request["id"], response
        return response

    def ok(self, cmd, **args):
        response = self.ask(cmd, **args)
        assert response["ok"], response
        return response

    def finish(self):
        if not self.proc.stdin.closed:
            self.proc.stdin.close()
        out = self.proc.stdout.read()
        err = self.proc.stderr.read()
        return self.proc.wait(timeout=WAIT_S), out, err.decode()


@pytest.fixture(params=sorted(EXECUTABLES, reverse=True))
def exe(request):
    return request.param


@pytest.fixture
def rundir(tmp_path):
    return tmp_path


@pytest.fixture
def sockdir():
    # A socket path is limited to 107 bytes, which a build tree's temporary folders can exceed.
    d = tempfile.mkdtemp(prefix="tw-control-")
    yield pathlib.Path(d)
    shutil.rmtree(d)


# ---- errors: named in the response, and the board carries on -------------------------------------

BAD_REQUESTS = [
    # (line, what the error must name, the id echoed)
    (b'{"id":1,"cmd":"run"', "malformed JSON", None),
    (b'{"id":1,"cmd":"run","ms":5,}', "malformed JSON", None),
    (b"[1,2]", "JSON object", None),
    (b'{"id":2,"cmd":"dance"}', 'unknown command "dance"', 2),
    (b'{"id":3}', '"cmd"', 3),
    (b'{"id":4,"cmd":"touch","x":800,"y":10}', "x 0..799 and y 0..479", 4),
    (b'{"id":5,"cmd":"touch","x":10,"y":480}', "x 0..799 and y 0..479", 5),
    (b'{"id":6,"cmd":"touch","x":-1,"y":10}', "x 0..799 and y 0..479", 6),
    (b'{"id":7,"cmd":"touch","x":1.5,"y":10}', '"x" must be a whole number', 7),
    (b'{"id":8,"cmd":"touch","x":"4","y":10}', '"x" must be a whole number', 8),
    (b'{"id":9,"cmd":"touch","x":4}', '"y" must be a whole number', 9),
    (b'{"id":10,"cmd":"run","ms":5,"msx":1}', 'unknown member "msx"', 10),
    (b'{"id":11,"cmd":"run","ms":-5}', '"ms" must be', 11),
    (b'{"id":12,"cmd":"run","ms":1000000001}', '"ms" must be', 12),
    (b'{"id":13,"cmd":"run"}', '"ms" must be', 13),
    (b'{"id":14,"cmd":"button"}', '"pressed"', 14),
    (b'{"id":15,"cmd":"button","pressed":"yes"}', '"pressed" must be true or false', 15),
    (b'{"id":16,"cmd":"fault","knob":"melt"}', "unknown fault knob 'melt'", 16),
    (b'{"id":17,"cmd":"fault","knob":"dma2d-error=3","on":false}', "unknown fault knob", 17),
    (b'{"id":18,"cmd":"trace","channels":["i2c","usb"]}', 'unknown channel "usb"', 18),
    (b'{"id":19,"cmd":"screenshot","path":""}', '"path" must be a non-empty string', 19),
    (b'{"id":20,"cmd":"release","x":1}', 'unknown member "x"', 20),
    (b'{"id":21,"cmd":"run","ms":5,"ms":6}', "duplicate member", None),
    (b'{"id":22,"cmd":"d\xff"}', "UTF-8", None),
    (b'{"id":23,"cmd":"\\ud800"}', "surrogate", None),
    (b'{"id":24,"cmd":"a\x01"}', "control character", None),
    (b"[" * 100 + b"]" * 100, "nested", None),
    (b'{"id":{"a":1},"cmd":"run","ms":1}', '"id" must be', None),
    (b'{"id":"text id","cmd":"stats","x":1}', 'unknown member "x"', "text id"),
    (b'{"cmd":"screenshot","path":"/nonexistent/dir/a.png"}', "no writable directory", None),
]


def test_bad_requests_are_answered_with_what_is_wrong_and_the_board_carries_on(exe):
    s = Session(exe)
    for line, named, echoed in BAD_REQUESTS:
        s.send_raw(line + b"\n")
        response = s.recv()
        assert response["ok"] is False, (line, response)
        assert named in response["error"], (line, response)
        assert response["id"] == echoed, (line, response)
        # Time stands still between requests, whatever they were.
        assert response["time_ms"] == 0, (line, response)
    # A line too long to be a request is dropped whole, up to its newline.
    s.send_raw(b'{"cmd":"' + b"x" * (1 << 20) + b'"}\n')
    response = s.recv()
    assert not response["ok"] and "longer than" in response["error"], response
    assert s.ok("run", ms=100)["time_ms"] == 100
    assert s.ok("quit")["ended"] is True
    status, _, err = s.finish()
    assert status == 0, err


def test_blank_lines_are_no_requests_and_a_last_line_without_newline_is_one(exe):
    s = Session(exe)
    s.send_raw(b'\n  \r\n{"id":1,"cmd":"run","ms":20}\n\n{"id":2,"cmd":"quit"}')
    s.proc.stdin.close()
    assert [s.recv()["id"], s.recv()["id"]] == [1, 2]
    status, out, err = s.finish()
    assert status == 0 and out == b"", err


# ---- the end of a run ---------------------------------------------------------------------------------


def test_quit_is_answered_after_the_outputs_are_written_and_a_command_after_it_gets_no_answer(exe, rundir):
    shot = rundir / "end.png"
    s = Session(exe, ["--screenshot", str(shot)], cwd=rundir)
    s.ok("run", ms=300)
    # Both requests in one write: the one after quit is never served, the stream just ends.
    s.send_raw(b'{"id":"q","cmd":"quit"}\n{"id":"late","cmd":"run","ms":5}\n')
    response = s.recv()
    assert response["id"] == "q" and response["ok"] and response["ended"], response
    assert shot.exists(), "the quit response came before --screenshot was written"
    status, rest, err = s.finish()
    assert rest == b"", "a request after quit was answered: %r" % rest
    assert status == 0, err
    assert Image.load(shot).width == 800


def test_a_client_that_vanishes_mid_run_ends_it_as_quit_does(exe, rundir):
    shot = rundir / "end.png"
    s = Session(exe, ["--screenshot", str(shot)], cwd=rundir)
    s.ok("run", ms=50)
    s.send_raw(b'{"id":1,"cmd":"run","ms":1000000000}\n')  # far longer than the test waits
    s.proc.stdin.close()
    s.proc.stdout.close()
    status = s.proc.wait(timeout=WAIT_S)
    err = s.proc.stderr.read().decode()
    assert status == 0, err
    assert "the control client went away" in err, err
    assert Image.load(shot).height == 480


def test_a_socket_client_that_vanishes_mid_run_ends_it(rundir, sockdir):
    path = str(sockdir / "board.sock")
    s = Session("sim", cwd=rundir, endpoint="unix:" + path)
    assert "listening on unix:" + path in s.proc.stderr.readline().decode()
    with socket.socket(socket.AF_UNIX) as c:
        c.connect(path)
        c.sendall(b'{"id":1,"cmd":"run","ms":1000000000}\n')
    assert s.proc.wait(timeout=WAIT_S) == 0
    assert not os.path.exists(path), "the socket file was left behind"


def test_a_firmware_fault_answers_the_pending_request_and_ends_with_status_3():
    s = Session("emu", [os.environ["TW_FAULT_IMAGE"]])
    response = s.ask("run", ms=400)
    assert response["ok"] is False and response["ended"] is True, response
    assert "usage fault: undefined instruction" in response["error"], response
    assert "firmware fault at" in response["error"], response
    status, _, err = s.finish()
    assert status == 3, err


def test_the_run_ms_limit_cuts_a_run_short_with_a_reason(exe):
    s = Session(exe, ["--run-ms", "200"])
    response = s.ask("run", ms=5000)
    assert response["ok"] is False and response["ended"], response
    assert "--run-ms reached" in response["error"] and response["time_ms"] == 200, response
    assert s.finish()[0] == 0


# ---- what the commands do ---------------------------------------------------------------------------


def test_commands_act_at_the_current_virtual_time_as_the_scripts_do(exe, rundir):
    # The same tap as a script and as requests: the same panel at the same virtual times.
    script = rundir / "tap.txt"
    script.write_text("500 touch 400 335\n800 screenshot script_pressed.png\n900 release\n"
                      "1300 screenshot script_released.png\n1300 quit\n")
    run = subprocess.run([EXECUTABLES[exe], "--headless", "--script", str(script)], cwd=rundir,
                         capture_output=True, timeout=WAIT_S)
    assert run.returncode == 0, run.stderr
    s = Session(exe, cwd=rundir)
    s.ok("run", ms=500)
    s.ok("touch", x=400, y=335)
    s.ok("run", ms=300)
    s.ok("screenshot", path=str(rundir / "control_pressed.png"))
    s.ok("run", ms=100)
    s.ok("release")
    s.ok("run", ms=400)
    response = s.ok("screenshot")
    assert (response["width"], response["height"]) == (800, 480)
    released = Image.from_png(base64.b64decode(response["png_base64"]))
    s.ok("quit")
    assert s.finish()[0] == 0
    pressed = Image.load(rundir / "control_pressed.png")
    assert pressed == Image.load(rundir / "script_pressed.png")
    assert released == Image.load(rundir / "script_released.png")
    assert pressed != released, "the tap did not change the panel"


def test_stats_are_the_stats_report_as_numbers(exe):
    s = Session(exe)
    s.ok("run", ms=600)
    stats = s.ok("stats")["stats"]
    assert stats["virtual_time"] == 600
    assert stats["frames"] > 0 and isinstance(stats["speed"], float)
    if exe == "emu":
        assert stats["instructions"] > 0
        assert stats["cycles_busy"] + stats["cycles_idle"] == stats["cycles"]
        assert stats["busy_cycles_per_frame"].startswith("min ")
    s.ok("quit")


def test_trace_switches_channels_and_every_response_brings_the_lines_since_the_last(exe, rundir):
    trace_file = rundir / "trace.txt"
    s = Session(exe, ["--trace-file", str(trace_file)])
    logs = []
    boot = s.ok("run", ms=300)["log"]
    logs.extend(boot)
    assert any("diag FMC:" in line for line in boot), boot  # diagnostics without any channel on
    assert not any("I2C:" in line for line in boot), boot
    s.ok("trace", channels=["i2c"])
    with_i2c = s.ok("run", ms=300)["log"]
    logs.extend(with_i2c)
    assert any("] I2C: I2C2 " in line for line in with_i2c), with_i2c
    assert s.ok("stats")["log"] == [], "lines were sent twice"
    s.ok("trace", channels=[])
    without = s.ok("run", ms=300)["log"]
    logs.extend(without)
    assert not any("I2C:" in line for line in without), without
    s.ok("quit")
    assert s.finish()[0] == 0
    # The trace file has the same lines: the responses add to it, they do not take from it.
    assert trace_file.read_text().splitlines() == logs


def test_standard_output_carries_only_responses(exe):
    # --stats prints its report at the end: with stdio it goes to standard error instead.
    s = Session(exe, ["--stats"])
    s.ok("run", ms=100)
    s.ok("quit")
    status, rest, err = s.finish()
    assert status == 0 and rest == b"", rest
    assert "virtual time: 100 ms" in err, err


# ---- endpoints ------------------------------------------------------------------------------------------


def test_unix_socket_is_for_its_owner_only_and_removed_at_the_end(sockdir):
    path = str(sockdir / "board.sock")
    s = Session("sim", endpoint="unix:" + path)
    assert "listening on unix:" + path in s.proc.stderr.readline().decode()
    mode = os.lstat(path).st_mode
    assert stat.S_ISSOCK(mode) and stat.S_IMODE(mode) == 0o600, oct(mode)
    with socket.socket(socket.AF_UNIX) as c:
        c.connect(path)
        s.attach(c)
        assert s.ok("run", ms=40)["time_ms"] == 40
        s.ok("quit")
    assert s.proc.wait(timeout=WAIT_S) == 0
    assert not os.path.exists(path)


def test_unix_socket_never_replaces_a_file_or_a_live_board(sockdir):
    # A second board on the same path is refused without disturbing the first.
    path = sockdir / "board.sock"
    path.write_text("precious")
    refused = subprocess.run([EXECUTABLES["sim"], "--headless", "--control", "unix:%s" % path],
                             capture_output=True, timeout=WAIT_S)
    assert refused.returncode == 2 and b"is not a socket" in refused.stderr, refused.stderr
    assert path.read_text() == "precious"
    path.unlink()

    live = Session("sim", endpoint="unix:%s" % path)
    live.proc.stderr.readline()
    second = subprocess.run([EXECUTABLES["sim"], "--headless", "--control", "unix:%s" % path],
                            capture_output=True, timeout=WAIT_S)
    assert second.returncode == 2 and b"running board" in second.stderr, second.stderr
    with socket.socket(socket.AF_UNIX) as c:
        c.connect(str(path))
        live.attach(c)
        assert live.ok("run", ms=10)["time_ms"] == 10
        live.ok("quit")
    assert live.proc.wait(timeout=WAIT_S) == 0

    # A board killed while it listens leaves a stale socket: the next one takes its place.
    killed = Session("sim", endpoint="unix:%s" % path)
    killed.proc.stderr.readline()
    killed.proc.kill()
    killed.proc.wait()
    assert stat.S_ISSOCK(os.lstat(path).st_mode)
    again = Session("sim", endpoint="unix:%s" % path)
    assert "listening" in again.proc.stderr.readline().decode()
    with socket.socket(socket.AF_UNIX) as c:
        c.connect(str(path))
        again.attach(c)
        again.ok("quit")
    assert again.proc.wait(timeout=WAIT_S) == 0


def test_tcp_listens_on_127_0_0_1_only(exe):
    s = Session(exe, endpoint="tcp:127.0.0.1:0")
    line = s.proc.stderr.readline().decode()
    assert "listening on tcp:127.0.0.1:" in line, line
    port = int(line.rsplit(":", 1)[1])
    with socket.create_connection(("127.0.0.1", port), timeout=WAIT_S) as c:
        s.attach(c)
        assert s.ok("run", ms=30)["time_ms"] == 30
        s.ok("quit")
    assert s.proc.wait(timeout=WAIT_S) == 0
    for endpoint, named in [("tcp:0.0.0.0:4000", b"127.0.0.1 only"), ("tcp:localhost:4000", b"127.0.0.1 only"),
                        ("tcp:127.0.0.1:65536", b"port number"), ("unix:", b"unix:PATH"), ("pipe", b"stdio")]:
        r = subprocess.run([EXECUTABLES[exe], "--headless", "--control", endpoint], capture_output=True,
                           timeout=WAIT_S)
        assert r.returncode == 2 and b"--control" in r.stderr and named in r.stderr, (endpoint, r.stderr)
