#!/usr/bin/env python3
"""Reads a built uninstall.exe with pefile and checks what Windows 95 and NT 4.0 need of it, and
what security scanners and modern Windows expect of an honest program.

Usage: check_binary.py PATH MACHINE    (MACHINE: i386 or x86-64)

Fails on a file pefile finds malformed; a wrong machine type; a subsystem other than Windows GUI
4.0; section alignment other than 4,096 or file alignment other than 512; an import from any DLL
but KERNEL32, ADVAPI32, USER32 and SHELL32 or of a function not on the list below (all of them
exported by those DLLs on Windows 95 and NT 4.0; functions that only NT has are looked up at run
time and never imported); a section both writable and executable; an entry point outside a
non-writable executable section; missing NX-compatible or dynamic-base flags or relocations;
relocation blocks out of page order, of a page given twice, or not ending with their directory; a
wrong PE checksum; TLS callbacks or delayed imports (Windows 95 knows neither); a missing icon
group 101 with a 16x16 and a 32x32 16-colour image; or a manifest (resource 1 of type 24) that
does not parse as XML, or does not name the program's identity, ask for an administrator's
rights in the form that Windows XP SP2 starts (trustInfo in the asm.v2 namespace), list Windows
Vista to 11, declare the program DPI-aware and name common controls 6; a file not in the form
standard linkers write (no DOS stub, a DLL imported without its lookup table); or a file over
16,384 bytes (20 KiB for x86-64). Prints the size, the sections and the imports.
"""
import sys
import xml.etree.ElementTree as ElementTree

import pefile

ALLOWED_IMPORTS = {
    "KERNEL32.DLL": {
        "CloseHandle", "CopyFileA", "CreateDirectoryA", "CreateFileA", "DeleteFileA",
        "ExitProcess", "FindClose", "FindFirstFileA", "FindNextFileA", "GetCommandLineA",
        "GetLastError", "GetModuleFileNameA", "GetTempPathA", "IsBadReadPtr", "IsBadWritePtr",
        "RemoveDirectoryA", "SetFileAttributesA", "Sleep", "WriteFile", "lstrcatA", "lstrcmpA",
        "lstrcpyA", "lstrlenA", "GetModuleHandleA", "GetProcAddress", "GetShortPathNameA",
        "MultiByteToWideChar", "WideCharToMultiByte", "GetFileAttributesA", "OpenProcess",
        "WaitForSingleObject", "LoadLibraryA", "GetSystemDirectoryA", "GetVersion",
        "CreateProcessA", "GetWindowsDirectoryA", "GetFileInformationByHandle", "lstrcmpiA",
    },
    "ADVAPI32.DLL": {
        "RegCloseKey", "RegCreateKeyExA", "RegDeleteKeyA", "RegEnumKeyExA", "RegOpenKeyExA",
        "RegQueryInfoKeyA", "RegQueryValueExA",
    },
    "USER32.DLL": {"FindWindowA", "MessageBoxA", "PostMessageA", "wsprintfA", "CharToOemBuffA", "CharNextA",
                   "OemToCharBuffA", "GetWindowThreadProcessId"},
    "SHELL32.DLL": {"SHChangeNotify", "ShellExecuteA"},
}
MACHINES = {"i386": 0x014C, "x86-64": 0x8664}
# The shipped file is the i386 one; the x86-64 build, whose code is a third larger, only runs the
# end-to-end tests.
SIZE_LIMITS = {"i386": 16384, "x86-64": 20 * 1024}
SIZE_GOAL = 10 * 1024
RT_ICON, RT_GROUP_ICON, RT_MANIFEST = 3, 14, 24
ASM_V1, ASM_V2, ASM_V3 = ("{urn:schemas-microsoft-com:asm.v%d}" % n for n in (1, 2, 3))
WINDOWS_SETTINGS = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
SUPPORTED_WINDOWS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}": "Vista",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "10 and 11",
}
COMMON_CONTROLS = {"type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
                   "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*"}
# What a DOS program prints when DOS starts a Windows program; the stub that every linker puts
# between the DOS header and the PE header.
DOS_STUB_TEXT = b"This program cannot be run in DOS mode."


SECTION_ALIGNMENT, FILE_ALIGNMENT = 4096, 512
SCN_EXECUTE, SCN_WRITE = 0x20000000, 0x80000000
DLL_DYNAMIC_BASE, DLL_NX_COMPAT = 0x0040, 0x0100
DIRECTORY_RELOCATIONS, DIRECTORY_TLS, DIRECTORY_DELAY_IMPORT = 5, 9, 13


def resource_data(pe, kind, ident):
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return None
    for type_entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if type_entry.id != kind:
            continue
        for name_entry in type_entry.directory.entries:
            if name_entry.id != ident:
                continue
            for language in name_entry.directory.entries:
                return pe.get_data(language.data.struct.OffsetToData, language.data.struct.Size)
    return None


