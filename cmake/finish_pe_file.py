#!/usr/bin/env python3
"""Finishes the linked program: drops the DOS stub, cuts the import lookup tables off the end
of the constants, drops the empty relocation block where the linker wrote others, marks its
resource section read-only (the linker makes every .rsrc writable) and writes the PE checksum
into the optional header, the 16-bit folded sum of the file's 16-bit words (the checksum field
itself counted as zero) plus the file's length.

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


def round_up(size, alignment):
    return -(-size // alignment) * alignment


def cut_file(data, start, end):
    """Takes bytes start to end out of the file; the data of sections after them moves up."""
    for entry in section_table(data):
        raw = struct.unpack_from("<I", data, entry + 20)[0]  # PointerToRawData
        if raw >= end:
            struct.pack_into("<I", data, entry + 20, raw - (end - start))
    del data[start:end]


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
    old_size = struct.unpack_from("<I", data, header + 24 + 60)[0]  # SizeOfHeaders
    new_size = round_up(headers_end - header + DOS_HEADER_SIZE, FILE_ALIGNMENT)
    if header == DOS_HEADER_SIZE or new_size == old_size:
        return
    moved = bytes(data[header:headers_end])
    data[DOS_HEADER_SIZE:old_size] = b"\0" * (old_size - DOS_HEADER_SIZE)
    data[DOS_HEADER_SIZE:DOS_HEADER_SIZE + len(moved)] = moved
    struct.pack_into("<I", data, 0x3C, DOS_HEADER_SIZE)
    struct.pack_into("<I", data, DOS_HEADER_SIZE + 24 + 60, new_size)
    cut_file(data, new_size, old_size)


def drop_import_lookup_tables(data):
    """Each import descriptor names two lists of the same entries: the lookup table, which stays
    as it is, and the address table, which the loader overwrites with the functions' addresses.
    Every Windows reads the names from the address table where a descriptor names no lookup
    table, as it must for programs whose linkers never wrote one. The linker script puts the
    lookup tables last in their section; here the descriptors stop naming them and the section
    ends before them. Its size in memory shrinks only where it keeps its pages: each section must
    start where the pages of the one before end."""
    optional, wide = optional_header(data)
    entry_size = 8 if wide else 4
    directory = struct.unpack_from("<I", data, data_directory(data, 1))[0]

    def section_of(rva):
        for entry in section_table(data):
            size, start = section_fields(data, entry)[:2]
            if start <= rva < start + size:
                return entry
        raise SystemExit("finish_pe_file: no section holds address 0x%x" % rva)

    def offset(rva):
        _, start, _, raw_start = section_fields(data, section_of(rva))
        return rva - start + raw_start

    descriptors = []
    tables = []
    at = offset(directory)
    while any(data[at:at + 20]):
        lookup, stamp, chain, name, thunks = struct.unpack_from("<5I", data, at)
        if not name:
            raise SystemExit("finish_pe_file: an import descriptor names no DLL")
        if lookup:
            table = offset(lookup)
            length = entry_size
            while any(data[table + length - entry_size:table + length]):
                length += entry_size
            # Only a table the loader has not bound yet holds the same entries as the lookup table.
            if stamp or chain or data[table:table + length] != data[offset(thunks):offset(thunks) + length]:
                raise SystemExit("finish_pe_file: an import address table differs from its lookup table")
            tables.append((lookup, length))
            descriptors.append(at)
        at += 20
    if not tables:
        return
    section = section_of(directory)
    virtual_size, virtual_start, raw_size, raw_start = section_fields(data, section)
    start = min(lookup for lookup, _ in tables)
    end = max(lookup + length for lookup, length in tables)
    if sum(length for _, length in tables) != end - start or end != virtual_start + virtual_size:
        raise SystemExit("finish_pe_file: the import lookup tables are not the last data of their section")
    for at in descriptors:
        struct.pack_into("<I", data, at, 0)
    kept = start - virtual_start
    alignment = struct.unpack_from("<I", data, optional + 32)[0]  # SectionAlignment
    if round_up(kept, alignment) == round_up(virtual_size, alignment):
        struct.pack_into("<I", data, section + 8, kept)
    new_raw_size = round_up(kept, FILE_ALIGNMENT)
    data[raw_start + kept:raw_start + new_raw_size] = b"\0" * (new_raw_size - kept)
    if new_raw_size < raw_size:
        struct.pack_into("<I", data, section + 16, new_raw_size)
        initialized = struct.unpack_from("<I", data, optional + 8)[0]  # SizeOfInitializedData
        struct.pack_into("<I", data, optional + 8, initialized - (raw_size - new_raw_size))
        cut_file(data, raw_start + new_raw_size, raw_start + raw_size)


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
    drop_dos_stub(data)
    drop_import_lookup_tables(data)
    drop_needless_empty_relocation_block(data)
    make_resources_read_only(data)
    field = optional_header(data)[0] + 64  # CheckSum
    struct.pack_into("<I", data, field, 0)
    struct.pack_into("<I", data, field, pe_checksum(bytes(data), field))
    with open(path, "wb") as file:
        file.write(data)


if __name__ == "__main__":
    main()
