#!/usr/bin/env python3
"""Checks from two X screenshots taken a few seconds apart that snow is falling.

    falling_snow.py FIRST.xwd SECOND.xwd OUT.png

Flakes are small bright dots that move from one frame to the next, so the pixels that are lit
in one shot but not the other show them; a still window (a prompt, a dialog) changes nothing.
Writes the second shot as PNG and exits 1 when too few pixels moved, printing what it counted.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e", "lib"))
from snow_screenshot import lit, read_xwd, write_png  # noqa: E402


def main():
    first, second, png = sys.argv[1:4]
    width, height, before = read_xwd(first)
    _, _, after = read_xwd(second)
    write_png(png, width, height, after)
    moved = sum(1 for y in range(height) for x in range(width)
                if lit(before[y][x]) != lit(after[y][x]))
    print(f"screen {width}x{height}: {moved} pixels lit in one shot and dark in the other")
    return 0 if moved > 20 else 1


if __name__ == "__main__":
    sys.exit(main())
