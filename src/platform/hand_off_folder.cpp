#include "platform/hand_off_folder.h"

#include "platform/folder_security.h"

#include "platform/nt_files.h"
#include "platform/path_text.h"
#include "platform/system_paths.h"
#include "product/product_names.h"

const char HandOffFolderBaseName[] = "QuendraUninstall";
// Names tried before the run gives up: each one drawn anew.
const int HandOffFolderLimit = 200;
// The folder of the Windows folder that the system keeps its own temporary files in.
const char SystemTempFolderName[] = "Temp\\";
const char StartFailedText[] = "Can not start uninstall.exe in TEMP.";

typedef BOOL(WINAPI* TokenMembershipChecker)(HANDLE token, void* group, BOOL* isMember);

// Whether this process holds an administrator's rights now: 1 for a member of Administrators
// whose membership is enabled, which on Vista and later means elevated; 0 for any other, and
// on Windows without the check (95, 98, NT 4.0); -1 where the check fails, which answers
// neither and must not be taken for a no.
static int HoldsAdministratorRights()
{
    TokenMembershipChecker checkMembership =
        (TokenMembershipChecker)FindSystemFunction(Advapi32Name, "CheckTokenMembership");
    BOOL member = FALSE;
    if (!checkMembership) {
        return 0;
    }
    return !checkMembership(0, (void*)AdministratorsGroup, &member) ? -1 : member != FALSE;
}

typedef BOOLEAN(WINAPI* RandomFiller)(void* buffer, ULONG size);
typedef BOOL(WINAPI* SecurityReader)(HANDLE object, DWORD parts, void* descriptor, DWORD size,
                                     DWORD* needed);

const NTSTATUS NameCollisionStatus = (NTSTATUS)0xC0000035;
// The folder's handle reads its list and attributes, and its security. Windows weighs sharing
// only against handles that have data or delete access: one that read only attributes and
// security would hold nothing.
const ACCESS_MASK HeldFolderAccess = READ_CONTROL | FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | SYNCHRONIZE;
// The number that follows the folder's base name: a random one, which no other program can know
// beforehand, where Windows makes them (XP and later); else the try's own count, as on 95, 98,
// NT 4.0 and 2000, where the folder lies in the TEMP of a user whose programs hold the same
// rights as this run anyway. 0 where the system's Temp would get a number anyone can know.
static int DrawFolderNumber(int attempt, int inSystemTemp, DWORD* number)
{
    RandomFiller fillRandom = (RandomFiller)FindSystemFunction(Advapi32Name, "SystemFunction036");
    if (fillRandom && fillRandom(number, sizeof *number)) {
        return 1;
    }
    *number = (DWORD)attempt;
    return !inSystemTemp;
}

// Makes the folder and opens it in one call, so that there is no moment when it exists and is
// not held: with the descriptor given (or the security its parent passes on), never through a
// link at its name (a name that exists, link or not, is taken), sharing read and write but not
// delete, so that nobody renames, deletes or swaps it while the handle is open, and inheritable,
// for the copy. 1 when made, 0 when the name is taken, -1 when Windows refused.
static int CreateHeldFolder(const char* path, const void* descriptor, HANDLE* hold)
{
    WCHAR ntPath[MAX_PATH + 8];
    int length = BuildNtPath(path, ntPath, MAX_PATH + 8);
    *hold = INVALID_HANDLE_VALUE;
    if (!length) {
        return -1;
    }
    NTSTATUS result = OpenNtItem(0, ntPath, length - 1, HeldFolderAccess, descriptor, 1,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE,
                                 FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, hold);
    if (*hold != INVALID_HANDLE_VALUE) {
        return 1;
    }
    return result == NameCollisionStatus ? 0 : -1;
}

// Where the first run keeps the folder in the system's Temp; a copy that cannot tell checks its
// folder as if it were there.
static int KeepsHandOffInSystemTemp()
{
    return RunsOnVistaOrLater() && HoldsAdministratorRights() != 0;
}

// Where the folder goes, with a trailing backslash. Elevated on Vista and later, the system's
// own Temp: every folder on its path belongs to the system, and the user may add to it but not
// rename or delete what others made there, so the folder cannot be swapped for the user's own
// between its making and the copy's start. GetWindowsDirectoryA would not do: on a terminal
// server it names a folder of the user's.
static int FindHandOffParent(char* parent, int inSystemTemp)
{
    typedef UINT(WINAPI * WindowsFolderReader)(LPSTR buffer, UINT size);
    if (!inSystemTemp) {
        return FindTempFolder(parent) && EndWithBackslash(parent, MAX_PATH);
    }
    WindowsFolderReader readWindowsFolder =
        (WindowsFolderReader)FindSystemFunction(Kernel32Name, "GetSystemWindowsDirectoryA");
    return readWindowsFolder && FitsPath(readWindowsFolder(parent, MAX_PATH)) &&
           EndWithBackslash(parent, MAX_PATH) && AppendText(parent, MAX_PATH, SystemTempFolderName);
}

