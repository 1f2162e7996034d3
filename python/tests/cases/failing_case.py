"""Run by test_plugin.py in a pytest of its own: one test that fails with its board, one that passes."""


def test_fails_after_a_tap(board):
    board.tap(400, 335)
    assert board.time_ms == 0, "fails on purpose"


def test_passes(board):
    assert board.run(10) == 10
