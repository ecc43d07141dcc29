// The security of the folder that the copy runs from where the run holds an administrator's
// rights: the descriptor the first run creates it with, and what a descriptor read back from
// Windows must mean. Windows does not keep a descriptor as it was given (sizes, generic rights,
// flags and entries passed on from the folder above may change), so the two are compared by
// meaning, never byte for byte.
#ifndef FOLDER_SECURITY_H
#define FOLDER_SECURITY_H

#include "platform/platform_services.h"

// A self-relative security descriptor: owned by Administrators, a protected list giving SYSTEM
// and Administrators full control of the folder and of what is made in it and nobody else
// anything, and a high integrity label with no write up.
extern const BYTE AdministratorsOnlyDescriptor[];
// BUILTIN\Administrators (S-1-5-32-544), as the descriptor holds it.
extern const BYTE* const AdministratorsGroup;

// 1 when the self-relative descriptor of size bytes (owner, access list and label read back)
// means: owned by Administrators or SYSTEM; no entry allows anyone else a right that writes,
// deletes, or changes the permissions or the owner, of the folder or of what is made in it;
// labelled high or above with no write up. A part missing or not whole within size, a null
// list, or an entry of any kind but allow and deny refuses.
int MeansAdministratorsOnly(const BYTE* descriptor, DWORD size);

#endif
