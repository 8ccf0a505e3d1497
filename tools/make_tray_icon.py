#!/usr/bin/env python3
"""Draws the 512x512 RGBA tray icon: two overlapping speech bubbles on a rounded tile."""
import math
import struct
import sys
import zlib

SIZE = 512


def rounded_rect_coverage(x, y, x0, y0, x1, y1, r):
    """Anti-aliased coverage of pixel centre (x, y) by a rounded rectangle."""
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    d = math.hypot(x - cx, y - cy) - r
    return min(max(0.5 - d, 0.0), 1.0)


def triangle_coverage(x, y, a, b, c):
    def edge(p, q):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
    e = (edge(a, b), edge(b, c), edge(c, a))
    inside = all(v >= 0 for v in e) or all(v <= 0 for v in e)
    return 1.0 if inside else 0.0


def blend(dst, src, alpha):
    return tuple(d * (1 - alpha) + s * alpha for d, s in zip(dst, src))


def pixel(x, y):
    px, py = x + 0.5, y + 0.5
    tile = rounded_rect_coverage(px, py, 16, 16, 496, 496, 112)
    if tile == 0:
        return (0, 0, 0, 0)
    t = (px + py) / (2 * SIZE)
    colour = (30 + 40 * t, 110 - 50 * t, 200 - 20 * t)  # blue to indigo
    # Back bubble, light, upper left, tail down-left.
    back = max(rounded_rect_coverage(px, py, 84, 100, 330, 290, 60),
               triangle_coverage(px, py, (120, 270), (110, 350), (190, 280)))
    colour = blend(colour, (170, 205, 255), back)
    # Front bubble, white, lower right, tail down-right.
    front = max(rounded_rect_coverage(px, py, 196, 210, 436, 396, 60),
                triangle_coverage(px, py, (360, 380), (400, 450), (400, 370)))
    colour = blend(colour, (255, 255, 255), front)
    # Three text lines in the front bubble.
    for i, (lx0, lx1) in enumerate(((236, 396), (236, 372), (236, 340))):
        ly = 258 + i * 42
        line = rounded_rect_coverage(px, py, lx0, ly, lx1, ly + 18, 9) * front
        colour = blend(colour, (60, 90, 190), line)
    return tuple(int(round(c)) for c in colour) + (int(round(255 * tile)),)


def main(path):
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)
        for x in range(SIZE):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tray-icon.png")
