// Who may write where the copy and its script live: a folder that only administrators may
// write, held from its making, proven through its handle. The second run and its script run from
// a temporary folder where every program of the user may add items; with an administrator's
// rights they must not run from, write to or delete anything that such a program could have put
// there or can still change. The first run makes a new folder of its own, under a name no other
// program can know beforehand, never one that is already there, link or not, and where it holds
// an administrator's rights only administrators and the system may change anything in it.
#ifndef HAND_OFF_FOLDER_H
#define HAND_OFF_FOLDER_H

#include "platform/folder_security.h"
#include "platform/platform_services.h"

// Creates a new folder QuendraUninstallN, N a random number (on Windows without random
// numbers, the first number from 1 to 200) whose name is not taken, with the security this run
// needs: in the system's Temp where the run is elevated on Vista or later, else in TEMP. Takes
// another number while a name is taken, at most 200 times. Puts its path and the path of the
// folder that holds it, each with a trailing backslash, into folder and parent (MAX_PATH bytes
// each), and into hold an inheritable handle that holds the folder from its making
// (INVALID_HANDLE_VALUE where Windows opens no folder, as 95, 98 and ME), for the caller to
// close. 0, with no folder made or held, when that folder is unknown, no folder could be
// created, or the one made fails ConfirmHandOffFolder.
int CreateHandOffFolder(char* folder, char* parent, HANDLE* hold);

// 1 when the open handle holds a folder, not a link or junction, and, where administratorsOnly,
// one whose security means what the first run asked for: owned by Administrators or SYSTEM,
// writable by them only, labelled high with no write up. A check that cannot be made refuses.
int ConfirmHandOffFolder(HANDLE folder, int administratorsOnly);

// The second run's folder, opened as itself, checked by ConfirmHandOffFolder and held so that it
// cannot be renamed or deleted until the handle is closed: 0 where no check is made (anywhere but
// elevated on Vista and later), INVALID_HANDLE_VALUE when the folder fails the check.
HANDLE HoldHandOffFolder();

// Told where the copy cannot start its work: from the first run, or from a copy that refuses
// its folder.
extern const char StartFailedText[];


// 1 when the folder's path (without a trailing backslash) names a folder that CreateHandOffFolder
// makes: its long name is "QuendraUninstall" and a number, which goes into name (MAX_PATH).
int FindHandOffFolderName(const char* folder, char* name);

#endif
