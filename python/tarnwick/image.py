"""Panel images: what a screenshot of the board returns.

The board sends PNG files (8-bit RGB, as it writes them); this module reads them with the standard
library alone (zlib), every filter type included, and writes them back."""

import os
import struct
import zlib

_SIGNATURE = b"\x89PNG\r\n\x1a\n"


class ImageError(ValueError):
    """A PNG this module cannot read."""


def _chunks(data):
    if not data.startswith(_SIGNATURE):
        raise ImageError("not a PNG file")
    pos = len(_SIGNATURE)
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length or pos + 12 + length > len(data):
            raise ImageError("truncated PNG chunk")
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise ImageError("PNG chunk %r with a bad CRC" % kind)
        yield kind, body
        pos += 12 + length
        if kind == b"IEND":
            return
    raise ImageError("truncated PNG: it ends before its IEND chunk")


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def _unfilter(raw, width, height, bpp):
    stride = width * bpp
    out = bytearray(stride * height)
    prev = bytearray(stride)
    pos = 0
    for y in range(height):
        kind = raw[pos]
        line = bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        if len(line) != stride:
            raise ImageError("PNG image data too short")
        if kind == 1:
            for i in range(bpp, stride):
                line[i] = (line[i] + line[i - bpp]) & 0xFF
        elif kind == 2:
            line = bytearray((a + b) & 0xFF for a, b in zip(line, prev))
        elif kind == 3:
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                up_left = prev[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + _paeth(left, prev[i], up_left)) & 0xFF
        elif kind != 0:
            raise ImageError("unknown PNG filter type %d" % kind)
        out[y * stride:(y + 1) * stride] = line
        prev = line
    return bytes(out)


class Image:
    """An RGB image: width x height pixels of 3 bytes (red, green, blue), rows from the top."""

    def __init__(self, width, height, rgb, png=None):
        if len(rgb) != width * height * 3:
            raise ImageError("%d bytes are not %d x %d RGB pixels" % (len(rgb), width, height))
        self.width = width
        self.height = height
        self.rgb = bytes(rgb)
        self._png = png

    @classmethod
    def from_png(cls, data):
        header = None
        compressed = []
        for kind, body in _chunks(data):
            if kind == b"IHDR":
                header = struct.unpack(">IIBBBBB", body)
            elif kind == b"IDAT":
                compressed.append(body)
        if header is None:
            raise ImageError("PNG without IHDR")
        width, height, depth, colour, _, _, interlace = header
        if depth != 8 or colour not in (2, 6) or interlace != 0:
            raise ImageError("only 8-bit RGB or RGBA PNGs without interlacing are read")
        bpp = 3 if colour == 2 else 4
        raw = zlib.decompress(b"".join(compressed))
        if all(raw[y * (width * bpp + 1)] == 0 for y in range(height)) and bpp == 3:
            # Unfiltered rows (as the board sends them): the pixels are the rows without their
            # filter bytes.
            stride = width * 3
            pixels = b"".join(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)] for y in range(height))
        else:
            pixels = _unfilter(raw, width, height, bpp)
        if bpp == 4:
            pixels = bytes(b for i, b in enumerate(pixels) if i % 4 != 3)
        if len(pixels) != width * height * 3:
            raise ImageError("PNG image data too short")
        return cls(width, height, pixels, png=data)

    @classmethod
    def load(cls, path):
        with open(path, "rb") as f:
            return cls.from_png(f.read())

    def pixel(self, x, y):
        """The pixel at (x, y) as an (r, g, b) tuple."""
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError("pixel (%d, %d) outside %d x %d" % (x, y, self.width, self.height))
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def png(self):
        """The image as the bytes of a PNG file."""
        if self._png is None:
            stride = self.width * 3
            raw = b"".join(b"\0" + self.rgb[y * stride:(y + 1) * stride] for y in range(self.height))

            def chunk(kind, body):
                return (struct.pack(">I", len(body)) + kind + body +
                        struct.pack(">I", zlib.crc32(kind + body)))

            header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
            self._png = (_SIGNATURE + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 6)) +
                         chunk(b"IEND", b""))
        return self._png

    def save(self, path):
        """Writes the image as a PNG file; path never holds half a file (written beside, renamed)."""
        path = os.fspath(path)
        part = path + ".part"
        try:
            with open(part, "wb") as f:
                f.write(self.png())
            os.replace(part, path)
        except BaseException:
            if os.path.exists(part):
                os.unlink(part)
            raise

    def to_numpy(self):
        """The pixels as a numpy array of shape (height, width, 3), dtype uint8 (needs numpy)."""
        try:
            import numpy
        except ImportError as e:
            raise ImportError("Image.to_numpy() needs numpy (apt-get install python3-numpy)") from e
        return numpy.frombuffer(self.rgb, dtype=numpy.uint8).reshape(self.height, self.width, 3).copy()

    def __eq__(self, other):
        return (isinstance(other, Image) and (self.width, self.height, self.rgb) ==
                (other.width, other.height, other.rgb))

    def __repr__(self):
        return "<tarnwick.Image %d x %d>" % (self.width, self.height)
