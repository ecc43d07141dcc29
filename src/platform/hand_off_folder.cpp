#include "platform/hand_off_folder.h"

#include "platform/path_text.h"
#include "platform/system_paths.h"
#include "product/product_names.h"

const char HandOffFolderBaseName[] = "QuendraUninstall";
const int HandOffFolderLimit = 200;
// The folder of the Windows folder that the system keeps its own temporary files in.
const char SystemTempFolderName[] = "Temp\\";

// The folder's security where the run holds an administrator's rights, as Windows stores it
// (a self-relative security descriptor): its own list, not inherited from TEMP, that gives
// SYSTEM and Administrators full control and Authenticated Users read and execute, for the
// folder and everything made in it; and a high integrity label that keeps lower processes from
// writing to it even where they would be allowed to. No owner: Windows makes Administrators
// the owner of what an elevated administrator creates.
const BYTE AdministratorsOnlyDescriptor[] = {
    1, 0, 0x14, 0x90,  // revision; control: self-relative, protected list, list and label present
    0, 0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0, 48, 0, 0, 0,  // owner, group, label list, access list
    // Label list: one mandatory label, high, no write up, inherited by files and folders.
    2, 0, 28, 0, 1, 0, 0, 0,
    0x11, 3, 20, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 16, 0x00, 0x30, 0, 0,
    // Access list: three entries, each inherited by files and folders.
    2, 0, 72, 0, 3, 0, 0, 0,
    0, 3, 20, 0, 0xFF, 0x01, 0x1F, 0, 1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0,  // SYSTEM: all
    0, 3, 24, 0, 0xFF, 0x01, 0x1F, 0, 1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0,  // Administrators: all
    0, 3, 20, 0, 0xA9, 0x00, 0x12, 0, 1, 1, 0, 0, 0, 0, 0, 5, 11, 0, 0, 0,  // Authenticated Users: read
};
// BUILTIN\Administrators (S-1-5-32-544), as the descriptor's second entry holds it.
const BYTE* const AdministratorsGroup = AdministratorsOnlyDescriptor + 84;

typedef BOOL(WINAPI* TokenMembershipChecker)(HANDLE token, void* group, BOOL* isMember);

// Whether this process holds an administrator's rights now: a member of Administrators whose
// membership is enabled, which on Vista and later means elevated. Windows without the check
// (95, 98, NT 4.0) answers no.
static int HoldsAdministratorRights()
{
    TokenMembershipChecker checkMembership =
        (TokenMembershipChecker)FindSystemFunction(Advapi32Name, "CheckTokenMembership");
    BOOL member = FALSE;
    return checkMembership && checkMembership(0, (void*)AdministratorsGroup, &member) && member;
}

// Creates the folder: with the descriptor where the run holds an administrator's rights, else
// with the security TEMP passes on. In the user's TEMP a Windows that refuses the descriptor (XP
// needs a privilege for the label, and there the user's programs hold the same rights anyway)
// gets a plain folder rather than no uninstall; in the system's Temp a plain folder would
// take that folder's rights, which let every user add to it, so there it is the descriptor or
// nothing. 1 when created, 0 when the name is taken, -1 when Windows refused.
static int CreateFolder(const char* path, SECURITY_ATTRIBUTES* security, int administrator, int inSystemTemp)
{
    if ((administrator && CreateDirectoryA(path, security)) || (!inSystemTemp && CreateDirectoryA(path, 0))) {
        return 1;
    }
    return GetLastError() == ERROR_ALREADY_EXISTS ? 0 : -1;
}

