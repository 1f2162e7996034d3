"""Run by test_plugin.py under pytest-xdist: four tests, each with its board open, meet at a
barrier that opens only when all four have arrived, so they pass only when four boards run at the
same time (on four workers)."""

import json
import os
import socket

import pytest

BARRIER_TIMEOUT_S = 120


@pytest.mark.parametrize("n", range(4))
def test_four_boards_at_once(board, n):
    board.run(100 + n)
    with socket.socket(socket.AF_UNIX) as s:
        s.settimeout(BARRIER_TIMEOUT_S)
        s.connect(os.environ["TW_BARRIER"])
        s.sendall(b"%d\n" % board._process.pid)
        pids = json.loads(s.makefile().readline())
    # Every board is still running now that all four have met.
    assert len(set(pids)) == 4
    for pid in pids:
        os.kill(pid, 0)
    assert board.run(50) == 150 + n
