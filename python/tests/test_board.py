"""tarnwick.Board against the real executables: what each method does to the board and to virtual
time, how refusals and a board that dies show, and the arguments that shape the board."""

import os
import signal

import pytest

import tarnwick

BUTTON_TEXT = (365, 332)  # a white pixel of the button's label
BUTTON_FACE = (320, 340)  # a pixel of the button that darkens while pressed


def test_a_refused_request_raises_with_the_boards_message_and_the_board_goes_on(board):
    with pytest.raises(tarnwick.BoardError, match=r"x 0\.\.799 and y 0\.\.479"):
        board.touch(800, 10)
    with pytest.raises(tarnwick.BoardError, match="unknown fault knob 'melt'"):
        board.fault("melt")
    with pytest.raises(tarnwick.BoardError, match='unknown channel "usb"'):
        board.trace(["usb"])
    assert board.time_ms == 0
    assert board.run(25) == 25 == board.time_ms


def test_helpers_move_virtual_time_as_documented(board):
    board.tap(400, 335, hold_ms=120)
    assert board.time_ms == 120
    board.drag([(100, 410), (200, 410), (300, 410)], step_ms=70)
    assert board.time_ms == 120 + 3 * 70
    # Already true: no time passes.
    assert board.wait_until(lambda: True, timeout_ms=500) == 330
    calls = []
    assert board.wait_until(lambda: calls.append(board.time_ms) or board.time_ms >= 400, 500, step_ms=30) == 420
    assert calls == [330, 360, 390, 420]
    with pytest.raises(tarnwick.WaitTimeout):
        board.wait_until(lambda: False, timeout_ms=100, step_ms=30)
    assert board.time_ms == 520, "wait_until ran past its timeout"


def test_screenshot_in_the_response_and_written_by_the_board_are_the_same_image(board, tmp_path):
    board.run(500)
    sent = board.screenshot()
    written = board.screenshot(tmp_path / "shot.png")  # libpng's filters, read by the package
    assert (sent.width, sent.height) == (800, 480)
    assert sent == written
    assert sent.pixel(*BUTTON_TEXT) == (255, 255, 255)


def test_button_holds_and_releases_the_push_button(board):
    board.run(500)
    face = board.screenshot().pixel(*BUTTON_FACE)
    board.button(True)
    board.run(400)
    assert sum(board.screenshot().pixel(*BUTTON_FACE)) < sum(face)
    board.button(False)
    board.run(400)
    assert board.screenshot().pixel(*BUTTON_FACE) == face


def test_a_fault_knob_switches_at_the_current_virtual_time(board):
    board.run(500)
    start = board.screenshot()
    board.fault("i2c-nack")  # the touch chip's reports no longer get through
    board.touch(400, 335)
    board.run(300)
    assert board.screenshot() == start
    board.fault("i2c-nack", on=False)  # the finger still down is seen now
    board.run(300)
    assert board.screenshot() != start


def test_stats_and_trace_lines(board, tarnwick_executable):
    board.trace(["i2c"])
    board.run(400)
    stats = board.stats()
    assert stats["virtual_time"] == 400 and stats["frames"] > 0
    assert ("instructions" in stats) == (tarnwick_executable == "emu")
    assert any("I2C: I2C2 " in line for line in board.log)


@pytest.mark.parametrize("args, changes", [
    ({}, True),
    ({"touch_chip": "none"}, False),
    ({"faults": ["touch-absent"]}, False),
])
def test_board_arguments_reach_the_board(tarnwick_executable, args, changes):
    with tarnwick.Board(tarnwick_executable, **args) as board:
        board.run(500)
        start = board.screenshot()
        board.touch(400, 335)
        board.run(300)
        assert (board.screenshot() != start) == changes
    assert board.status == 0


@pytest.mark.tarnwick(touch_chip="none")
def test_the_tarnwick_marker_gives_the_fixtures_board_its_arguments(board):
    board.run(500)
    start = board.screenshot()
    board.tap(400, 335)
    assert board.screenshot() == start, "a board without a touch chip reacted to the finger"


def test_cpu_only_draws_without_the_blitter(tarnwick_executable):
    # Blending rounds differently on the CPU: the two start-up screens are not the same bytes.
    screens = []
    for cpu_only in (False, True):
        with tarnwick.Board(tarnwick_executable, cpu_only=cpu_only) as board:
            board.run(500)
            screens.append(board.screenshot())
    assert screens[0] != screens[1]


def test_a_board_that_dies_raises_with_its_status(board):
    board.run(10)
    os.kill(board._process.pid, signal.SIGKILL)
    with pytest.raises(tarnwick.BoardError, match="ended with status") as e:
        board.run(10)
    assert e.value.status == -signal.SIGKILL
    with pytest.raises(tarnwick.BoardError, match="has ended"):
        board.run(10)


def test_a_firmware_fault_raises_with_the_fault_and_status_3():
    image = os.environ.get("TW_FAULT_IMAGE")
    if not image or not os.path.exists(image):
        pytest.skip("no fault image (TW_FAULT_IMAGE)")
    board = tarnwick.Board("emu", image=image)
    with pytest.raises(tarnwick.BoardError, match="undefined instruction") as e:
        board.run(400)
    assert e.value.status == 3 == board.close()


@pytest.mark.parametrize("kwargs, named", [
    ({"executable": "qemu"}, "'sim', 'emu'"),
    ({"executable": "sim", "build_dir": "/nonexistent"}, "tarnwick-sim not found in /nonexistent"),
    ({"touch_chip": "ft5336"}, "touch_chip"),
    ({"executable": "sim", "image": "build/target/tarnwick"}, "executable='emu'"),
])
def test_bad_board_arguments_are_refused_before_anything_starts(kwargs, named):
    with pytest.raises(tarnwick.BoardError, match=named):
        tarnwick.Board(**kwargs)