// Where the first run keeps the folder in the system's Temp.
static int KeepsHandOffInSystemTemp()
{
    return RunsOnVistaOrLater() && HoldsAdministratorRights();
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

// The folder opened as itself and held: without FILE_SHARE_DELETE, nobody renames, deletes or
// swaps it until the handle is closed. The handle reads the folder's list: Windows weighs
// sharing only against handles that have data or delete access, so one that reads only
// attributes and security would hold nothing. No security for a handle that stays with this
// run, or inheritable for one that the copy takes over.
static HANDLE OpenHeldFolder(const char* folder, SECURITY_ATTRIBUTES* security)
{
    return CreateFileA(folder, READ_CONTROL | FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, security, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, 0);
}

int CreateHandOffFolder(char* folder, char* parent, HANDLE* hold)
{
    char number[16];
    int administrator = HoldsAdministratorRights();
    int inSystemTemp = administrator && RunsOnVistaOrLater();
    if (!FindHandOffParent(parent, inSystemTemp)) {
        return 0;
    }
    // A TEMP folder that does not exist yet is made first, as a plain folder of the user's.
    if (!inSystemTemp) {
        CreateDirectoryA(parent, 0);
    }
    // One set of attributes for the folder and the handle that holds it: Windows reads the
    // descriptor only where it creates, and a folder's handle is what the copy inherits.
    SECURITY_ATTRIBUTES security;  // filled field by field: an initialiser would be a copy of data
    security.nLength = sizeof security;
    security.lpSecurityDescriptor = (LPVOID)AdministratorsOnlyDescriptor;
    security.bInheritHandle = TRUE;
    for (int n = 1; n <= HandOffFolderLimit; ++n) {
        wsprintfA(number, "%i", n);
        // Made only where the copy's path inside it fits, so that no folder is left for nothing.
        if (!CopyText(folder, MAX_PATH, parent) || !AppendText(folder, MAX_PATH, HandOffFolderBaseName) ||
            !AppendText(folder, MAX_PATH, number) ||
            lstrlenA(folder) + 1 + lstrlenA(UninstallerFileName) >= MAX_PATH) {
            return 0;
        }
        int created = CreateFolder(folder, &security, administrator, inSystemTemp);
        if (created < 0) {
            return 0;
        }
        if (created > 0) {
            // The backslash fits: the copy's longer path was measured above.
            *hold = OpenHeldFolder(folder, &security);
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

typedef BOOL(WINAPI* SecurityReader)(HANDLE object, DWORD parts, void* descriptor, DWORD size,
                                     DWORD* needed);

// 1 when the list that the descriptor's offset at field (12 the label's, 16 the access list's)
// names is the one in the first run's descriptor, size and entries, and lies within what was read.
static int HoldsOwnList(const BYTE* descriptor, DWORD needed, int field)
{
    DWORD at = *(const DWORD*)(descriptor + field);
    DWORD ownAt = *(const DWORD*)(AdministratorsOnlyDescriptor + field);
    DWORD size = *(const WORD*)(AdministratorsOnlyDescriptor + ownAt + 2);
    // Windows names no part below the descriptor's 20-byte header (a missing part, at 0, meets the
// header's control word, which never matches a list's size), and fills no more than fits.
    if (at + size > needed) {
        return 0;
    }
    for (DWORD i = 2; i < size; ++i) {
        if (descriptor[at + i] != AdministratorsOnlyDescriptor[ownAt + i]) {
            return 0;
        }
    }
    return 1;
}

// 1 when the open folder is one the first run made: a folder, not a link or junction, whose
// access list is exactly the one the first run gave it (entries passed on from the folder above
// would make it longer), and whose integrity label is the first run's high one. A folder of
// anyone else's inherits from where it was made,
// or carries a list of its maker's; its owner may give it any list, but a program of the user's
// cannot give it a label above its own. Wine keeps no security of a file (it makes up a list
// from the Unix permissions, and enforces none), so there only the folder itself is checked;
// only Wine's NTDLL exports its version.
static int CarriesOwnDescriptor(HANDLE folder, const char* path)
{
    BYTE descriptor[256];
    DWORD needed;  // set where the read succeeds, and only then used
    SecurityReader readSecurity = (SecurityReader)FindSystemFunction(Advapi32Name, "GetKernelObjectSecurity");
    // Read by the path, which names what the handle holds for as long as it is open; of a link,
    // Windows reports the link's own attributes.
    if ((GetFileAttributesA(path) & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) !=
        FILE_ATTRIBUTE_DIRECTORY) {
        return 0;
    }
    if (FindSystemFunction(NtdllName, "wine_get_version")) {
        return 1;
    }
    return readSecurity &&
           readSecurity(folder, DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION, descriptor,
                        sizeof descriptor, &needed) &&
           HoldsOwnList(descriptor, needed, 12) && HoldsOwnList(descriptor, needed, 16);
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
    int cut = lstrlenA(folder);
    while (cut > 0 && folder[cut] != '\\') {
        --cut;
    }
    folder[cut] = 0;
    HANDLE handle = OpenHeldFolder(folder, 0);
    if (handle != INVALID_HANDLE_VALUE && !CarriesOwnDescriptor(handle, folder)) {
        CloseHandle(handle);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}
