"""The PNG reader and writer of tarnwick.Image, on images whose every pixel is known."""

import random
import struct
import zlib

import pytest

from tarnwick.image import Image, ImageError

W, H = 29, 17


def pattern():
    # Random bytes: each filter type has real work to do, Paeth's ties included.
    rng = random.Random(7)
    return bytes(rng.randrange(256) for _ in range(W * H * 3))


def paeth(a, b, c):
    # The PNG format's predictor, written out here so that the reader is checked against it.
    p = a + b - c
    distances = [abs(p - a), abs(p - b), abs(p - c)]
    return (a, b, c)[distances.index(min(distances))]


def filtered_png(rgb, width, height, kinds):
    """A PNG whose rows use the given filter types, filtered here by the book."""
    stride = width * 3
    raw = bytearray()
    prev = bytes(stride)
    for y in range(height):
        line = rgb[y * stride:(y + 1) * stride]
        kind = kinds[y % len(kinds)]
        out = bytearray()
        for i, v in enumerate(line):
            a = line[i - 3] if i >= 3 else 0
            b = prev[i]
            c = prev[i - 3] if i >= 3 else 0
            predictor = [0, a, b, (a + b) >> 1, paeth(a, b, c)][kind]
            out.append((v - predictor) & 0xFF)
        raw += bytes([kind]) + out
        prev = line

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw))) +
            chunk(b"IEND", b""))


@pytest.mark.parametrize("kinds", [[0], [1], [2], [3], [4], [0, 1, 2, 3, 4], [4, 3, 2, 1]],
                         ids=["none", "sub", "up", "average", "paeth", "mixed", "mixed-reversed"])
def test_every_filter_type_gives_back_the_pixels(kinds):
    rgb = pattern()
    image = Image.from_png(filtered_png(rgb, W, H, kinds))
    assert (image.width, image.height, image.rgb) == (W, H, rgb)


def test_written_png_reads_back_and_pixels_are_rgb_tuples(tmp_path):
    image = Image(W, H, pattern())
    path = tmp_path / "p.png"
    image.save(path)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["p.png"]
    again = Image.load(path)
    assert again == image
    i = (2 * W + 3) * 3
    assert again.pixel(3, 2) == tuple(pattern()[i:i + 3])
    with pytest.raises(IndexError):
        again.pixel(W, 0)


@pytest.mark.parametrize("damage, named", [
    (lambda png: b"GIF89a" + png[6:], "not a PNG"),
    (lambda png: png[:40], "truncated"),
    (lambda png: png[:30] + bytes([png[30] ^ 1]) + png[31:], "CRC"),
], ids=["signature", "truncated", "crc"])
def test_damaged_files_are_refused(damage, named):
    with pytest.raises(ImageError, match=named):
        Image.from_png(damage(Image(W, H, pattern()).png()))


def test_to_numpy_has_rows_columns_and_channels():
    numpy = pytest.importorskip("numpy")
    array = Image(W, H, pattern()).to_numpy()
    assert array.shape == (H, W, 3) and array.dtype == numpy.uint8
    assert tuple(array[2, 3]) == Image(W, H, pattern()).pixel(3, 2)
