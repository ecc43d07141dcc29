#!/usr/bin/env python3
"""Finishes the linked program: drops the DOS stub, marks its resource section read-only (the
linker makes every .rsrc writable) and writes the PE checksum into the optional header, the
16-bit folded sum of the file's 16-bit words (the checksum field itself counted as zero) plus
the file's length.

Usage: finish_pe_file.py FILE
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


SCN_MEM_WRITE = 0x80000000


def make_resources_read_only(data):
    header = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H", data, header + 6)[0], struct.unpack_from("<H", data, header + 20)[0]
    table = header + 24 + optional_size
    for i in range(sections):
        entry = table + 40 * i
        if data[entry:entry + 8].rstrip(b"\0") == b".rsrc":
            flags = struct.unpack_from("<I", data, entry + 36)[0]
            struct.pack_into("<I", data, entry + 36, flags & ~SCN_MEM_WRITE)


DOS_HEADER_SIZE = 0x40
FILE_ALIGNMENT = 512


def drop_dos_stub(data):
    """The linker puts a small DOS program between the DOS header and the PE header. No Windows
    runs it, and without it the headers fit in one 512-byte block of the file instead of two:
    the PE header moves up to follow the DOS header, and the sections' data moves up a block."""
    header = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H", data, header + 6)[0], struct.unpack_from("<H", data, header + 20)[0]
    headers_end = header + 24 + optional_size + 40 * sections
    optional = header + 24
    old_size = struct.unpack_from("<I", data, optional + 60)[0]  # SizeOfHeaders
    new_size = -(-(headers_end - header + DOS_HEADER_SIZE) // FILE_ALIGNMENT) * FILE_ALIGNMENT
    if header == DOS_HEADER_SIZE or new_size == old_size:
        return data
    moved = bytes(data[header:headers_end])
    data[DOS_HEADER_SIZE:old_size] = b"\0" * (old_size - DOS_HEADER_SIZE)
    data[DOS_HEADER_SIZE:DOS_HEADER_SIZE + len(moved)] = moved
    struct.pack_into("<I", data, 0x3C, DOS_HEADER_SIZE)
    header = DOS_HEADER_SIZE
    optional = header + 24
    struct.pack_into("<I", data, optional + 60, new_size)
    table = optional + optional_size
    shift = old_size - new_size
    for i in range(sections):
        entry = table + 40 * i
        raw = struct.unpack_from("<I", data, entry + 20)[0]  # PointerToRawData
        if raw:
            struct.pack_into("<I", data, entry + 20, raw - shift)
    del data[new_size:old_size]
    return data


def main():
    path = sys.argv[1]
    with open(path, "rb") as file:
        data = bytearray(file.read())
    data = drop_dos_stub(data)
    make_resources_read_only(data)
    field = struct.unpack_from("<I", data, 0x3C)[0] + 24 + 64
    struct.pack_into("<I", data, field, 0)
    struct.pack_into("<I", data, field, pe_checksum(bytes(data), field))
    with open(path, "wb") as file:
        file.write(data)


if __name__ == "__main__":
    main()
