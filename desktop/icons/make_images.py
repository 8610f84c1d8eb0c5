#!/usr/bin/env python3
"""Draws the application's icons and the two resource pictures.

Writes desktop/icons/{32x32.png,128x128.png,128x128@2x.png,icon.icns,icon.ico} and
resources/{default_icon.png,dff_icon.png}. Run from anywhere; the output is the same on every
run. The mark is the one of the default window icon in desktop/context/src/default_icon.cpp.
"""

import os
import struct
import zlib

BLUE = (0x1F, 0x6F, 0xA8)
WHITE = (255, 255, 255)
GREY = (0x8A, 0x93, 0x9B)
SAMPLES = 4


def in_rounded_square(x, y, lo=0.03, hi=0.97, r=0.2):
    if x < lo or x > hi or y < lo or y > hi:
        return False
    dx = max(lo + r - x, 0, x - (hi - r))
    dy = max(lo + r - y, 0, y - (hi - r))
    return dx * dx + dy * dy <= r * r


def distance2_to_segment(px, py, ax, ay, bx, by):
    vx, vy = bx - ax, by - ay
    t = ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy)
    t = min(max(t, 0.0), 1.0)
    dx, dy = px - (ax + t * vx), py - (ay + t * vy)
    return dx * dx + dy * dy


def in_v(x, y, half_width=0.075):
    h2 = half_width * half_width
    return (
        distance2_to_segment(x, y, 0.28, 0.28, 0.5, 0.74) <= h2
        or distance2_to_segment(x, y, 0.72, 0.28, 0.5, 0.74) <= h2
    )


def app_mark(x, y):
    """The colour at (x, y) in the unit square, or None where the picture is transparent."""
    if not in_rounded_square(x, y):
        return None
    return WHITE if in_v(x, y) else BLUE


def dff_mark(x, y):
    """A form page with a folded corner and three blue field bars."""
    left, right, top, bottom, fold = 0.18, 0.82, 0.08, 0.92, 0.2
    if x < left or x > right or y < top or y > bottom:
        return None
    if x > right - fold and y < top + fold:  # the folded corner
        if (x - (right - fold)) > (y - top):
            return None
        return GREY
    if (
        x < left + 0.035
        or x > right - 0.035
        or y > bottom - 0.035
        or (y < top + 0.035 and x < right - fold)
    ):
        return GREY  # the page's edge
    for bar_top in (0.42, 0.58, 0.74):
        if bar_top <= y <= bar_top + 0.08 and left + 0.1 <= x <= right - 0.1:
            return BLUE
    return WHITE


def render(shape, size):
    rows = []
    n = SAMPLES * SAMPLES
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0, 0, 0]
            covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    colour = shape(
                        (px + (sx + 0.5) / SAMPLES) / size, (py + (sy + 0.5) / SAMPLES) / size
                    )
                    if colour is not None:
                        covered += 1
                        for c in range(3):
                            acc[c] += colour[c]
            if covered:
                row += bytes(acc[c] // covered for c in range(3))
            else:
                row += b"\0\0\0"
            row.append(255 * covered // n)
        rows.append(bytes(row))
    return rows


def png(rows):
    size = len(rows)

    def chunk(kind, data):
        return (
            struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
        )

    raw = b"".join(b"\0" + r for r in rows)  # filter type 0 on every row
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


def ico(pngs):
    """An ICO file whose images are PNG streams (sizes up to 256)."""
    header = struct.pack("<HHH", 0, 1, len(pngs))
    offset = 6 + 16 * len(pngs)
    entries, data = b"", b""
    for size, blob in pngs:
        entries += struct.pack(
            "<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob), offset + len(data)
        )
        data += blob
    return header + entries + data


def icns(pngs):
    """An ICNS file with PNG elements: ic07 (128), ic13 (128@2x), ic11 (16@2x = 32)."""
    types = {32: b"ic11", 128: b"ic07", 256: b"ic13"}
    body = b"".join(types[size] + struct.pack(">I", 8 + len(blob)) + blob for size, blob in pngs)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    resources = os.path.join(here, "..", "..", "resources")
    os.makedirs(resources, exist_ok=True)
    mark = {size: png(render(app_mark, size)) for size in (32, 128, 256)}
    outputs = {
        os.path.join(here, "32x32.png"): mark[32],
        os.path.join(here, "128x128.png"): mark[128],
        os.path.join(here, "128x128@2x.png"): mark[256],
        os.path.join(here, "icon.ico"): ico([(32, mark[32]), (128, mark[128]), (256, mark[256])]),
        os.path.join(here, "icon.icns"): icns([(32, mark[32]), (128, mark[128]), (256, mark[256])]),
        os.path.join(resources, "default_icon.png"): png(render(app_mark, 64)),
        os.path.join(resources, "dff_icon.png"): png(render(dff_mark, 64)),
    }
    for path, blob in outputs.items():
        with open(path, "wb") as f:
            f.write(blob)
        print(f"{os.path.relpath(path)}: {len(blob)} bytes")


if __name__ == "__main__":
    main()
