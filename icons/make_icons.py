#!/usr/bin/env python3
"""Draws the application icons (PNG) from the page's brand mark: a dark rounded tile with a green pulse.

Run from anywhere: python3 icons/make_icons.py. Uses only the standard library.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TILE = (0x0D, 0x18, 0x28)
EDGE = (0x16, 0x5A, 0x4C)  # the page's rgba(25, 192, 138, 0.35) edge over the tile
MARK = (0x19, 0xC0, 0x8A)
# The page's brand mark (app/index.html), in a 1024 box: tile 64..960 with corner 200, and a
# pulse line 72 wide with round ends.
PULSE = [(196, 600), (322, 600), (392, 380), (512, 620), (632, 380), (702, 600), (828, 600)]


def png(width, height, rgba_rows):
    raw = b"".join(b"\x00" + bytes(row) for row in rgba_rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def in_rounded_square(x, y, lo, hi, radius):
    if not (lo <= x <= hi and lo <= y <= hi):
        return False
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def near_segment(x, y, a, b, half_width):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy)) <= half_width


def colour_at(x, y):
    # x, y in the 1024 box
    if not in_rounded_square(x, y, 57, 967, 207):
        return None
    if any(near_segment(x, y, PULSE[i], PULSE[i + 1], 36) for i in range(len(PULSE) - 1)):
        return MARK
    if not in_rounded_square(x, y, 71, 953, 193):
        return EDGE
    return TILE


def draw(size, samples=4):
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at(1024 * (px + (sx + 0.5) / samples) / size, 1024 * (py + (sy + 0.5) / samples) / size)
                    if c:
                        acc[0] += c[0]
                        acc[1] += c[1]
                        acc[2] += c[2]
                        acc[3] += 1
            n = acc[3]
            if n == 0:
                row += [0, 0, 0, 0]
            else:
                row += [acc[0] // n, acc[1] // n, acc[2] // n, round(255 * n / samples ** 2)]
        rows.append(row)
    return png(size, size, rows)


if __name__ == "__main__":
    for name, size in (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256)):
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(draw(size))
