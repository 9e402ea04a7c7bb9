#!/usr/bin/env python3
"""Draws brisklet's application icons: a dark rounded square with a bright marking stroke
and a spark. Writes into icons/ the PNGs at every size the desktop's icon theme uses
(16x16.png, 24x24.png, 32x32.png, 48x48.png, 64x64.png, 128x128.png and 128x128@2x.png,
which is 256 px), the same drawing as a scalable icon (icon.svg), and 32x32.rgba (the raw
32x32 RGBA default window icon). Only the standard library is used."""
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


def svg():
    """The drawing of pixel() as vectors, in a 256-unit square."""
    s = 256
    # The marking stroke: the same curve, with round ends, cut at the same left and right edges;
    # a little narrower than the raster's band, which is measured upright, not across the curve.
    points = []
    for i in range(65):
        t = i / 64
        points.append((s * (0.2 + 0.6 * t), s * (0.72 - 0.44 * t - 0.12 * math.sin(math.pi * t))))
    stroke = "M" + " L".join(f"{x:.2f} {y:.2f}" for x, y in points)
    # The spark: the star where pixel() turns it half white, |x|^0.5 + |y|^0.5 = 0.35.
    c2 = 0.35 ** 2
    star = []
    for i in range(96):
        a = 2 * math.pi * i / 96
        ca, sa = math.cos(a), math.sin(a)
        star.append((s * (0.78 + c2 * math.copysign(ca ** 4, ca)), s * (0.24 + c2 * math.copysign(sa ** 4, sa))))
    spark = "M" + " L".join(f"{x:.2f} {y:.2f}" for x, y in star) + " Z"
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="{s}" height="{s}" viewBox="0 0 {s} {s}">
  <title>brisklet</title>
  <defs>
    <clipPath id="inside">
      <rect x="{s * 0.17:.2f}" y="0" width="{s * 0.66:.2f}" height="{s}"/>
    </clipPath>
  </defs>
  <rect x="0" y="0" width="{s}" height="{s}" rx="{s * 0.22:.2f}" ry="{s * 0.22:.2f}" fill="#16161a"/>
  <path d="{stroke}" fill="none" stroke="#ffc440" stroke-width="{s * 0.125:.2f}" stroke-linecap="round" stroke-linejoin="round" clip-path="url(#inside)"/>
  <path d="{spark}" fill="#ffffff"/>
</svg>
"""


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "icons")
    out.mkdir(parents=True, exist_ok=True)
    for size in (16, 24, 32, 48, 64, 128):
        (out / f"{size}x{size}.png").write_bytes(png(size, rgba(size)))
    (out / "128x128@2x.png").write_bytes(png(256, rgba(256)))
    (out / "icon.svg").write_text(svg())
    (out / "32x32.rgba").write_bytes(rgba(32))


if __name__ == "__main__":
    main()
