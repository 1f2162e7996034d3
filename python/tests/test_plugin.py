"""The pytest plugin seen from outside: a pytest of its own on case files, as a team runs it."""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import xml.etree.ElementTree as ET

from tarnwick.image import Image

CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cases")
WAIT_S = 600


def pytest_run(*args, env=None, cwd=None):
    command = [sys.executable, "-m", "pytest", "-p", "no:cacheprovider", "-p", "tarnwick.pytest_plugin", *args]
    return subprocess.run(command, capture_output=True, text=True, timeout=WAIT_S, env=env, cwd=cwd)


def test_failed_tests_leave_the_panel_beside_the_report_on_both_executables(tmp_path):
    report = tmp_path / "report" / "junit.xml"
    r = pytest_run("-v", "--junitxml", str(report), os.path.join(CASES, "failing_case.py"), cwd=tmp_path)
    assert r.returncode == 1, r.stdout + r.stderr
    for exe in ("sim", "emu"):
        assert "failing_case.py::test_fails_after_a_tap[%s] FAILED" % exe in r.stdout, r.stdout
        assert "failing_case.py::test_passes[%s] PASSED" % exe in r.stdout, r.stdout
    shots = sorted(p.name for p in report.parent.glob("*.png"))
    assert len(shots) == 2 and all("test_fails_after_a_tap" in s for s in shots), shots
    for shot in shots:
        image = Image.load(report.parent / shot)
        assert (image.width, image.height) == (800, 480)
    # The report names the screenshot of each failed test.
    properties = [p.get("value") for p in ET.parse(report).iter("property") if p.get("name") == "tarnwick_screenshot"]
    assert sorted(os.path.basename(p) for p in properties) == shots


def test_one_executable_can_be_chosen(tmp_path):
    r = pytest_run("-v", "--tarnwick-executable", "sim", "-k", "passes", os.path.join(CASES, "failing_case.py"),
                   cwd=tmp_path)
    assert r.returncode == 0, r.stdout + r.stderr
    assert "test_passes[sim] PASSED" in r.stdout and "[emu]" not in r.stdout, r.stdout


def test_four_boards_run_in_parallel_through_xdist(tmp_path):
    # A socket path is limited to 107 bytes: the barrier lives in a short folder of its own.
    short = tempfile.mkdtemp(prefix="tw-barrier-")
    barrier = os.path.join(short, "s")
    server = socket.socket(socket.AF_UNIX)
    server.bind(barrier)
    server.listen(4)
    server.settimeout(WAIT_S)
    met = {}

    def gather():
        clients = []
        try:
            while len(clients) < 4:
                c, _ = server.accept()
                clients.append((c, int(c.makefile().readline())))
            pids = [pid for _, pid in clients]
            met["pids"] = pids
            for c, _ in clients:
                c.sendall((json.dumps(pids) + "\n").encode())
        finally:
            for c, _ in clients:
                c.close()
            server.close()

    thread = threading.Thread(target=gather)
    thread.start()
    env = dict(os.environ, TW_BARRIER=barrier)
    r = pytest_run("-n", "4", "--tarnwick-executable", "sim", os.path.join(CASES, "four_boards_case.py"),
                   env=env, cwd=tmp_path)
    thread.join(WAIT_S)
    shutil.rmtree(short)
    assert r.returncode == 0, r.stdout + r.stderr
    assert "4 passed" in r.stdout, r.stdout
    assert len(set(met.get("pids", []))) == 4
