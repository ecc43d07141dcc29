// Deleting files and folders where a program of the user's may make links and junctions: the
// user's own folders that the shortcuts lie in, and an install folder or company folder that
// users may write (as a folder made directly below C:\ lets them). The removal runs with an
// administrator's rights on NT, while such a program may swap any folder on the way for a link
// between any two calls. So on NT nothing is deleted by its path: each folder is opened inside
// the one before it as itself, never followed where it is a link, and checked through its
// handle; each file is opened inside the folder's handle, checked and deleted through its own
// handle. A folder that became a link after its check leads nowhere: the handles hold what was
// checked. Windows 95, 98 and ME know no links and give the user every right: there the paths
// are used as they are.
#ifndef OWN_ITEMS_H
#define OWN_ITEMS_H

#include "platform/platform_services.h"

// What a folder is opened for: only to be checked and to open what is in it, sharing everything
// (the folders on the way, the user's folders the shortcuts lie in); to be held while its files
// go, so that nobody renames, deletes or swaps it until the handle closes (sharing read and
// write, not delete); to be removed.
enum FolderUse { CheckedFolder, HeldFolder, FolderToRemove };

// Opens the folder that path names (a drive path C:\... or a network path \\server\share\...;
// no other form) as itself, with no link or junction on the way, for the given use. The handle,
// for the caller to let go of with CloseOwnFolder; INVALID_HANDLE_VALUE when refused; 0 on
// Windows 95, 98 and ME, where the functions below then use the paths.
HANDLE OpenOwnFolder(const char* path, int use);

// Deletes the file name inside folder (folderPath on Windows 95, 98 and ME), read-only or not,
// where it is a plain file, not a link and not a folder: 1 when deleted, -1 when there is no
// item of that name, 0 when it stays.
int DeleteOwnFileIn(HANDLE folder, const char* folderPath, const char* name);

// Lets go of a folder's handle, as OpenOwnFolder or the hand-off gives it: 0 and
// INVALID_HANDLE_VALUE hold none.
void CloseOwnFolder(HANDLE folder);

// Removes the folder that path names, where it is empty: on NT opened for that as OpenOwnFolder
// opens it, and removed through its handle. 1 when it goes.
int RemoveOwnFolder(const char* path);

// Deletes the file at path (whose last separator is a backslash) as DeleteOwnFileIn deletes it from its
// folder, opened by OpenOwnFolder; 1 when it is gone. The path is changed while it is read, and
// given back.
int DeleteOwnFile(char* path);

#endif
