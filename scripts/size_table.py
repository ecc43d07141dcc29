#!/usr/bin/env python3
"""Where the bytes of the shipped program go: headers, each section, the code and constants of
each source file (as compiled, before the linker drops what nothing uses), the import tables
and the resources.

Usage: /usr/bin/python3 scripts/size_table.py [build/win32]
"""
import glob
import os
import subprocess
import sys

import pefile

build = sys.argv[1] if len(sys.argv) > 1 else "build/win32"
pe = pefile.PE(os.path.join(build, "uninstall.exe"))
print("| part | bytes in the file | bytes used |")
print("|---|---|---|")
print("| headers (DOS, PE, section table) | %d | %d |" % (pe.OPTIONAL_HEADER.SizeOfHeaders, pe.sections[0].get_file_offset() + 40 * len(pe.sections)))
for section in pe.sections:
    print("| section %s | %d | %d |" % (section.Name.rstrip(b"\0").decode(), section.SizeOfRawData, section.Misc_VirtualSize))
print("| **file** | **%d** | |" % len(pe.__data__))
print()
imports = list(pe.DIRECTORY_ENTRY_IMPORT)
functions = sum(len(d.imports) for d in imports)
descriptors = 20 * (len(imports) + 1)
# An address table for each DLL, and a lookup table beside it only where its descriptor names one.
slot = 8 if pe.OPTIONAL_HEADER.Magic == 0x20B else 4
tables = sum((2 if d.struct.OriginalFirstThunk else 1) * slot * (len(d.imports) + 1) for d in imports)
names = sum(2 + len(i.name) + 1 + (len(i.name) + 1) % 2 for d in imports for i in d.imports)
dll_names = sum(len(d.dll) + 1 for d in imports)
print("imports in .rdata: %d functions from %d DLLs: descriptors %d, address tables %d, "
      "function names %d, DLL names %d; %d in all" % (functions, len(imports), descriptors, tables,
                                                     names, dll_names, descriptors + tables + names + dll_names))
def resource_bytes(types):
    entries = [e for e in pe.DIRECTORY_ENTRY_RESOURCE.entries if e.id in types]
    return sum(lang.data.struct.Size for e in entries for n in e.directory.entries for lang in n.directory.entries)


print("resources in .rsrc: icon %d bytes of images and group, manifest %d bytes, the rest resource directories"
      % (resource_bytes((3, 14)), resource_bytes((24,))))
print()
print("| source file | code | constants |")
print("|---|---|---|")
objdump = "i686-w64-mingw32-objdump"
for obj in sorted(glob.glob(os.path.join(build, "CMakeFiles/uninstall.dir/src/*/*.obj"))):
    code = constants = 0
    for line in subprocess.run([objdump, "-h", obj], capture_output=True, text=True).stdout.splitlines():
        fields = line.split()
        if len(fields) > 2 and fields[0].isdigit():
            if fields[1].startswith(".text"):
                code += int(fields[2], 16)
            elif fields[1].startswith((".rdata", ".rodata")):
                constants += int(fields[2], 16)
    name = obj.split("uninstall.dir/")[1][:-len(".obj")]
    print("| %s | %d | %d |" % (name, code, constants))
