#!/usr/bin/env python3
"""Finishes the linked program: drops the DOS stub, cuts the import lookup tables off the end
of the constants, drops the empty relocation block where the linker wrote others, marks its resource section read-only (the linker makes every .rsrc writable)
and writes the PE checksum into the optional header, the 16-bit folded sum of the file's 16-bit
words (the checksum field itself counted as zero) plus the file's length.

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


def section_table(data):
    """The file offset of each section's entry in the section table."""
    header = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H", data, header + 6)[0], struct.unpack_from("<H", data, header + 20)[0]
    table = header + 24 + optional_size
    return [table + 40 * i for i in range(sections)]


SCN_MEM_WRITE = 0x80000000


def make_resources_read_only(data):
    for entry in section_table(data):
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


def drop_import_lookup_tables(data):
    """Each import descriptor names two lists of the same entries: the lookup table, which stays
    as it is, and the address table, which the loader overwrites with the functions' addresses.
    Every Windows reads the names from the address table where a descriptor names no lookup
    table, as it must for programs whose linkers never wrote one. The linker script puts the
    lookup tables last in their section; here the descriptors stop naming them and the section
    ends before them. Its size in memory shrinks only where it keeps its pages: each section must
    start where the pages of the one before end."""
    header = struct.unpack_from("<I", data, 0x3C)[0]
    optional = header + 24
    wide = struct.unpack_from("<H", data, optional)[0] == 0x20B
    entry_size = 8 if wide else 4
    directory = struct.unpack_from("<I", data, optional + (112 if wide else 96) + 8)[0]
    entries = section_table(data)

    def section_of(rva):
        for entry in entries:
            start, size = struct.unpack_from("<I", data, entry + 12)[0], struct.unpack_from("<I", data, entry + 8)[0]
            if start <= rva < start + size:
                return entry
        raise SystemExit("finish_pe_file: no section holds address 0x%x" % rva)

    def offset(rva):
        entry = section_of(rva)
        return rva - struct.unpack_from("<I", data, entry + 12)[0] + struct.unpack_from("<I", data, entry + 20)[0]

    section = section_of(directory)
    descriptors = []
    tables = []
    at = offset(directory)
    while any(data[at:at + 20]):
        lookup, stamp, chain, name, thunks = struct.unpack_from("<5I", data, at)
        if not name:
            raise SystemExit("finish_pe_file: an import descriptor names no DLL")
        if lookup:
            length = entry_size
            while any(data[offset(lookup) + length - entry_size:offset(lookup) + length]):
                length += entry_size
            # Only a table the loader has not bound yet holds the same entries as the lookup table.
            if stamp or chain or data[offset(lookup):offset(lookup) + length] != data[offset(thunks):offset(thunks) + length]:
                raise SystemExit("finish_pe_file: an import address table differs from its lookup table")
            tables.append((lookup, length))
            descriptors.append(at)
        at += 20
    if not tables:
        return data
    start = min(lookup for lookup, _ in tables)
    end = max(lookup + length for lookup, length in tables)
    virtual_start, virtual_size = struct.unpack_from("<I", data, section + 12)[0], struct.unpack_from("<I", data, section + 8)[0]
    if sum(length for _, length in tables) != end - start or end != virtual_start + virtual_size:
        raise SystemExit("finish_pe_file: the import lookup tables are not the last data of their section")
    for at in descriptors:
        struct.pack_into("<I", data, at, 0)
    raw_size, raw_start = struct.unpack_from("<I", data, section + 16)[0], struct.unpack_from("<I", data, section + 20)[0]
    kept = start - virtual_start
    alignment = struct.unpack_from("<I", data, optional + 32)[0]  # SectionAlignment
    if -(-kept // alignment) == -(-virtual_size // alignment):
        struct.pack_into("<I", data, section + 8, kept)
    new_raw_size = -(-kept // FILE_ALIGNMENT) * FILE_ALIGNMENT
    data[raw_start + kept:raw_start + new_raw_size] = b"\0" * (new_raw_size - kept)
    shift = raw_size - new_raw_size
    if shift <= 0:
        return data
    del data[raw_start + new_raw_size:raw_start + raw_size]
    struct.pack_into("<I", data, section + 16, new_raw_size)
    for entry in entries:
        raw = struct.unpack_from("<I", data, entry + 20)[0]
        if raw > raw_start:
            struct.pack_into("<I", data, entry + 20, raw - shift)
    initialized = struct.unpack_from("<I", data, optional + 8)[0]  # SizeOfInitializedData
    struct.pack_into("<I", data, optional + 8, initialized - shift)
    return data


EMPTY_RELOCATION_BLOCK = struct.pack("<II", 0x1000, 8)


def drop_needless_empty_relocation_block(data):
    """The linker script ends the relocations with an empty block, for a build that has none of
    its own. Where the linker wrote blocks, it goes again: it names a page that a block before it
    already named, and a Windows that relocates a page when it is first read may take one block a
    page, in order."""
    header = struct.unpack_from("<I", data, 0x3C)[0]
    optional = header + 24
    wide = struct.unpack_from("<H", data, optional)[0] == 0x20B
    directory = optional + (112 if wide else 96) + 5 * 8
    start, size = struct.unpack_from("<II", data, directory)
    if size <= len(EMPTY_RELOCATION_BLOCK):
        return
    for entry in section_table(data):
        section_start, section_size = struct.unpack_from("<I", data, entry + 12)[0], struct.unpack_from("<I", data, entry + 8)[0]
        if section_start == start and section_size == size:
            last = struct.unpack_from("<I", data, entry + 20)[0] + size - len(EMPTY_RELOCATION_BLOCK)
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
    data = drop_dos_stub(data)
    data = drop_import_lookup_tables(data)
    drop_needless_empty_relocation_block(data)
    make_resources_read_only(data)
    field = struct.unpack_from("<I", data, 0x3C)[0] + 24 + 64
    struct.pack_into("<I", data, field, 0)
    struct.pack_into("<I", data, field, pe_checksum(bytes(data), field))
    with open(path, "wb") as file:
        file.write(data)


if __name__ == "__main__":
    main()
