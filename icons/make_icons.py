#!/usr/bin/env python3
"""Draws the application icons (PNG) from the brand mark: a dark rounded tile with a green V.

Run from anywhere: python3 icons/make_icons.py. Uses only the standard library.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TILE = (0x12, 0x18, 0x22)
MARK = (0x19, 0xC0, 0x8A)
RING = (0x0A, 0x8F, 0x62)


def png(width, height, rgba_rows):
    raw = b"".join(b"\x00" + bytes(row) for row in rgba_rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def in_rounded_square(x, y, radius):
    # unit square [0,1]^2 with corner radius `radius`
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2 and 0 <= x <= 1 and 0 <= y <= 1


def near_segment(x, y, a, b, half_width):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy)) <= half_width


def colour_at(x, y):
    if not in_rounded_square(x, y, 0.22):
        return None
    # the V: two strokes meeting low in the middle
    if near_segment(x, y, (0.28, 0.30), (0.50, 0.72), 0.075) or near_segment(x, y, (0.72, 0.30), (0.50, 0.72), 0.075):
        return MARK
    # a thin gauge arc over the V
    r = math.hypot(x - 0.5, y - 0.56)
    if abs(r - 0.36) <= 0.022 and y < 0.42:
        return RING
    return TILE


def draw(size, samples=4):
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size)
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
