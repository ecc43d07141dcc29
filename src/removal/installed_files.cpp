#include "platform/own_items.h"
#include "platform/path_text.h"
#include "product/product_names.h"
#include "removal/removal_steps.h"

// The product's files in the install folder, deleted in this order: the main program first,
// then these, one text, each name ended by a zero and the list by an empty name.
constexpr char OtherInstallFiles[] =
    "Tessily.htm\0"
    "quillane.txt\0"
    "ovelt.txt\0"
    "QUENDRA Dovrance 98 Wendrip.url\0"
    "pellory.htm\0"
    "skelvin.htm\0"
    "torvic.exe\0"
    "kwandle.exe\0"
    "kwandle_dll.dll\0"
    "pobbelin.mid\0";
static_assert(OtherInstallFiles[sizeof OtherInstallFiles - 2] == 0, "the list ends with an empty name");
const char PictureFolderName[] = "vandrel";
const int UninstallerRetryLimit = 50;
const DWORD UninstallerRetryPauseMs = 50;

// Each name of the list goes from the install folder.
static void DeleteListedFiles(HANDLE installFolder, const char* installPath)
{
    // next ends one past the list's last name, where nothing is read.
    for (const char *name = MainExecutableName, *next = OtherInstallFiles; *name;
         name = next, next = NextName(next)) {
        DeleteOwnFileIn(installFolder, installPath, name);
    }
}

// Every file of the picture folder goes, whatever its name; sub-folders are not entered, so
// one of them keeps the picture folder in place, and so does a link among its files. A picture
// folder that is itself a link stays, and with it the install folder. It is opened from the
// drive's root again, folder by folder, which the install folder held keeps in place. The search
// by the folder's path only gives names: each is opened inside the folder held, so that a name
// found anywhere else deletes nothing but the picture folder's own file of that name.
static void RemovePictureFolder(const char* installPath)
{
    char folder[MAX_PATH];
    char pattern[MAX_PATH];
    WIN32_FIND_DATAA found;
    if (!BuildChildPath(folder, installPath, PictureFolderName)) {
        return;
    }
    HANDLE pictures = OpenOwnFolder(folder, HeldFolder);
    if (pictures == INVALID_HANDLE_VALUE) {
        return;
    }
    if (BuildChildPath(pattern, folder, "*.*")) {
        HANDLE search = FindFirstFileA(pattern, &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                // "." and ".." are folders too.
                if (!(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
                    DeleteOwnFileIn(pictures, folder, found.cFileName);
                }
            } while (FindNextFileA(search, &found));
            FindClose(search);
        }
    }
    CloseOwnFolder(pictures);
    RemoveOwnFolder(folder);
}

// The installed uninstaller is the file the first run was started from; that run ends right
// after starting this one, so its file is retried for a bounded time while it is still in use.
static void DeleteInstalledUninstaller(HANDLE installFolder, const char* installPath)
{
    int retries = 0;
    while (!DeleteOwnFileIn(installFolder, installPath, UninstallerFileName)) {
        if (++retries > UninstallerRetryLimit) {
            return;
        }
        Sleep(UninstallerRetryPauseMs);
    }
}

// The folder above the install folder goes only when it is the company's own folder (or lies
// inside it) and nothing else is left in it.
static void RemoveCompanyFolder(const char* installFolder)
{
    char parent[MAX_PATH];
    if (!CopyText(parent, MAX_PATH, installFolder)) {
        return;
    }
    // Windows reads "C:\x\y\" as y, as it reads "C:\x\y". A path without a separator ends
    // empty, and no empty path holds the marker.
    char* cut;
    while (*(cut = FindLastSeparator(parent)) && !cut[1]) {
        *cut = 0;
    }
    *cut = 0;
    if (ContainsText(parent, CompanyFolderMarker)) {
        RemoveOwnFolder(parent);
    }
}

// The install folder is held from before its first file goes until it is removed: nothing is
// deleted through a folder that a link has taken the place of. A folder on the way that is a
// link, or cannot be checked, keeps everything in it.
void RemoveInstalledFiles(const char* installPath)
{
    HANDLE installFolder = OpenOwnFolder(installPath, HeldFolder);
    if (installFolder == INVALID_HANDLE_VALUE) {
        return;
    }
    DeleteListedFiles(installFolder, installPath);
    RemovePictureFolder(installPath);
    DeleteInstalledUninstaller(installFolder, installPath);
    // A folder that still holds anything (a user's file, an uninstaller that outlived the
    // retries) stays, and so does everything above it.
    CloseOwnFolder(installFolder);
    if (RemoveOwnFolder(installPath)) {
        RemoveCompanyFolder(installPath);
        SHChangeNotify(SHCNE_RMDIR, SHCNF_PATH, installPath, 0);
    }
}
