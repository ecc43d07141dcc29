#include "platform/own_items.h"

#include "platform/nt_files.h"
#include "platform/path_text.h"
#include "platform/product_files.h"
#include "platform/system_paths.h"

const int BasicInformationClass = 4;        // FileBasicInformation
const int DispositionInformationClass = 13;  // FileDispositionInformation
// The attributes a program may set; the others (compressed, encrypted...) are refused.
const DWORD SettableAttributes = 0x31A7;
// Every handle here reads its item's attributes, for the check.
const ACCESS_MASK CheckedAccess = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
const ULONG SharingAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A held folder may be listed, and shares nothing with a program that would delete, rename or
// swap it. Windows weighs sharing only against handles with data or delete access: the list
// access makes it weigh this one. It holds no right to delete the folder, which would refuse
// every program that lists the folder sharing read and write only, the search by its path
// among them; a folder is removed through a handle of its own, opened for that.
const ACCESS_MASK HeldAccess = CheckedAccess | FILE_LIST_DIRECTORY;
const ACCESS_MASK RemovalAccess = CheckedAccess | DELETE;
const ULONG HeldSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
// The access and sharing of each use of a folder, in the order of FolderUse.
const ACCESS_MASK FolderAccess[] = {CheckedAccess, HeldAccess, RemovalAccess};
const ULONG FolderSharing[] = {SharingAll, HeldSharing, HeldSharing};

// A drive path (C:\...) or a network path (\\server\share\..., as redirected folders are):
// \\?\, \\.\ and \??\ reach devices and the object manager's names, where a user may make a
// link to any file, and a relative path names whatever the current folder holds.
static int IsPlainPath(const char* path)
{
    if (path[0] == '\\') {
        return path[1] == '\\' && path[2] != '?' && path[2] != '.';
    }
    return path[1] == ':' && path[2] == '\\';
}

// The attributes of what the handle holds; INVALID_FILE_ATTRIBUTES, which has every bit, when
// they cannot be read. nameCount gets the number of names of a file that has several.
static DWORD ReadAttributes(HANDLE item, DWORD* nameCount)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(item, &information)) {
        return INVALID_FILE_ATTRIBUTES;
    }
    *nameCount = information.nNumberOfLinks;
    return information.dwFileAttributes;
}

