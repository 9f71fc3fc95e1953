#!/usr/bin/env python3
"""The program's icon file: the eight sizes that Windows shows an icon in,
each an image of its own size (32-bit bitmaps, PNG at 64 and 256), the 64
pixel one the very bytes of permina.png; and both files as the drawing
script makes them now.

    icon_test.py SOURCE_DIR
"""
import os
import struct
import subprocess
import sys
import tempfile

SIZES = [16, 20, 24, 32, 40, 48, 64, 256]
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def images(ico):
    reserved, kind, count = struct.unpack("<HHH", ico[:6])
    assert (reserved, kind) == (0, 1), "no icon file"
    for i in range(count):
        width, height, colours, _, planes, bits, size, offset = struct.unpack(
            "<BBBBHHII", ico[6 + 16 * i:22 + 16 * i])
        yield width or 256, height or 256, bits, ico[offset:offset + size], offset, size


def picture_size(data):
    """Width, height and bits per pixel that the image itself says."""
    if data.startswith(PNG_SIGNATURE):
        width, height, depth, colour_type = struct.unpack(">IIBB", data[16:26])
        return width, height, depth * 4 if colour_type == 6 else None
    header, width, height, planes, bits = struct.unpack("<IiiHH", data[:16])
    assert header == 40, f"bitmap header of {header} bytes"
    # The height counts the colour rows and the mask rows.
    row_mask = (width + 31) // 32 * 4
    assert len(data) == 40 + width * height // 2 * 4 + row_mask * height // 2, "bitmap size"
    return width, height // 2, bits


def main():
    source = sys.argv[1]
    with open(os.path.join(source, "resources", "permina.ico"), "rb") as f:
        ico = f.read()
    with open(os.path.join(source, "resources", "permina.png"), "rb") as f:
        png = f.read()
    failures = []
    found = list(images(ico))
    if [w for w, *_ in found] != SIZES:
        failures.append(f"sizes {[w for w, *_ in found]}, want {SIZES}")
    end = 6 + 16 * len(found)
    for width, height, bits, data, offset, size in found:
        if offset < end or offset + size > len(ico):
            failures.append(f"{width}: image at {offset}+{size} overlaps or runs past the file")
        end = offset + size
        if (width, height, bits) != (width, width, 32):
            failures.append(f"{width}: directory says {width}x{height}, {bits} bits")
        if picture_size(data) != (width, width, 32):
            failures.append(f"{width}: the image is {picture_size(data)}")
        if data.startswith(PNG_SIGNATURE) != (width in (64, 256)):
            failures.append(f"{width}: PNG where a bitmap belongs, or the other way round")
        if width == 64 and data != png:
            failures.append("64: not the bytes of permina.png")
    # The committed files are what the script draws.
    with tempfile.TemporaryDirectory() as out:
        subprocess.run([sys.executable, os.path.join(source, "tools", "draw_icon.py"), out], check=True)
        for name in ("permina.ico", "permina.png"):
            with open(os.path.join(out, name), "rb") as f, open(os.path.join(source, "resources", name), "rb") as g:
                if f.read() != g.read():
                    failures.append(f"resources/{name} differs from what tools/draw_icon.py draws")
    for f in failures:
        print("FAIL", f)
    if not failures:
        print(f"ok   permina.ico: {', '.join(map(str, SIZES))} px; 64 px is permina.png")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