def check_icon(pe, problems):
    group = resource_data(pe, RT_GROUP_ICON, 101)
    if group is None:
        problems.append("no icon group 101")
        return
    count = int.from_bytes(group[4:6], "little")
    sizes = set()
    for i in range(count):
        entry = group[6 + 14 * i:20 + 14 * i]
        width, height, bits, icon_id = entry[0], entry[1], int.from_bytes(entry[6:8], "little"), int.from_bytes(entry[12:14], "little")
        if resource_data(pe, RT_ICON, icon_id) is None:
            problems.append("icon image %d is missing" % icon_id)
        if bits != 4:
            problems.append("icon image %dx%d is not 16 colours" % (width, height))
        sizes.add((width, height))
    if sizes != {(16, 16), (32, 32)}:
        problems.append("icon group 101 holds %s, not 16x16 and 32x32" % sorted(sizes))


def check_manifest(pe, problems):
    data = resource_data(pe, RT_MANIFEST, 1)
    if data is None:
        problems.append("no manifest (resource 1 of type 24)")
        return
    try:
        root = ElementTree.fromstring(data)
    except ElementTree.ParseError as error:
        problems.append("the manifest does not parse: %s" % error)
        return
    if root.tag != ASM_V1 + "assembly" or root.get("manifestVersion") != "1.0":
        problems.append("the manifest's root is %s, not an asm.v1 assembly of version 1.0" % root.tag)
    # Windows XP reads the program's own identity and refuses a manifest without one.
    identity = root.find(ASM_V1 + "assemblyIdentity")
    if identity is None or identity.get("type") != "win32" or not identity.get("name") or \
            len((identity.get("version") or "").split(".")) != 4:
        problems.append("the manifest names no assemblyIdentity of type win32 with a name and a version")
    # Windows XP SP2 fails to start a program whose trustInfo stands in the asm.v3 namespace.
    levels = root.findall("%strustInfo/%ssecurity/%srequestedPrivileges/%srequestedExecutionLevel"
                          % ((ASM_V2,) * 4))
    if root.find(ASM_V3 + "trustInfo") is not None:
        problems.append("the manifest's trustInfo is in the asm.v3 namespace, which Windows XP SP2 refuses")
    if [(level.get("level"), level.get("uiAccess")) for level in levels] != [("requireAdministrator", "false")]:
        problems.append("the manifest asks for %s, not requireAdministrator without UI access"
                        % [(level.get("level"), level.get("uiAccess")) for level in levels])
    aware = root.findall("%sapplication/%swindowsSettings/%sdpiAware" % (ASM_V3, ASM_V3, WINDOWS_SETTINGS))
    if [element.text for element in aware] != ["true"]:
        problems.append("the manifest does not declare the program DPI-aware")
    listed = {os.get("Id") for os in root.findall("%scompatibility/%sapplication/%ssupportedOS"
                                                   % ((COMPATIBILITY,) * 3))}
    missing = [name for guid, name in SUPPORTED_WINDOWS.items() if guid not in listed]
    if missing:
        problems.append("the manifest does not list Windows %s" % ", ".join(missing))
    # The box is drawn in the style of the Windows it runs on only with common controls 6.
    controls = [element.attrib for element in root.findall(
        "%sdependency/%sdependentAssembly/%sassemblyIdentity" % ((ASM_V1,) * 3))]
    if controls != [COMMON_CONTROLS]:
        problems.append("the manifest names %s, not common controls 6" % controls)


def check_ordinary_form(pe, data, problems):
    """The form every standard linker writes: a DOS stub before the PE header, and a lookup table
    beside the address table of every imported DLL, holding the same entries."""
    header = pe.DOS_HEADER.e_lfanew
    if header < 0x80 or DOS_STUB_TEXT not in data[0x40:header]:
        problems.append("no DOS stub before the PE header (at %#x)" % header)
    for descriptor in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        dll = descriptor.dll.decode(errors="replace")
        lookup, thunks = descriptor.struct.OriginalFirstThunk, descriptor.struct.FirstThunk
        if not lookup:
            problems.append("%s has no import lookup table" % dll)
            continue
        size = 4 * (len(descriptor.imports) + 1) * (2 if pe.OPTIONAL_HEADER.Magic == 0x20B else 1)
        if pe.get_data(lookup, size) != pe.get_data(thunks, size):
            problems.append("the import lookup table of %s differs from its address table" % dll)


def check_layout(pe, problems):
    header = pe.OPTIONAL_HEADER
    if header.SectionAlignment != SECTION_ALIGNMENT or header.FileAlignment != FILE_ALIGNMENT:
        problems.append("section alignment %d and file alignment %d, expected %d and %d"
                        % (header.SectionAlignment, header.FileAlignment, SECTION_ALIGNMENT, FILE_ALIGNMENT))
    for section in pe.sections:
        name = section.Name.rstrip(b"\0").decode(errors="replace")
        flags = section.Characteristics
        print("section %-8s %#010x %5d bytes in the file" % (name, flags, section.SizeOfRawData))
        if flags & SCN_EXECUTE and flags & SCN_WRITE:
            problems.append("section %s is both writable and executable" % name)
    entry = header.AddressOfEntryPoint
    holder = pe.get_section_by_rva(entry)
    if holder is None:
        problems.append("the entry point %#x lies in no section" % entry)
    elif not holder.Characteristics & SCN_EXECUTE or holder.Characteristics & SCN_WRITE:
        problems.append("the entry point lies in section %s, which is not executable or is writable"
                        % holder.Name.rstrip(b"\0").decode(errors="replace"))


