// Who may write where the copy and its script live. The second run and its script run from
// TEMP, which every program of the user may write; with an administrator's rights they must not
// run from, write to or delete anything that such a program could have put there or can still
// change. The first run makes a new folder of its own inside TEMP, never one that is already
// there, link or not, and where it holds an administrator's rights only administrators and the
// system may change anything in it.
#ifndef HAND_OFF_FOLDER_H
#define HAND_OFF_FOLDER_H

#include "platform/platform_services.h"

// Creates a new folder QuendraUninstallN, N the first number from 1 to 200 whose name is not
// taken, with the security this run needs: in the system's Temp where the run is elevated on
// Vista or later, else in TEMP. Puts its path and the path of the folder that holds it, each with a trailing
// backslash, into folder and parent (MAX_PATH bytes each), and into hold an inheritable handle
// that holds the folder (INVALID_HANDLE_VALUE where Windows opens no folder, as 95, 98 and ME),
// for the caller to close. 0, with no folder made or held, when that folder is unknown or no
// folder could be created.
int CreateHandOffFolder(char* folder, char* parent, HANDLE* hold);

// The second run's folder, opened as itself and held so that it cannot be renamed or deleted
// until the handle is closed: 0 where no check is made (anywhere but elevated on Vista and later),
// INVALID_HANDLE_VALUE when the folder is a link or lacks the security the first run gives it.
HANDLE HoldHandOffFolder();

// The folder's security where the run holds an administrator's rights: a self-relative security
// descriptor.
extern const BYTE AdministratorsOnlyDescriptor[];

// 1 when the folder's path (without a trailing backslash) names a folder that CreateHandOffFolder
// makes: its long name is "QuendraUninstall" and a number, which goes into name (MAX_PATH).
int FindHandOffFolderName(const char* folder, char* name);

#endif
