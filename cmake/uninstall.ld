/* The program's sections by access: code that may run but not be written, constants and the
   import tables that may only be read (the loader makes the import address table writable
   while it fills it, as it does for every program whose linker merges the imports into the
   constants), the icon, and the relocations that let modern Windows load the program at any
   address. Each section of a PE file is padded to 512 bytes in the file, so there are no more
   of them than the access rules ask for. */
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + (__section_alignment__ < 0x1000 ? . : __section_alignment__) :
  {
    *(.text) *(SORT(.text$*)) *(.text.*)
  }
  /* The import descriptors first, the zeroes that end their list, then the tables they name, in
     the order the linker's own script writes them: the lookup tables, the address tables that
     the loader fills, the functions' names, and the import libraries' name sections (the DLLs'
     names, and a pointer from each function's member that pulls the library's head into the
     link). The linker finds the import directory and the import address table by these four
     symbols (it would look for a section named .idata otherwise); the directory ends where
     ".idata$4" stands. */
  .rdata BLOCK(__section_alignment__) :
  {
    ".idata$2" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    ".idata$4" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$4))
    ".idata$5" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$5))
    ".idata$6" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
    *(.rdata) *(SORT(.rdata$*)) *(.rodata) *(.rodata.*)
  }
  .data BLOCK(__section_alignment__) : { *(.data) *(SORT(.data$*)) *(.bss) *(COMMON) }
  .rsrc BLOCK(__section_alignment__) : SUBALIGN(4) { KEEP (*(.rsrc)) KEEP (*(.rsrc$*)) }
  /* An empty block ends the relocations: a program that asks to be loaded at any address must
     have them, and the 64-bit build has no address of its own to relocate. The finishing step
     takes it out again where the linker wrote blocks of its own. */
  .reloc BLOCK(__section_alignment__) : { *(.reloc) LONG (0x1000); LONG (8); }
  /DISCARD/ : { *(.drectve) *(.note.GNU-stack) *(.comment) *(.debug*) *(.eh_frame*) *(.pdata*) *(.xdata*) }
}
