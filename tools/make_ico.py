#!/usr/bin/env python3
"""Writes a Windows icon file whose images are the given PNG files, stored as PNG (as Windows
reads them since Vista), smallest first.

    make_ico.py OUT.ico IMAGE.png...
"""
import os
import struct
import sys


def png_size(data, name):
    # The IHDR chunk comes first: width and height as big-endian 32-bit numbers.
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        sys.exit(f"make_ico: {name} is not a PNG file")
    width, height = struct.unpack(">II", data[16:24])
    if not (1 <= width <= 256 and 1 <= height <= 256):
        sys.exit(f"make_ico: {name} is {width} x {height}; an icon image is at most 256 x 256")
    return width, height


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: make_ico.py OUT.ico IMAGE.png...")
    images = []
    for name in sys.argv[2:]:
        with open(name, "rb") as f:
            data = f.read()
        images.append((png_size(data, name), data))
    images.sort(key=lambda image: image[0])
    header = struct.pack("<HHH", 0, 1, len(images))
    entries = b""
    offset = len(header) + 16 * len(images)
    for (width, height), data in images:
        # A size of 256 is written as 0; planes 1, 32 bits per pixel.
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(sys.argv[1] + ".tmp", "wb") as f:
        f.write(header + entries + b"".join(data for _, data in images))
    os.replace(sys.argv[1] + ".tmp", sys.argv[1])


if __name__ == "__main__":
    main()
