"""pytest plugin: a `board` fixture, one tarnwick.Board per test, parametrised over the executables.

Loaded by its pytest11 entry point once the package is installed, or with -p tarnwick.pytest_plugin.

    --tarnwick-executable sim|emu|both   which executables the board fixture runs (default both)
    --tarnwick-build-dir DIR             where tarnwick-sim and tarnwick-emu are (default: see Board)
    --tarnwick-image ELF                 the board image tarnwick-emu runs
    --tarnwick-screenshots DIR           where the panel of a failed test is saved (default: beside
                                         the --junitxml report, else ./tarnwick-screenshots)
"""

import os
import re

import pytest

from .board import EXECUTABLES, Board, BoardError


def pytest_addoption(parser):
    group = parser.getgroup("tarnwick", "virtual tarnwick boards")
    group.addoption("--tarnwick-executable", choices=sorted(EXECUTABLES) + ["both"], default="both",
                    help="executables the board fixture runs each test on (default: both)")
    group.addoption("--tarnwick-build-dir", default=None, metavar="DIR",
                    help="build tree with tarnwick-sim and tarnwick-emu (default: $TARNWICK_BUILD_DIR, "
                         "else the source tree's build/host-release or build/host, else PATH)")
    group.addoption("--tarnwick-image", default=None, metavar="ELF",
                    help="board image for tarnwick-emu (default: the build tree's)")
    group.addoption("--tarnwick-screenshots", default=None, metavar="DIR",
                    help="where the panel of a failed test is saved as PNG (default: beside the "
                         "--junitxml report, else ./tarnwick-screenshots)")


def pytest_configure(config):
    config.addinivalue_line("markers", "tarnwick(**board_args): arguments of the test's Board "
                                       "(touch_chip, cpu_only, faults)")


def pytest_generate_tests(metafunc):
    if "tarnwick_executable" in metafunc.fixturenames:
        chosen = metafunc.config.getoption("--tarnwick-executable")
        names = sorted(EXECUTABLES, reverse=True) if chosen == "both" else [chosen]
        metafunc.parametrize("tarnwick_executable", names)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    setattr(item, "tarnwick_report_" + report.when, report)


def _screenshot_dir(config):
    chosen = config.getoption("--tarnwick-screenshots")
    if chosen:
        return chosen
    junit = config.getoption("xmlpath", None)
    if junit:
        return os.path.dirname(os.path.abspath(junit)) or "."
    return os.path.join(str(config.invocation_params.dir), "tarnwick-screenshots")


def _save_failure(request, board):
    directory = _screenshot_dir(request.config)
    name = re.sub(r"[^A-Za-z0-9_.-]+", "_", request.node.nodeid).strip("_") + ".png"
    path = os.path.join(directory, name)
    try:
        os.makedirs(directory, exist_ok=True)
        board.screenshot().save(path)
    except (BoardError, OSError) as e:
        request.node.add_report_section("teardown", "tarnwick", "no screenshot of the panel: %s" % e)
        return
    request.node.user_properties.append(("tarnwick_screenshot", path))
    request.node.add_report_section("teardown", "tarnwick", "the panel at %d ms: %s" % (board.time_ms, path))


@pytest.fixture
def board(request, tarnwick_executable):
    """A fresh board at virtual time 0, closed after the test; a failed test leaves its panel."""
    marker = request.node.get_closest_marker("tarnwick")
    args = dict(marker.kwargs) if marker else {}
    b = Board(tarnwick_executable, image=request.config.getoption("--tarnwick-image"),
              build_dir=request.config.getoption("--tarnwick-build-dir"), **args)
    try:
        yield b
        report = getattr(request.node, "tarnwick_report_call", None)
        if report is not None and report.failed:
            _save_failure(request, b)
    finally:
        b.close()
