"""The panel as its user sees it, written against the tarnwick package: run it with

    pytest -p tarnwick.pytest_plugin python/examples            # on tarnwick-sim and tarnwick-emu
    pytest -p tarnwick.pytest_plugin -n auto python/examples    # spread over the machine's cores

Each test gets a fresh board at virtual time 0; virtual time moves only in board.run()."""

BUTTON = (308, 306, 170, 60)  # x, y, width, height of the "HelloWorld!" button
SLIDER_Y = 410  # the slider's track
KNOB_ROW = 390  # a row through the knob, above the track
KNOB_LEFT, KNOB_RIGHT = 102, 723  # centre of the knob at the two ends
START_MS = 500  # the start-up screen is complete by then


def inside(rect, x, y):
    rx, ry, w, h = rect
    return rx <= x < rx + w and ry <= y < ry + h


def changed_pixels(a, b):
    return [(x, y) for y in range(a.height) for x in range(a.width) if a.pixel(x, y) != b.pixel(x, y)]


def knob_centre(image):
    """The horizontal centre of the slider's blue knob, or None."""
    xs = [x for x in range(73, 745) if (lambda r, g, b: b > 120 and b > r + 60 and g > 60)(*image.pixel(x, KNOB_ROW))]
    return sum(xs) // len(xs) if xs else None


def test_a_tap_presses_the_button_and_lifting_the_finger_releases_it(board):
    board.run(START_MS)
    start = board.screenshot()
    board.touch(400, 335)
    board.run(300)
    pressed = board.screenshot()
    changed = changed_pixels(start, pressed)
    assert changed, "the button did not change while touched"
    assert all(inside(BUTTON, x, y) for x, y in changed), "something outside the button changed"
    # The button darkens under the finger; its white label stays on top.
    assert sum(pressed.pixel(320, 340)) < sum(start.pixel(320, 340))
    assert pressed.pixel(365, 332) == start.pixel(365, 332) == (255, 255, 255)
    board.release()
    board.run(400)
    assert board.screenshot() == start


def test_the_push_button_presses_the_same_button(board):
    board.run(START_MS)
    start = board.screenshot()
    board.tap(400, 335)
    tapped_at = board.time_ms
    board.touch(400, 335)
    board.run(300)
    by_touch = board.screenshot()
    board.release()
    board.run(400)
    assert board.time_ms > tapped_at
    board.button(True)
    board.run(400)
    assert board.screenshot() == by_touch
    board.button(False)
    board.run(400)
    assert board.screenshot() == start


def test_dragging_the_slider_moves_its_knob_and_it_stops_at_the_ends(board):
    board.run(START_MS)
    assert abs(knob_centre(board.screenshot()) - KNOB_LEFT) <= 2
    board.drag([(102, SLIDER_Y), (420, SLIDER_Y)], step_ms=300)
    board.run(300)
    middle = board.screenshot()
    assert abs(knob_centre(middle) - 420) <= 3
    # The track is filled left of the knob, not right of it.
    assert min(middle.pixel(300, SLIDER_Y)) > 200
    assert min(middle.pixel(600, SLIDER_Y)) <= 200
    board.drag([(420, SLIDER_Y), (799, SLIDER_Y)], step_ms=300)
    board.run(300)
    assert abs(knob_centre(board.screenshot()) - KNOB_RIGHT) <= 2


def test_the_screen_is_ready_soon_after_reset(board):
    # Waiting on what the panel shows, in virtual time: the knob appears during start-up.
    ready_at = board.wait_until(lambda: knob_centre(board.screenshot()) is not None, timeout_ms=2000, step_ms=50)
    assert 0 < ready_at <= 2000