// On NT the folder is made and held in one call, then checked through its handle: with the
// descriptor where the run holds an administrator's rights. In the user's TEMP a Windows that
// refuses the descriptor (XP needs a privilege for the label, and there the user's programs hold
// the same rights anyway) gets a plain folder rather than no uninstall; in the system's Temp a
// plain folder would take that folder's rights, which let every user add to it, so there it is
// the descriptor or nothing. Windows 95, 98 and ME make a plain folder and hold none. 1 when
// made, 0 when the name is taken, -1 when refused.
static int CreateFolder(const char* path, int administrator, int inSystemTemp, HANDLE* hold)
{
    if (!RunsOnWindowsNt()) {
        *hold = INVALID_HANDLE_VALUE;
        return CreateDirectoryA(path, 0) ? 1 : GetLastError() == ERROR_ALREADY_EXISTS ? 0 : -1;
    }
    int created = administrator ? CreateHeldFolder(path, AdministratorsOnlyDescriptor, hold) : -1;
    if (created < 0 && !inSystemTemp) {
        created = CreateHeldFolder(path, 0, hold);
    }
    if (created > 0 && !ConfirmHandOffFolder(*hold, inSystemTemp)) {
        CloseHandle(*hold);
        *hold = INVALID_HANDLE_VALUE;
        RemoveDirectoryA(path);
        return -1;
    }
    return created;
}

int CreateHandOffFolder(char* folder, char* parent, HANDLE* hold)
{
    char number[16];
    int administrator = HoldsAdministratorRights();
    int inSystemTemp = administrator && RunsOnVistaOrLater();
    *hold = INVALID_HANDLE_VALUE;
    if (administrator < 0 || !FindHandOffParent(parent, inSystemTemp)) {
        return 0;
    }
    // A TEMP folder that does not exist yet is made first, as a plain folder of the user's.
    if (!inSystemTemp) {
        CreateDirectoryA(parent, 0);
    }
    for (int attempt = 1; attempt <= HandOffFolderLimit; ++attempt) {
        DWORD drawn;
        if (!DrawFolderNumber(attempt, inSystemTemp, &drawn)) {
            return 0;
        }
        wsprintfA(number, "%u", (unsigned)drawn);
        // Made only where the copy's path inside it fits, so that no folder is left for nothing.
        if (!JoinPath(folder, parent, HandOffFolderBaseName) ||
            !AppendText(folder, MAX_PATH, number) ||
            lstrlenA(folder) + 1 + lstrlenA(UninstallerFileName) >= MAX_PATH) {
            return 0;
        }
        int created = CreateFolder(folder, administrator, inSystemTemp, hold);
        if (created < 0) {
            return 0;
        }
        // The backslash fits: the copy's longer path was measured above.
        if (created > 0) {
            return EndWithBackslash(folder, MAX_PATH);
        }
    }
    return 0;
}

// The last part of the folder's path may be its short name ("QUENDR~1"), where Windows gave this
// program its path in short form: a search for the folder itself reports its long name.
int FindHandOffFolderName(const char* folder, char* name)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(folder, &found);
    if (search == INVALID_HANDLE_VALUE) {
        return 0;
    }
    FindClose(search);
    const char* longName = found.cFileName;
    int i = 0;
    while (HandOffFolderBaseName[i] && longName[i] == HandOffFolderBaseName[i]) {
        ++i;
    }
    int end = i;
    while (longName[end] >= '0' && longName[end] <= '9') {
        ++end;
    }
    return !HandOffFolderBaseName[i] && end > i && !longName[end] &&
           (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && CopyText(name, MAX_PATH, longName);
}

int ConfirmHandOffFolder(HANDLE folder, int administratorsOnly)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(folder, &information) ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) !=
            FILE_ATTRIBUTE_DIRECTORY) {
        return 0;
    }
    // Wine keeps no security of a file that it enforces (it reports what the Unix permissions
    // say): there only the folder itself is checked. Only Wine's NTDLL exports its version.
    if (!administratorsOnly || FindSystemFunction(NtdllName, "wine_get_version")) {
        return 1;
    }
    BYTE descriptor[1024];
    DWORD needed = 0;
    SecurityReader readSecurity = (SecurityReader)FindSystemFunction(Advapi32Name, "GetKernelObjectSecurity");
    return readSecurity &&
           readSecurity(folder, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION,
                        descriptor, sizeof descriptor, &needed) &&
           needed <= sizeof descriptor && MeansAdministratorsOnly(descriptor, needed);
}

// The folder opened as itself, never followed where it is a link, and held as the first run
// holds it.
static HANDLE OpenHeldFolder(const char* folder)
{
    return CreateFileA(folder, HeldFolderAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, 0);
}

HANDLE HoldHandOffFolder()
{
    char folder[MAX_PATH];
    if (!KeepsHandOffInSystemTemp()) {
        return 0;
    }
    if (!FindModulePath(folder)) {
        return INVALID_HANDLE_VALUE;
    }
    *FindLastSeparator(folder) = 0;
    HANDLE handle = OpenHeldFolder(folder);
    if (handle != INVALID_HANDLE_VALUE && !ConfirmHandOffFolder(handle, 1)) {
        CloseHandle(handle);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}
