#!/usr/bin/env python3
"""Draws brisklet's application icons: a dark rounded square with a bright marking stroke
and a spark. Writes icons/32x32.png, 128x128.png, 128x128@2x.png and icons/32x32.rgba
(the raw 32x32 RGBA default window icon). Only the standard library is used."""
import math
import struct
import sys
import zlib
from pathlib import Path


def pixel(size, x, y):
    s = size
    u, v = (x + 0.5) / s, (y + 0.5) / s
    # rounded square with anti-aliased edge
    r = 0.22
    dx = max(abs(u - 0.5) - (0.5 - r), 0)
    dy = max(abs(v - 0.5) - (0.5 - r), 0)
    d = math.hypot(dx, dy) - r
    cover = min(max(0.5 - d * s, 0), 1)
    if cover <= 0:
        return (0, 0, 0, 0)
    base = (22, 22, 26)
    # a curved stroke (the marking) from lower left to upper right
    t = min(max((u - 0.2) / 0.6, 0), 1)
    cx, cy = 0.2 + 0.6 * t, 0.72 - 0.44 * t - 0.12 * math.sin(math.pi * t)
    stroke = math.hypot(u - cx, v - cy)
    w = 0.075
    ink = min(max((w - stroke) * s + 0.5, 0), 1) if 0.17 < u < 0.83 else 0
    # spark at the stroke's end
    sx, sy = u - 0.78, v - 0.24
    spark = max(0, 1 - (abs(sx) ** 0.5 + abs(sy) ** 0.5) / 0.42)
    col = list(base)
    for i, c in enumerate((255, 196, 64)):
        col[i] = col[i] * (1 - ink) + c * ink
    for i, c in enumerate((255, 255, 255)):
        col[i] = col[i] * (1 - min(spark * 3, 1)) + c * min(spark * 3, 1)
    return (int(col[0]), int(col[1]), int(col[2]), int(255 * cover))


def rgba(size):
    out = bytearray()
    for y in range(size):
        for x in range(size):
            out += bytes(pixel(size, x, y))
    return bytes(out)


def png(size, raw):
    rows = b"".join(b"\x00" + raw[y * size * 4:(y + 1) * size * 4] for y in range(size))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "icons")
    out.mkdir(parents=True, exist_ok=True)
    for name, size in (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256)):
        (out / name).write_bytes(png(size, rgba(size)))
    (out / "32x32.rgba").write_bytes(rgba(32))


if __name__ == "__main__":
    main()
