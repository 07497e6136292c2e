#!/usr/bin/env python3
"""Writes the core-header bitmap files beside it that core1..core24.bmp do not
cover: bits at an offset past the colour table, bits right after it with a bits
offset of 0, rows of more than one word, and 24-bit rows padded by one byte.
Pixel and colour values come from a fixed seed, so the files come out the same."""
import os
import random
import struct

rng = random.Random(66)
here = os.path.dirname(os.path.abspath(__file__))


def core_file(name, width, height, bits, gap=0, zero_offset=False):
    colours = 1 << bits if bits <= 8 else 0
    table = bytes(rng.randrange(256) for _ in range(3 * colours))
    stride = (bits * width + 31) // 32 * 4
    used = (bits * width + 7) // 8
    rows = b"".join(bytes(rng.randrange(256) for _ in range(used)) + b"\xee" * (stride - used)
                    for _ in range(height))
    header = struct.pack("<IHHHH", 12, width, height, 1, bits)
    bits_at = 14 + 12 + len(table) + gap
    body = header + table + b"\xff" * gap + rows
    file_header = b"BM" + struct.pack("<IHHI", 14 + len(body), 0, 0, 0 if zero_offset else bits_at)
    with open(os.path.join(here, name), "wb") as f:
        f.write(file_header + body)


core_file("core8-gap.bmp", 5, 3, 8, gap=6)
core_file("core4-offset0.bmp", 7, 4, 4, zero_offset=True)
core_file("core1-wide.bmp", 37, 3, 1)
core_file("core24-odd.bmp", 5, 4, 24)