def check_relocation_blocks(pe, relocations, problems):
    """Linkers write one block a page, in the order of the pages, and a Windows that relocates a
    page only when it is first read may count on both."""
    at, end, last_page = relocations.VirtualAddress, relocations.VirtualAddress + relocations.Size, -1
    while at + 8 <= end:
        page, size = pe.get_dword_at_rva(at), pe.get_dword_at_rva(at + 4)
        if page is None or size is None:
            problems.append("the relocation block at %#x lies outside the file" % at)
            return
        if size < 8 or size % 4 or at + size > end:
            problems.append("a relocation block of %d bytes at %#x" % (size, at))
            return
        if page <= last_page:
            problems.append("relocations of page %#x after those of page %#x" % (page, last_page))
        last_page, at = page, at + size
    if at != end:
        problems.append("relocation blocks end at %#x, the directory at %#x" % (at, end))


def check_security_flags(pe, problems):
    header = pe.OPTIONAL_HEADER
    if not header.DllCharacteristics & DLL_NX_COMPAT:
        problems.append("not marked NX-compatible")
    if not header.DllCharacteristics & DLL_DYNAMIC_BASE:
        problems.append("not marked dynamic-base")
    relocations = header.DATA_DIRECTORY[DIRECTORY_RELOCATIONS]
    if relocations.Size == 0 or pe.FILE_HEADER.Characteristics & 0x0001:
        problems.append("no relocations")
    else:
        check_relocation_blocks(pe, relocations, problems)
    if header.DATA_DIRECTORY[DIRECTORY_TLS].Size or hasattr(pe, "DIRECTORY_ENTRY_TLS"):
        problems.append("a TLS directory (callbacks run before the entry point; Windows 95 ignores them)")
    if header.DATA_DIRECTORY[DIRECTORY_DELAY_IMPORT].Size or hasattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT"):
        problems.append("delayed imports (Windows 95 does not know them)")
    if not pe.verify_checksum():
        problems.append("PE checksum %#x, expected %#x" % (header.CheckSum, pe.generate_checksum()))


def check_imports(pe, problems):
    if not hasattr(pe, "DIRECTORY_ENTRY_IMPORT"):
        problems.append("no import table")
        return
    for descriptor in pe.DIRECTORY_ENTRY_IMPORT:
        dll = descriptor.dll.decode(errors="replace").upper()
        names = [entry.name.decode(errors="replace") if entry.name else "#%d" % entry.ordinal
                 for entry in descriptor.imports]
        print("%s: %s" % (dll, " ".join(names)))
        allowed = ALLOWED_IMPORTS.get(dll)
        if allowed is None:
            problems.append("import from %s" % dll)
            continue
        problems.extend("import of %s from %s" % (n, dll) for n in names if n not in allowed)


def problems_of(data, machine):
    """Everything wrong with the file, each as a line that names it."""
    try:
        pe = pefile.PE(data=data)
    except pefile.PEFormatError as error:
        return ["not a PE file pefile can read: %s" % error]
    problems = ["malformed: %s" % warning for warning in pe.get_warnings()]
    if pe.FILE_HEADER.Machine != MACHINES[machine]:
        problems.append("machine %#x, expected %s" % (pe.FILE_HEADER.Machine, machine))
    header = pe.OPTIONAL_HEADER
    if header.Subsystem != 2:
        problems.append("subsystem %d, expected 2 (Windows GUI)" % header.Subsystem)
    version = (header.MajorSubsystemVersion, header.MinorSubsystemVersion)
    if version != (4, 0):
        problems.append("subsystem version %d.%d, expected 4.0" % version)
    check_layout(pe, problems)
    check_ordinary_form(pe, data, problems)
    check_security_flags(pe, problems)
    check_imports(pe, problems)
    check_icon(pe, problems)
    check_manifest(pe, problems)
    size = len(data)
    limit = SIZE_LIMITS[machine]
    print("%d bytes (goal at most %d, limit %d)" % (size, SIZE_GOAL, limit))
    if size > limit:
        problems.append("%d bytes is over the %d-byte limit" % (size, limit))
    return problems


def check(path, machine):
    with open(path, "rb") as file:
        problems = problems_of(file.read(), machine)
    for problem in problems:
        print("FAIL: " + problem)
    return not problems


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[2] not in MACHINES:
        sys.exit(__doc__)
    sys.exit(0 if check(sys.argv[1], sys.argv[2]) else 1)
