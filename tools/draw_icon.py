#!/usr/bin/env python3
"""Draws the program's icon: a pink five-petal cherry blossom on a transparent
background, antialiased, at each size that Windows shows an icon in.

    tools/draw_icon.py [outdir]     (default: resources/)

Writes permina.png (64x64) and permina.ico, which holds the blossom at 16, 20,
24, 32, 40, 48, 64 and 256 pixels, each drawn for its size rather than scaled
from another: lines keep at least a pixel's width, and below 32 pixels the
stamens, which would blur into a smudge, give way to a plain centre. The
small sizes are 32-bit bitmaps, 64 is permina.png itself and 256 a PNG (as
Windows wants it). Uses the Python standard library only; the output is
committed, so building needs no Python.
"""

import math
import os
import struct
import sys
import zlib

ICON_SIZES = [16, 20, 24, 32, 40, 48, 64, 256]
PNG_SIZES = {64, 256}

# The shape is defined on a 64x64 grid ("units") and drawn at each size
# through a scale; the sizes below stay in units.
SIZE = 64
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


class Style:
    """What changes with the size drawn: line widths (kept at a visible part
    of an output pixel), the stamens, the antialiasing samples."""

    def __init__(self, size):
        scale = size / SIZE  # output pixels per unit
        self.size = size
        self.scale = scale
        # 16 samples a pixel at 64; more where pixels are few, fewer where many.
        self.samples = 4 if size == 64 else 6 if size < 64 else 2
        self.outline = max(1.1 / scale, min(OUTLINE, 2.4 / scale))
        self.stamens = size >= 32
        self.stamen_count = 10 if size >= 48 else 5
        self.stamen_width = max(STAMEN_WIDTH, 0.7 / scale)
        self.anther_radius = max(ANTHER_RADIUS, 0.8 / scale)
        self.centre_radius = CENTRE_RADIUS if self.stamens else 7.0
        self.heart_radius = 0.0 if self.stamens else 2.6  # a yellow heart in the plain centre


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


def sample(x, y, style):
    """The colour at a point (in units), or None where the background shows."""
    dx, dy = x - CENTRE[0], y - CENTRE[1]
    r = math.hypot(dx, dy)
    if style.stamens:
        for k, a in enumerate(STAMEN_ANGLES):
            if style.stamen_count < 10 and k % 2:
                continue
            length = STAMEN_LENGTH if k % 2 == 0 else STAMEN_LENGTH - 2.5
            ex, ey = CENTRE[0] + length * math.cos(a), CENTRE[1] + length * math.sin(a)
            if (x - ex) ** 2 + (y - ey) ** 2 <= style.anther_radius ** 2:
                return ANTHER_COLOUR
            if near_segment(x, y, CENTRE[0], CENTRE[1], ex, ey, style.stamen_width):
                return STAMEN_COLOUR
    if r <= style.heart_radius:
        return ANTHER_COLOUR
    if r <= style.centre_radius:
        return mix(CENTRE_COLOUR, PETAL_INNER, (r / style.centre_radius) ** 2 * 0.5)
    if not in_flower(x, y):
        return None
    d = style.outline
    for ox, oy in ((d, 0), (-d, 0), (0, d), (0, -d), (d * .7, d * .7), (-d * .7, d * .7),
                   (d * .7, -d * .7), (-d * .7, -d * .7)):
        if not in_flower(x + ox, y + oy):
            return PETAL_EDGE
    return mix(PETAL_INNER, PETAL_OUTER, min(1.0, (r - CENTRE_RADIUS) / 14))


def draw(size):
    """Rows of RGBA pixels; colours averaged over the covered samples."""
    style = Style(size)
    n = style.samples
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            total = [0.0, 0.0, 0.0]
            covered = 0
            for sy in range(n):
                for sx in range(n):
                    c = sample((px + (sx + 0.5) / n) / style.scale, (py + (sy + 0.5) / n) / style.scale, style)
                    if c is not None:
                        covered += 1
                        for i in range(3):
                            total[i] += c[i]
            if covered == 0:
                row += bytes(4)
            else:
                row += bytes(round(t / covered) for t in total)
                row.append(round(255 * covered / n ** 2))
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


def bitmap(rows):
    """A 32-bit icon bitmap: BITMAPINFOHEADER (its height counts the colour
    and the mask rows), BGRA rows bottom up, then the 1-bit AND mask, set
    where the pixel is fully transparent, each row padded to 32 bits."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    mask = bytearray()
    stride = (size + 31) // 32 * 4
    for row in reversed(rows):
        bits = bytearray(stride)
        for x in range(size):
            r, g, b, a = row[4 * x:4 * x + 4]
            colour += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(colour) + bytes(mask)


def ico(images):
    """ICONDIR, one ICONDIRENTRY a size, then the images (size, bytes) in turn.
    A PNG image is allowed since Windows Vista."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return directory + entries + b"".join(data for _, data in images)


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "resources")
    images = []
    for size in ICON_SIZES:
        rows = draw(size)
        images.append((size, png(rows) if size in PNG_SIZES else bitmap(rows)))
    with open(os.path.join(outdir, "permina.png"), "wb") as f:
        f.write(dict(images)[SIZE])
    with open(os.path.join(outdir, "permina.ico"), "wb") as f:
        f.write(ico(images))


if __name__ == "__main__":
    main()
