#include "platform/path_text.h"
#include "platform/product_files.h"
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

// Builds folder + "\" + name; 0 when it would not fit.
static int BuildChildPath(char* path, const char* folder, const char* name)
{
    return CopyText(path, MAX_PATH, folder) && AppendText(path, MAX_PATH, "\\") &&
           AppendText(path, MAX_PATH, name);
}

static void DeleteListedFiles(const char* installFolder)
{
    char path[MAX_PATH];
    // next ends one past the list's last name, where nothing is read.
    for (const char *name = MainExecutableName, *next = OtherInstallFiles; *name;
         name = next, next = NextName(next)) {
        if (BuildChildPath(path, installFolder, name)) {
            DeleteProductFile(path);
        }
    }
}

// The search lists the folder itself and its parent as "." and "..".
static int IsDotEntry(const char* name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// A link or junction carries this attribute: what it points to is not the product's, so it is
// neither entered nor deleted through. Attributes that cannot be read (INVALID_FILE_ATTRIBUTES
// has every bit set) count as a link's: a folder that cannot be checked may lead anywhere.
static int IsLink(DWORD attributes)
{
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Every file of the picture folder goes, whatever its name; sub-folders are not entered, so
// one of them keeps the picture folder in place, and so does a link among its files. A picture
// folder that is itself a link stays, and with it the install folder.
static void RemovePictureFolder(const char* installFolder)
{
    char folder[MAX_PATH];
    char pattern[MAX_PATH];
    char path[MAX_PATH];
    WIN32_FIND_DATAA found;
    if (!BuildChildPath(folder, installFolder, PictureFolderName) ||
        IsLink(GetFileAttributesA(folder))) {
        return;
    }
    if (BuildChildPath(pattern, folder, "*.*")) {
        HANDLE search = FindFirstFileA(pattern, &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if (!IsDotEntry(found.cFileName) && !IsLink(found.dwFileAttributes) &&
                    BuildChildPath(path, folder, found.cFileName)) {
                    DeleteProductFile(path);
                }
            } while (FindNextFileA(search, &found));
            FindClose(search);
        }
    }
    RemoveDirectoryA(folder);
}

// The installed uninstaller is the file the first run was started from; that run ends right
// after starting this one, so its file is retried for a bounded time while it is still in use.
static void DeleteInstalledUninstaller(const char* installFolder)
{
    char path[MAX_PATH];
    if (!BuildChildPath(path, installFolder, UninstallerFileName)) {
        return;
    }
    DWORD attributes = ClearReadOnly(path);
    int retries = 0;
    while (!DeleteFileA(path) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        if (++retries > UninstallerRetryLimit) {
            RestoreAttributes(path, attributes);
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
        RemoveDirectoryA(parent);
    }
}

void RemoveInstalledFiles(const char* installFolder)
{
    DeleteListedFiles(installFolder);
    RemovePictureFolder(installFolder);
    DeleteInstalledUninstaller(installFolder);
    // A folder that still holds anything (a user's file, an uninstaller that outlived the
    // retries) stays, and so does everything above it.
    if (!RemoveDirectoryA(installFolder)) {
        return;
    }
    RemoveCompanyFolder(installFolder);
    SHChangeNotify(SHCNE_RMDIR, SHCNF_PATH, installFolder, 0);
}
