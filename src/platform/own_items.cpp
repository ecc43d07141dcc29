#include "platform/own_items.h"

#include "platform/path_text.h"
#include "platform/product_files.h"
#include "platform/system_paths.h"

typedef DWORD(WINAPI* FinalPathReader)(HANDLE file, LPWSTR path, DWORD size, DWORD flags);
typedef BOOL(WINAPI* FileInformationWriter)(HANDLE file, int informationClass, LPVOID information,
                                            DWORD size);

const int BasicInformation = 0;        // FileBasicInfo
const int DispositionInformation = 4;  // FileDispositionInfo
// The attributes a program may set; the others (compressed, encrypted...) are refused.
const DWORD SettableAttributes = 0x31A7;
// Windows names a handle's file with \\?\ before a drive path and \\?\UNC before a network
// path: room for either before a path of up to MAX_PATH - 1 letters.
const DWORD FinalPathSize = MAX_PATH + 6;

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

// 1 when a folder on the way is a link or a junction, or cannot be read: what lies below it is
// someone else's. The drive, or the server and its share, are where the path starts.
static int PassesThroughLink(char* path)
{
    int rootParts = path[0] == '\\' ? 4 : 1;
    for (char* c = path; *c; c = CharNextA(c)) {  // a letter's second byte may be that of "\"
        if (*c == '\\' && --rootParts < 0) {
            *c = 0;
            DWORD attributes = GetFileAttributesA(path);  // INVALID_FILE_ATTRIBUTES has the bit
            *c = '\\';
            if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                return 1;
            }
        }
    }
    return 0;
}

// 1 when the handle holds a plain file whose attributes may change: not a link itself, not a
// folder, and not a name of a file with several, whose attributes the other names share.
static int IsPlainFile(HANDLE file, DWORD* attributes)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information)) {
        return 0;
    }
    *attributes = information.dwFileAttributes;
    return !(*attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
           (information.nNumberOfLinks == 1 || !(*attributes & FILE_ATTRIBUTE_READONLY));
}

// 1 when the file the handle holds lies in the folder the path names, as Windows names its
// folder now: after a link re-pointed since the walk, the two differ. The path's own name was
// opened without following it, so only the folders can lead elsewhere; and only the folders are
// compared, since a folder named outside the ANSI code page gives the name its short form too.
static int LiesInFolderOf(HANDLE file, char* path, FinalPathReader readFinalPath)
{
    WCHAR wide[FinalPathSize];
    char reached[MAX_PATH];
    DWORD length = readFinalPath(file, wide, FinalPathSize, 0);
    if (!length || length >= FinalPathSize) {
        return 0;
    }
    WCHAR* start = wide + 4;  // \\?\C:\...
    if (wide[5] != ':') {
        start = wide + 6;  // \\?\UNC\server\share\... as \\server\share\...
        start[0] = '\\';
    }
    if (!ConvertToAnsiPath(start, reached)) {
        return 0;
    }
    *FindLastSeparator(reached) = 0;
    char* cut = FindLastSeparator(path);
    *cut = 0;
    int same = !lstrcmpiA(reached, path);
    *cut = '\\';
    return same;
}

// Clears the read-only attribute and deletes the file through the handle; a file that stays
// gets its attributes back. The basic information is four 64-bit times (zero: unchanged) and
// the attributes, 40 bytes.
static int DeleteThroughHandle(HANDLE file, DWORD attributes, FileInformationWriter writeInformation)
{
    DWORD basic[10] = {0};
    BYTE deleteFile = TRUE;  // FILE_DISPOSITION_INFO
    DWORD readOnly = attributes & FILE_ATTRIBUTE_READONLY;
    basic[8] = (attributes & SettableAttributes & ~readOnly) | FILE_ATTRIBUTE_NORMAL;
    if (readOnly && !writeInformation(file, BasicInformation, basic, sizeof basic)) {
        return 0;
    }
    if (writeInformation(file, DispositionInformation, &deleteFile, sizeof deleteFile)) {
        return 1;
    }
    basic[8] = attributes & SettableAttributes;
    if (readOnly) {
        writeInformation(file, BasicInformation, basic, sizeof basic);
    }
    return 0;
}

// The file is opened as itself, not followed where it is a link. On Vista and later the folder
// it really lies in is checked and the file changed and deleted through that handle, so that a
// link re-pointed meanwhile changes nothing; NT 4.0, 2000 and XP delete it by its path once the
// handle has shown a plain file.
int DeleteOwnFile(char* path)
{
    if (!RunsOnWindowsNt()) {
        return DeleteProductFile(path);
    }
    if (!IsPlainPath(path) || PassesThroughLink(path)) {
        return 0;
    }
    FinalPathReader readFinalPath =
        (FinalPathReader)FindSystemFunction(Kernel32Name, FinalPathFunctionName);
    FileInformationWriter writeInformation =
        (FileInformationWriter)FindSystemFunction(Kernel32Name, "SetFileInformationByHandle");
    int throughHandle = readFinalPath && writeInformation;
    HANDLE file = CreateFileA(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, 0);
    if (file == INVALID_HANDLE_VALUE) {
        return 0;
    }
    DWORD attributes = 0;
    int plain = IsPlainFile(file, &attributes);
    int deleted = plain && throughHandle && LiesInFolderOf(file, path, readFinalPath) &&
                  DeleteThroughHandle(file, attributes, writeInformation);
    CloseHandle(file);
    return plain && !throughHandle ? DeleteProductFile(path) : deleted;
}
