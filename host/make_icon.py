#!/usr/bin/env python3
"""Writes vedurix_uploader.ico: a green tile with a white upward arrow over a
log end, at 16, 32 and 48 pixels (32-bit colour with alpha). Run it again
only to change the design; the .ico is checked in."""
import math
import struct
import sys


def pixel(size, x, y):
    # Coordinates in a unit square; antialiased by 4x4 supersampling.
    def inside(u, v):
        r = 0.18
        cx = min(max(u, r), 1 - r)
        cy = min(max(v, r), 1 - r)
        if (u - cx) ** 2 + (v - cy) ** 2 > r * r:
            return None
        # Log end: a ring near the bottom.
        d = math.hypot(u - 0.5, v - 0.70)
        if 0.12 <= d <= 0.17 or d <= 0.05:
            return 'light'
        # Arrow: a shaft and a head pointing up.
        if abs(u - 0.5) <= 0.06 and 0.26 <= v <= 0.55:
            return 'white'
        if 0.12 <= v <= 0.34 and abs(u - 0.5) <= (v - 0.12) * 0.9:
            return 'white'
        return 'green'
    colours = {'green': (0x2e, 0x7d, 0x32), 'white': (0xff, 0xff, 0xff), 'light': (0xc8, 0xe6, 0xc9)}
    total = [0, 0, 0, 0]
    n = 4
    for i in range(n):
        for j in range(n):
            kind = inside((x + (i + 0.5) / n) / size, (y + (j + 0.5) / n) / size)
            if kind:
                c = colours[kind]
                total[0] += c[0]
                total[1] += c[1]
                total[2] += c[2]
                total[3] += 255
    covered = total[3] // 255
    if covered == 0:
        return (0, 0, 0, 0)
    return (total[0] // covered, total[1] // covered, total[2] // covered, total[3] // (n * n))


def image(size):
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for y in reversed(range(size)):  # bottom-up
        row = b''
        for x in range(size):
            r, g, b, a = pixel(size, x, y)
            row += struct.pack('BBBB', b, g, r, a)
        rows.append(row)
    mask_row = b'\0' * (((size + 31) // 32) * 4)
    return header + b''.join(rows) + mask_row * size


def main(path):
    sizes = [16, 32, 48]
    images = [image(s) for s in sizes]
    out = struct.pack('<HHH', 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b''.join(images)
    with open(path, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'vedurix_uploader.ico')
