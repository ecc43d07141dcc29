// The names by which the uninstaller finds the one product it serves.
// Each is its own literal on purpose: none is put together from another at run time.
// Declared inline so that the program holds one copy of each, however many files use it.
#ifndef PRODUCT_NAMES_H
#define PRODUCT_NAMES_H

inline constexpr char DisplayName[] = "QUENDRA Dovrance 98";
inline constexpr char InternalSwitch[] = "/internally";
inline constexpr char UninstallerFileName[] = "uninstall.exe";
inline constexpr char CompanyKeyPath[] = "Software\\QUENDRA Software";
inline constexpr char ProductKeyPath[] = "Software\\QUENDRA Software\\Dovrance";
inline constexpr char MainExecutableName[] = "Dovrance.exe";
// Below HKEY_LOCAL_MACHINE: the product's entry in the list of installed programs, and the value
// of its product key that names the install folder.
inline constexpr char UninstallEntryPath[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuendraDovrance";
// A folder of this name, read from the separator before it, is the company folder.
inline constexpr char CompanyFolderMarker[] = "\\QUENDRA Software";
// Three names end longer ones: each is read from the longer one's tail, one copy of the text in
// the program for both.
inline constexpr const char* ProductTag = UninstallEntryPath + sizeof UninstallEntryPath - sizeof "QuendraDovrance";
inline constexpr const char* ProductKeyName = ProductKeyPath + sizeof ProductKeyPath - sizeof "Dovrance";
inline constexpr const char* CompanyKeyName = CompanyFolderMarker + 1;
inline constexpr char InstallPathValueName[] = "InstallPath";

#endif
