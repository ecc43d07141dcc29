#!/usr/bin/env python3
"""Writes a PE file's checksum into its optional header: the 16-bit folded sum of the file's
16-bit words (the checksum field itself counted as zero), plus the file's length.

Usage: set_pe_checksum.py FILE
"""
import struct
import sys


def pe_checksum(data, field):
    total = 0
    padded = data + b"\0" * (len(data) % 2)
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
    # The checksum field holds zero while the sum is taken.
    total -= struct.unpack_from("<H", data, field)[0] + struct.unpack_from("<H", data, field + 2)[0]
    while total > 0xFFFF:
        total = (total & 0xFFFF) + (total >> 16)
    return total + len(data)


def main():
    path = sys.argv[1]
    with open(path, "rb") as file:
        data = bytearray(file.read())
    field = struct.unpack_from("<I", data, 0x3C)[0] + 24 + 64
    struct.pack_into("<I", data, field, 0)
    struct.pack_into("<I", data, field, pe_checksum(bytes(data), field))
    with open(path, "wb") as file:
        file.write(data)


if __name__ == "__main__":
    main()
