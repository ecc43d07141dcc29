// Files and folders opened through NTDLL, on NT only (looked up at run time): by a name inside a
// folder already held, or by a whole path in the system's own form, and changed through the
// handle. The Win32 calls open only by a whole path, which a link on the way may lead elsewhere.
#ifndef NT_FILES_H
#define NT_FILES_H

#include "platform/platform_services.h"

// What NtCreateFile answers when no item has the name.
const NTSTATUS NameNotFoundStatus = (NTSTATUS)0xC0000034;

// The path in the form that NtCreateFile reads ("\??\C:\...", "\??\UNC\server\..."), as wide
// text of at most size letters: its length with the terminator, 0 for a path of any other form.
int BuildNtPath(const char* path, WCHAR* ntPath, int size);

// Calls NtCreateFile for the length letters of name, inside folder (0: name is a whole path in
// the system's form), case-insensitive, inheritable where inherit, with the descriptor given (0:
// what the folder passes on). item gets the handle, INVALID_HANDLE_VALUE when refused. Returns
// what NtCreateFile returned (negative when refused).
NTSTATUS OpenNtItem(HANDLE folder, const WCHAR* name, int length, ACCESS_MASK access, const void* descriptor,
                    int inherit, ULONG share, ULONG disposition, ULONG options, HANDLE* item);

// Calls NtSetInformationFile with the information of the given class; 1 when it was set.
int SetNtInformation(HANDLE item, void* information, ULONG size, int informationClass);

#endif
