#!/usr/bin/env python3
"""Finishes the linked program with what the linker cannot do itself: drops the empty relocation
block where the linker wrote others, marks the resource section read-only (the linker makes
every .rsrc writable) and writes the PE checksum into the optional header, the 16-bit folded
sum of the file's 16-bit words (the checksum field itself counted as zero) plus the file's
length.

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


def optional_header(data):
    """The optional header's file offset, and whether it has the 64-bit form."""
    optional = struct.unpack_from("<I", data, 0x3C)[0] + 24
    return optional, struct.unpack_from("<H", data, optional)[0] == 0x20B


def data_directory(data, index):
    """The file offset of a data directory's entry: its address, then its size."""
    optional, wide = optional_header(data)
    return optional + (112 if wide else 96) + 8 * index


def section_table(data):
    """The file offset of each section's entry in the section table."""
    header = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H", data, header + 6)[0], struct.unpack_from("<H", data, header + 20)[0]
    table = header + 24 + optional_size
    return [table + 40 * i for i in range(sections)]


def section_fields(data, entry):
    """A section's size and address in memory, then its size and offset in the file."""
    return struct.unpack_from("<4I", data, entry + 8)


SCN_MEM_WRITE = 0x80000000


def make_resources_read_only(data):
    for entry in section_table(data):
        if data[entry:entry + 8].rstrip(b"\0") == b".rsrc":
            flags = struct.unpack_from("<I", data, entry + 36)[0]
            struct.pack_into("<I", data, entry + 36, flags & ~SCN_MEM_WRITE)


EMPTY_RELOCATION_BLOCK = struct.pack("<II", 0x1000, 8)


def drop_needless_empty_relocation_block(data):
    """The linker script ends the relocations with an empty block, for a build that has none of
    its own. Where the linker wrote blocks, it goes again: it names a page that a block before it
    already named, and a Windows that relocates a page when it is first read may take one block a
    page, in order."""
    directory = data_directory(data, 5)
    start, size = struct.unpack_from("<II", data, directory)
    if size <= len(EMPTY_RELOCATION_BLOCK):
        return
    for entry in section_table(data):
        section_size, section_start, _, raw_start = section_fields(data, entry)
        if section_start == start and section_size == size:
            last = raw_start + size - len(EMPTY_RELOCATION_BLOCK)
            if data[last:last + len(EMPTY_RELOCATION_BLOCK)] != EMPTY_RELOCATION_BLOCK:
                raise SystemExit("finish_pe_file: the relocations do not end with the empty block")
            data[last:last + len(EMPTY_RELOCATION_BLOCK)] = bytes(len(EMPTY_RELOCATION_BLOCK))
            struct.pack_into("<I", data, directory + 4, size - len(EMPTY_RELOCATION_BLOCK))
            struct.pack_into("<I", data, entry + 8, size - len(EMPTY_RELOCATION_BLOCK))
            return
    raise SystemExit("finish_pe_file: no section holds just the relocations")


def main():
    path = sys.argv[1]
    with open(path, "rb") as file:
        data = bytearray(file.read())
    drop_needless_empty_relocation_block(data)
    make_resources_read_only(data)
    field = optional_header(data)[0] + 64  # CheckSum
    struct.pack_into("<I", data, field, 0)
    struct.pack_into("<I", data, field, pe_checksum(bytes(data), field))
    with open(path, "wb") as file:
        file.write(data)


if __name__ == "__main__":
    main()
