#!/usr/bin/env python3
"""The binary check must reject each of a table of broken files, made from the real one by
changing one field, with a message that names what is wrong; and pass the real one.

Usage: broken_files_test.py PATH     (the shipped i386 uninstall.exe)
"""
import os
import sys

import pefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_binary  # noqa: E402

SCN_WRITE = 0x80000000


def section(pe, name):
    return next(s for s in pe.sections if s.Name.rstrip(b"\0") == name)


def writable_code(pe):
    section(pe, b".text").Characteristics |= SCN_WRITE


def entry_in_constants(pe):
    pe.OPTIONAL_HEADER.AddressOfEntryPoint = section(pe, b".rdata").VirtualAddress


def no_nx(pe):
    pe.OPTIONAL_HEADER.DllCharacteristics &= ~0x0100


def fixed_base(pe):
    pe.OPTIONAL_HEADER.DllCharacteristics &= ~0x0040


def no_relocations(pe):
    directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[5]
    directory.VirtualAddress, directory.Size = 0, 0


def relocation_block(change):
    """A change of the second relocation block's page and size."""
    def apply(pe):
        first, second = pe.DIRECTORY_ENTRY_BASERELOC[0].struct, pe.DIRECTORY_ENTRY_BASERELOC[1].struct
        second.VirtualAddress, second.SizeOfBlock = change(first.VirtualAddress, second.SizeOfBlock)
    return apply


def no_dos_stub(pe):
    """The stub's text wiped, as a file would be that had its PE header moved up over it."""
    at = pe.__data__.find(check_binary.DOS_STUB_TEXT)
    pe.set_bytes_at_offset(at, bytes(len(check_binary.DOS_STUB_TEXT)))


def no_lookup_table(pe):
    pe.DIRECTORY_ENTRY_IMPORT[0].struct.OriginalFirstThunk = 0


def tls_directory(pe):
    directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[9]
    directory.VirtualAddress, directory.Size = section(pe, b".rdata").VirtualAddress + 0x200, 24


def delayed_imports(pe):
    directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[13]
    directory.VirtualAddress, directory.Size = section(pe, b".rdata").VirtualAddress + 0x200, 32


def subsystem_five(pe):
    pe.OPTIONAL_HEADER.MajorSubsystemVersion = 5


def console_program(pe):
    pe.OPTIONAL_HEADER.Subsystem = 3


def other_alignment(pe):
    pe.OPTIONAL_HEADER.SectionAlignment = 0x2000


def other_machine(pe):
    pe.FILE_HEADER.Machine = 0x8664


def wide_import(pe):
    for descriptor in pe.DIRECTORY_ENTRY_IMPORT:
        for entry in descriptor.imports:
            if entry.name == b"DeleteFileA":
                pe.set_bytes_at_offset(entry.name_offset, b"DeleteFileW")


def no_icon(pe):
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id == 14:
            for name in entry.directory.entries:
                name.struct.Name = 102


def no_manifest(pe):
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id == 24:
            entry.struct.Name = 23


def manifest_text(old, new):
    """A change of the manifest's text in place, to one of the same length."""
    assert len(old) == len(new)

    def change(pe):
        for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
            if entry.id == 24:
                data = entry.directory.entries[0].directory.entries[0].data.struct
                offset = pe.get_offset_from_rva(data.OffsetToData)
                text = pe.get_data(data.OffsetToData, data.Size)
                assert old in text
                pe.set_bytes_at_offset(offset, text.replace(old, new))
    return change


# name, change, fragment of the message that must name it, whether the checksum is made right
CASES = [
    ("writable code", writable_code, "both writable and executable", True),
    ("entry point in the constants", entry_in_constants, "entry point lies in section .rdata", True),
    ("no NX flag", no_nx, "NX-compatible", True),
    ("no dynamic-base flag", fixed_base, "dynamic-base", True),
    ("no relocations", no_relocations, "no relocations", True),
    ("a relocation page given twice", relocation_block(lambda page, size: (page, size)),
     "relocations of page 0x1000 after those of page 0x1000", True),
    ("a relocation block that runs past its directory", relocation_block(lambda page, size: (page + 0x1000, size + 4)),
     "a relocation block of", True),
    ("wrong checksum", lambda pe: None, "PE checksum", False),
    ("TLS directory", tls_directory, "TLS directory", True),
    ("delayed imports", delayed_imports, "delayed imports", True),
    ("subsystem 5.0", subsystem_five, "subsystem version 5.0", True),
    ("console subsystem", console_program, "subsystem 3", True),
    ("section alignment 8 KiB", other_alignment, "section alignment 8192", True),
    ("x86-64 machine type", other_machine, "machine 0x8664", True),
    ("an import only NT has", wide_import, "import of DeleteFileW from KERNEL32.DLL", True),
    ("no icon group 101", no_icon, "no icon group 101", True),
    ("no manifest", no_manifest, "no manifest", True),
    ("a manifest cut short", manifest_text(b"</assembly>", b"</assembly "), "does not parse", True),
    ("a manifest asking only for the user's rights",
     manifest_text(b'"requireAdministrator"', b'"asInvoker"           '), "not requireAdministrator", True),
    ("a manifest asking for UI access", manifest_text(b'uiAccess="false"', b'uiAccess="true" '),
     "not requireAdministrator", True),
    ("trustInfo as Windows XP SP2 refuses it", manifest_text(b"asm.v2", b"asm.v3"), "asm.v3 namespace", True),
    ("a manifest not DPI-aware", manifest_text(b">true<", b">True<"), "DPI-aware", True),
    ("a manifest without Windows 10", manifest_text(b"8e0f7a12", b"8e0f7a13"), "Windows 10 and 11", True),
    ("a manifest without Windows Vista", manifest_text(b"e2011457", b"e2011458"), "Windows Vista", True),
    ("common controls 5", manifest_text(b'version="6.0.0.0" processorArchitecture="*" publicKeyToken',
                                        b'version="5.8.0.0" processorArchitecture="*" publicKeyToken'),
     "not common controls 6", True),
    ("no DOS stub", no_dos_stub, "no DOS stub", True),
    ("a DLL without its lookup table", no_lookup_table, "has no import lookup table", True),
    ("an XP without its identity", manifest_text(b'type="win32" name="QUENDRA', b'type="win64" name="QUENDRA'),
     "no assemblyIdentity", True),
]


def broken(original, change, fix_checksum):
    pe = pefile.PE(data=original)
    change(pe)
    if fix_checksum:
        pe.OPTIONAL_HEADER.CheckSum = 0
        data = pe.write()
        pe = pefile.PE(data=bytes(data))
        pe.OPTIONAL_HEADER.CheckSum = pe.generate_checksum()
    else:
        pe.OPTIONAL_HEADER.CheckSum ^= 0x10
    return bytes(pe.write())


def main():
    with open(sys.argv[1], "rb") as file:
        original = file.read()
    failures = 0
    real = check_binary.problems_of(original, "i386")
    if real:
        print("FAIL: the real file is rejected: %s" % real)
        failures += 1
    truncated = check_binary.problems_of(original[:700], "i386")
    if not any("malformed" in p or "not a PE file" in p for p in truncated):
        print("FAIL: a file cut off after its headers passes: %s" % truncated)
        failures += 1
    for name, change, fragment, fix_checksum in CASES:
        problems = check_binary.problems_of(broken(original, change, fix_checksum), "i386")
        if any(fragment in problem for problem in problems):
            print("ok: %s: %s" % (name, next(p for p in problems if fragment in p)))
        else:
            print("FAIL: %s: no message naming '%s' among %s" % (name, fragment, problems))
            failures += 1
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
