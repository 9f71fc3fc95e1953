#!/usr/bin/env python3
"""Draws the program's icon: a pink five-petal cherry blossom on a transparent
background, 64x64, antialiased.

    tools/draw_icon.py [outdir]     (default: resources/)

Writes permina.png and permina.ico (an icon file holding that PNG). Uses the
Python standard library only; the output is committed, so building needs no
Python.
"""

import math
import os
import struct
import sys
import zlib

SIZE = 64
SAMPLES = 4  # per axis and pixel: 16 samples a pixel for the antialiasing
CENTRE = (SIZE / 2, SIZE / 2 + 0.5)  # a little low: the top petal points up

# Petal shape in petal coordinates: u along the petal's axis from the flower's
# centre, v across it. An egg-shaped ellipse, wider towards its tip, with the
# cherry petal's V notch cut into the tip.
PETAL_MIDDLE = 17.5  # u of the ellipse's centre
PETAL_HALF_LENGTH = 13.2
PETAL_HALF_WIDTH = 8.2
PETAL_FLARE = 0.4  # how much wider the outer end is
NOTCH_DEPTH = 6.5
NOTCH_HALF_WIDTH = 4.8
OUTLINE = 1.6  # pixels of darker edge along the outline

CENTRE_RADIUS = 5.0
STAMEN_LENGTH = 10.5
STAMEN_WIDTH = 0.75
ANTHER_RADIUS = 1.35

PETAL_EDGE = (206, 66, 118)
PETAL_OUTER = (255, 186, 208)
PETAL_INNER = (242, 124, 168)
CENTRE_COLOUR = (196, 38, 96)
STAMEN_COLOUR = (200, 44, 100)
ANTHER_COLOUR = (250, 206, 84)

PETAL_ANGLES = [math.radians(-90 + 72 * k) for k in range(5)]
STAMEN_ANGLES = [math.radians(-90 + 36 * k) for k in range(10)]


def in_petal(u, v):
    if u <= 0:
        return False
    du = (u - PETAL_MIDDLE) / PETAL_HALF_LENGTH
    half_width = PETAL_HALF_WIDTH * (1 + PETAL_FLARE * du)
    if du * du + (v / half_width) ** 2 > 1:
        return False
    tip = PETAL_MIDDLE + PETAL_HALF_LENGTH
    # The notch: a V with its point NOTCH_DEPTH below the tip.
    return u < tip - NOTCH_DEPTH + abs(v) * NOTCH_DEPTH / NOTCH_HALF_WIDTH


def in_flower(x, y):
    dx, dy = x - CENTRE[0], y - CENTRE[1]
    for a in PETAL_ANGLES:
        u = dx * math.cos(a) + dy * math.sin(a)
        v = -dx * math.sin(a) + dy * math.cos(a)
        if in_petal(u, v):
            return True
    return False


def near_segment(px, py, ax, ay, bx, by, width):
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy)))
    cx, cy = ax + t * vx, ay + t * vy
    return (px - cx) ** 2 + (py - cy) ** 2 <= (width / 2) ** 2


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def sample(x, y):
    """The colour at a point, or None where the background shows."""
    dx, dy = x - CENTRE[0], y - CENTRE[1]
    r = math.hypot(dx, dy)
    for k, a in enumerate(STAMEN_ANGLES):
        length = STAMEN_LENGTH if k % 2 == 0 else STAMEN_LENGTH - 2.5
        ex, ey = CENTRE[0] + length * math.cos(a), CENTRE[1] + length * math.sin(a)
        if (x - ex) ** 2 + (y - ey) ** 2 <= ANTHER_RADIUS ** 2:
            return ANTHER_COLOUR
        if near_segment(x, y, CENTRE[0], CENTRE[1], ex, ey, STAMEN_WIDTH):
            return STAMEN_COLOUR
    if r <= CENTRE_RADIUS:
        return mix(CENTRE_COLOUR, PETAL_INNER, (r / CENTRE_RADIUS) ** 2 * 0.5)
    if not in_flower(x, y):
        return None
    d = OUTLINE
    for ox, oy in ((d, 0), (-d, 0), (0, d), (0, -d), (d * .7, d * .7), (-d * .7, d * .7),
                   (d * .7, -d * .7), (-d * .7, -d * .7)):
        if not in_flower(x + ox, y + oy):
            return PETAL_EDGE
    return mix(PETAL_INNER, PETAL_OUTER, min(1.0, (r - CENTRE_RADIUS) / 14))


def draw():
    """Rows of RGBA pixels; colours averaged over the covered samples."""
    rows = []
    for py in range(SIZE):
        row = bytearray()
        for px in range(SIZE):
            total = [0.0, 0.0, 0.0]
            covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = sample(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                    if c is not None:
                        covered += 1
                        for i in range(3):
                            total[i] += c[i]
            if covered == 0:
                row += bytes(4)
            else:
                row += bytes(round(t / covered) for t in total)
                row.append(round(255 * covered / SAMPLES ** 2))
        rows.append(bytes(row))
    return rows


def png(rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    width, height = len(rows[0]) // 4, len(rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    raw = b"".join(b"\x00" + row for row in rows)  # filter type 0 on every row
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(png_bytes):
    # ICONDIR, one ICONDIRENTRY, then the PNG itself (allowed since Windows Vista).
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE % 256, SIZE % 256, 0, 0, 1, 32, len(png_bytes), 6 + 16)
    return directory + entry + png_bytes


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "resources")
    picture = png(draw())
    with open(os.path.join(outdir, "permina.png"), "wb") as f:
        f.write(picture)
    with open(os.path.join(outdir, "permina.ico"), "wb") as f:
        f.write(ico(picture))


if __name__ == "__main__":
    main()
