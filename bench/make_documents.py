#!/usr/bin/env python3
"""Writes the documents of the tool benchmark: N pages of one strip each,
every directory right after its page's data, in the order a plain writer
leaves them. Usage: make_documents.py OUT PAGES STRIP_BYTES"""
import os
import struct
import sys


def page_directory(width, length, strip_at, strip_bytes, next_ifd):
    entries = [
        (256, 4, 1, width),            # ImageWidth, LONG
        (257, 4, 1, length),           # ImageLength
        (258, 3, 1, 8),                # BitsPerSample, SHORT
        (259, 3, 1, 1),                # Compression: none
        (262, 3, 1, 1),                # Photometric: black is zero
        (273, 4, 1, strip_at),         # StripOffsets
        (277, 3, 1, 1),                # SamplesPerPixel
        (278, 4, 1, length),           # RowsPerStrip
        (279, 4, 1, strip_bytes),      # StripByteCounts
    ]
    out = struct.pack("<H", len(entries))
    for tag, typ, count, value in entries:
        field = struct.pack("<H", value) + b"\0\0" if typ == 3 else struct.pack("<I", value)
        out += struct.pack("<HHI", tag, typ, count) + field
    return out + struct.pack("<I", next_ifd)


def main():
    path, pages, strip_bytes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    width = 64 if strip_bytes % 64 == 0 else strip_bytes
    length = strip_bytes // width
    block = os.urandom(strip_bytes)
    directory_size = 2 + 9 * 12 + 4
    with open(path + ".part", "wb", buffering=1 << 20) as f:
        f.write(b"II*\0" + struct.pack("<I", 8 + strip_bytes))
        at = 8
        for k in range(pages):
            f.write(block)
            ifd = at + strip_bytes
            following = ifd + directory_size + strip_bytes if k + 1 < pages else 0
            f.write(page_directory(width, length, at, strip_bytes, following))
            at = ifd + directory_size
    os.replace(path + ".part", path)


if __name__ == "__main__":
    main()