// Opens the folder name (length letters) inside folder as itself, and keeps the handle only
// where it holds a folder that is no link: no reparse point, which links, junctions and mounted
// drives are. use is that of OpenOwnFolder.
static HANDLE OpenFolderItem(HANDLE folder, const WCHAR* name, int length, int use)
{
    HANDLE item;
    DWORD names;
    OpenNtItem(folder, name, length, FolderAccess[use], 0, 0, FolderSharing[use], FILE_OPEN,
               FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, &item);
    if (item != INVALID_HANDLE_VALUE &&
        (ReadAttributes(item, &names) & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
            FILE_ATTRIBUTE_DIRECTORY) {
        CloseHandle(item);
        item = INVALID_HANDLE_VALUE;
    }
    return item;
}

typedef DWORD(WINAPI* WideAttributesReader)(const WCHAR* path);

// 1 when the folder that the first end letters of the path name (in the system's form, \??\...)
// reads as a link or junction by its name, or cannot be read. Wine makes links of the Unix kind,
// says so only when asked by name, and opens through them whatever the handle asks: this is a
// further refusal, never a reason to go on, which the handles decide. The name goes as
// \\?\..., the same path in the form the Win32 functions take as it stands.
static int NamesLink(WCHAR* ntPath, int end)
{
    WideAttributesReader readAttributes =
        (WideAttributesReader)FindSystemFunction(Kernel32Name, "GetFileAttributesW");
    WCHAR kept = ntPath[end];
    ntPath[end] = 0;
    ntPath[1] = '\\';
    DWORD attributes = readAttributes ? readAttributes(ntPath) : INVALID_FILE_ATTRIBUTES;
    ntPath[1] = '?';
    ntPath[end] = kept;
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;  // INVALID_FILE_ATTRIBUTES has the bit
}

// The walk starts at the drive's root (\??\C:\, three backslashes) or the share's
// (\??\UNC\server\share\, five); each folder after it is opened inside the one before, and the
// one before is let go. Doubled backslashes and a trailing one name no folder of their own.
HANDLE OpenOwnFolder(const char* path, int use)
{
    WCHAR ntPath[MAX_PATH + 8];
    if (!RunsOnWindowsNt()) {
        return 0;
    }
    int length = IsPlainPath(path) ? BuildNtPath(path, ntPath, MAX_PATH + 8) - 1 : 0;
    int rootParts = path[0] == '\\' ? 5 : 3;
    int end = 0;
    while (end < length && rootParts) {
        rootParts -= ntPath[end++] == '\\';
    }
    while (length > end && ntPath[length - 1] == '\\') {
        --length;
    }
    if (length <= 0 || rootParts) {
        return INVALID_HANDLE_VALUE;
    }
    HANDLE folder = OpenFolderItem(0, ntPath, end, CheckedFolder);
    while (folder != INVALID_HANDLE_VALUE && end < length) {
        int start = end;
        while (end < length && ntPath[end] != '\\') {
            ++end;
        }
        int last = end == length;
        HANDLE next = folder;
        if (end > start) {
            next = NamesLink(ntPath, end) ? INVALID_HANDLE_VALUE
                                          : OpenFolderItem(folder, ntPath + start, end - start, last ? use : CheckedFolder);
            CloseHandle(folder);
        }
        folder = next;
        end += !last;
    }
    return folder;
}

// Clears the read-only attribute and deletes the file through the handle; a file that stays
// gets its attributes back. The basic information is four 64-bit times (zero: unchanged) and
// the attributes, 40 bytes.
static int DeleteThroughHandle(HANDLE file, DWORD attributes)
{
    DWORD basic[10] = {0};
    BYTE deleteFile = TRUE;  // FILE_DISPOSITION_INFORMATION
    DWORD readOnly = attributes & FILE_ATTRIBUTE_READONLY;
    basic[8] = (attributes & SettableAttributes & ~readOnly) | FILE_ATTRIBUTE_NORMAL;
    if (readOnly && !SetNtInformation(file, basic, sizeof basic, BasicInformationClass)) {
        return 0;
    }
    if (SetNtInformation(file, &deleteFile, sizeof deleteFile, DispositionInformationClass)) {
        return 1;
    }
    basic[8] = attributes & SettableAttributes;
    if (readOnly) {
        SetNtInformation(file, basic, sizeof basic, BasicInformationClass);
    }
    return 0;
}

// A plain file: not a link, not a folder, and not a read-only name of a file with several,
// whose attribute the other names share and would lose.
int DeleteOwnFileIn(HANDLE folder, const char* folderPath, const char* name)
{
    if (!folder) {
        char path[MAX_PATH];
        if (!BuildChildPath(path, folderPath, name)) {
            return 0;
        }
        return DeleteProductFile(path) ? 1 : GetLastError() == ERROR_FILE_NOT_FOUND ? -1 : 0;
    }
    WCHAR wide[MAX_PATH];
    int length = MultiByteToWideChar(CP_ACP, 0, name, -1, wide, MAX_PATH) - 1;
    HANDLE file = INVALID_HANDLE_VALUE;
    NTSTATUS opened = 0;
    // One name, opened inside the folder: a separator in it (a letter that the ANSI code page
    // gives as "\\" by its best fit, as the search may give it) would make a path, whose links
    // on the way Windows follows.
    if (folder != INVALID_HANDLE_VALUE && length > 0 && FindLastSeparator((char*)name) == name) {
        opened = OpenNtItem(folder, wide, length, CheckedAccess | FILE_WRITE_ATTRIBUTES | DELETE, 0, 0, SharingAll,
                            FILE_OPEN, FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, &file);
    }
    if (file == INVALID_HANDLE_VALUE) {
        return opened == NameNotFoundStatus ? -1 : 0;
    }
    DWORD names = 0;
    DWORD attributes = ReadAttributes(file, &names);
    int deleted = !(attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
                  (names == 1 || !(attributes & FILE_ATTRIBUTE_READONLY)) && DeleteThroughHandle(file, attributes);
    CloseHandle(file);
    return deleted;
}

void CloseOwnFolder(HANDLE folder)
{
    if (folder && folder != INVALID_HANDLE_VALUE) {
        CloseHandle(folder);
    }
}

int RemoveOwnFolder(const char* path)
{
    BYTE deleteFolder = TRUE;
    HANDLE folder = OpenOwnFolder(path, FolderToRemove);
    if (!folder) {
        return RemoveDirectoryA(path) != 0;
    }
    int removed = folder != INVALID_HANDLE_VALUE &&
                  SetNtInformation(folder, &deleteFolder, sizeof deleteFolder, DispositionInformationClass);
    CloseOwnFolder(folder);
    return removed;
}

// The folder is opened with its separator, so that a drive's root stays one ("C:\"); on
// Windows 95, 98 and ME the file's path is built from the folder without it, and a path that
// starts with its only separator names the root of the current drive, as it always did there.
int DeleteOwnFile(char* path)
{
    char* cut = FindLastSeparator(path);
    char first = cut[1];
    cut[1] = 0;
    HANDLE folder = OpenOwnFolder(path, CheckedFolder);
    cut[1] = first;
    *cut = 0;
    int deleted = DeleteOwnFileIn(folder, path, cut + 1) > 0;
    CloseOwnFolder(folder);
    *cut = '\\';
    return deleted;
}
