// Who may write where the copy and its script live. The second run and its script run from
// TEMP, which every program of the user may write; with an administrator's rights they must not
// run from, write to or delete anything that such a program could have put there or can still
// change. The first run makes a new folder of its own inside TEMP, never one that is already
// there, link or not, and where it holds an administrator's rights only administrators and the
// system may change anything in it.
#ifndef HAND_OFF_FOLDER_H
#define HAND_OFF_FOLDER_H

// Creates a new folder TEMP\QuendraUninstallN, N the first number from 1 to 200 whose name is
// not taken, with the security this run needs. Puts its path, with a trailing backslash, into
// folder (MAX_PATH bytes). 0 when TEMP is unknown or no folder could be created.
int CreateHandOffFolder(char* folder);

// 1 when the folder's path (without a trailing backslash) names a folder that CreateHandOffFolder
// makes: its long name is "QuendraUninstall" and a number, which goes into name (MAX_PATH).
int FindHandOffFolderName(const char* folder, char* name);

#endif
