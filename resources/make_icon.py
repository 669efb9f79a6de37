#!/usr/bin/env python3
"""Draws quarn.ico: a white loudspeaker with two sound waves on a blue rounded square.

Six images: 48, 32 and 16 pixels, each with 8 bits per pixel (a palette of the picture's own
blues and their blends with white) and with 32 bits per pixel (alpha). Edges are smoothed by
sampling every pixel on a grid. Standard library only.

    python3 resources/make_icon.py [OUTPUT]    (default: quarn.ico beside this script)
"""

import math
import os
import struct
import sys

SIZES = (48, 32, 16)
GRID = 8  # samples per pixel side

TOP = (0x3A, 0x8D, 0xF0)  # the background's colour at the top ...
BOTTOM = (0x12, 0x4A, 0xA8)  # ... and at the bottom
WHITE = (0xFF, 0xFF, 0xFF)


def in_rounded_square(x, y):
    margin, radius = 0.04, 0.2
    lo, hi = margin + radius, 1 - margin - radius
    dx = max(lo - x, 0, x - hi)
    dy = max(lo - y, 0, y - hi)
    if x < margin or x > 1 - margin or y < margin or y > 1 - margin:
        return False
    return dx * dx + dy * dy <= radius * radius


def in_polygon(x, y, points):
    inside = False
    for (x1, y1), (x2, y2) in zip(points, points[1:] + points[:1]):
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            inside = not inside
    return inside


SPEAKER = [(0.17, 0.39), (0.31, 0.39), (0.50, 0.22), (0.50, 0.78), (0.31, 0.61), (0.17, 0.61)]
WAVES = ((0.17, 0.075), (0.30, 0.075))  # radius and thickness around (0.50, 0.50)


def in_mark(x, y):
    if in_polygon(x, y, SPEAKER):
        return True
    dx, dy = x - 0.50, y - 0.50
    if dx <= 0 or abs(math.atan2(dy, dx)) > math.radians(48):
        return False
    distance = math.hypot(dx, dy)
    return any(abs(distance - radius) <= thickness / 2 for radius, thickness in WAVES)


def mix(a, b, t):
    return tuple(round(p + (q - p) * t) for p, q in zip(a, b))


def render(size):
    """Rows top down of (r, g, b, alpha 0..255)."""
    rows = []
    for py in range(size):
        row = []
        background = mix(TOP, BOTTOM, (py + 0.5) / size)
        for px in range(size):
            covered = marked = 0
            for sy in range(GRID):
                for sx in range(GRID):
                    x = (px + (sx + 0.5) / GRID) / size
                    y = (py + (sy + 0.5) / GRID) / size
                    if in_rounded_square(x, y):
                        covered += 1
                        marked += in_mark(x, y)
            alpha = round(255 * covered / GRID**2)
            colour = mix(background, WHITE, marked / covered) if covered else (0, 0, 0)
            row.append(colour + (alpha,))
        rows.append(row)
    return rows


def palette():
    """Black for the transparent pixels, then the blues and their blends with white."""
    colours = [(0, 0, 0)]
    for i in range(16):
        blue = mix(TOP, BOTTOM, i / 15)
        colours += [mix(blue, WHITE, j / 14) for j in range(15)]
    colours += [(0, 0, 0)] * (256 - len(colours))
    return colours


def nearest(colours, colour):
    return min(range(1, 241), key=lambda i: sum((p - q) ** 2 for p, q in zip(colours[i], colour)))


def mask_rows(rows):
    """The AND mask, bottom up, 1 where transparent; rows padded to 32 bits."""
    out = b""
    stride = (len(rows) + 31) // 32 * 4
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, pixel in enumerate(row):
            if pixel[3] < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        out += bytes(bits)
    return out


def header(size, bits, colours_used):
    image = size * size * bits // 8 + len(mask_rows([[(0, 0, 0, 0)] * size] * size))
    return struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, image, 0, 0,
                       colours_used, 0)


def image_32(rows):
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for r, g, b, a in row)
    return header(len(rows), 32, 0) + pixels + mask_rows(rows)


def image_8(rows, colours):
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in colours)
    pixels = b""
    for row in reversed(rows):
        line = bytes(nearest(colours, p[:3]) if p[3] >= 128 else 0 for p in row)
        pixels += line + bytes(-len(line) % 4)
    return header(len(rows), 8, 256) + table + pixels + mask_rows(rows)


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "quarn.ico")
    colours = palette()
    pictures = {size: render(size) for size in SIZES}
    images = [(size, 8, image_8(pictures[size], colours)) for size in SIZES]
    images += [(size, 32, image_32(pictures[size])) for size in SIZES]

    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = data = b""
    for size, bits, image in images:
        entries += struct.pack("<BBBBHHII", size, size, 0, 0, 1, bits, len(image), offset)
        offset += len(image)
        data += image
    with open(output, "wb") as f:
        f.write(directory + entries + data)


if __name__ == "__main__":
    main()
