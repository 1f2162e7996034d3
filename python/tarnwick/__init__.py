"""Drive a virtual tarnwick board (tarnwick-sim or tarnwick-emu) from Python.

    import tarnwick

    with tarnwick.Board("sim") as board:
        board.run(500)
        board.tap(400, 335)
        assert board.screenshot().pixel(400, 335) != (255, 255, 255)

Standard library only; numpy is used by Image.to_numpy() when it is installed."""

from .board import EXECUTABLES, Board, BoardError, WaitTimeout, find_executable
from .image import Image, ImageError

__all__ = ["Board", "BoardError", "EXECUTABLES", "Image", "ImageError", "WaitTimeout", "find_executable"]
__version__ = "0.1.0"
