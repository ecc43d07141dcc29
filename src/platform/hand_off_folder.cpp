#include "platform/hand_off_folder.h"

#include "platform/path_text.h"
#include "platform/system_paths.h"
#include "product/product_names.h"

const char HandOffFolderBaseName[] = "QuendraUninstall";
// Names tried before the run gives up: each one drawn anew.
const int HandOffFolderLimit = 200;
// The folder of the Windows folder that the system keeps its own temporary files in.
const char SystemTempFolderName[] = "Temp\\";
const char StartFailedText[] = "Can not start uninstall.exe in TEMP.";

// The folder's security where the run holds an administrator's rights, as Windows reads it (a
// self-relative security descriptor): owned by Administrators, its own list, not inherited from
// the folder above, that gives SYSTEM and Administrators full control of the folder and of
// everything made in it, and nobody else anything; and a high integrity label that keeps lower
// processes from writing to it even where they would be allowed to. The owner is named, not
// left to the token: a policy may make an administrator's own account the owner of what it
// creates.
const BYTE AdministratorsOnlyDescriptor[] = {
    1, 0, 0x14, 0x90,  // revision; control: self-relative, protected list, list and label present
    20, 0, 0, 0, 0, 0, 0, 0, 36, 0, 0, 0, 64, 0, 0, 0,  // owner, group, label list, access list
    1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0,  // owner: Administrators (S-1-5-32-544)
    // Label list: one mandatory label, high (S-1-16-12288), no write up, inherited by files and folders.
    2, 0, 28, 0, 1, 0, 0, 0,
    0x11, 3, 20, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 16, 0x00, 0x30, 0, 0,
    // Access list: two entries, each inherited by files and folders.
    2, 0, 52, 0, 2, 0, 0, 0,
    0, 3, 20, 0, 0xFF, 0x01, 0x1F, 0, 1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0,  // SYSTEM (S-1-5-18): all
    0, 3, 24, 0, 0xFF, 0x01, 0x1F, 0, 1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0,  // Administrators: all
};
// The two SIDs, where the descriptor holds them.
const BYTE* const AdministratorsGroup = AdministratorsOnlyDescriptor + 20;
const BYTE* const SystemAccount = AdministratorsOnlyDescriptor + 80;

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

typedef BOOLEAN(WINAPI* RandomFiller)(void* buffer, ULONG size);
typedef NTSTATUS(WINAPI* FileCreator)(HANDLE* file, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes,
                                      IO_STATUS_BLOCK* status, void* allocationSize, ULONG fileAttributes,
                                      ULONG share, ULONG disposition, ULONG options, void* extended,
                                      ULONG extendedSize);
typedef BOOL(WINAPI* SecurityReader)(HANDLE object, DWORD parts, void* descriptor, DWORD size,
                                     DWORD* needed);

const NTSTATUS NameCollisionStatus = (NTSTATUS)0xC0000035;
// The folder's handle reads its list and attributes, and its security. Windows weighs sharing
// only against handles that have data or delete access: one that read only attributes and
// security would hold nothing.
const ACCESS_MASK HeldFolderAccess = READ_CONTROL | FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | SYNCHRONIZE;
const char NtPathPrefix[] = "\\??\\";
const char NtNetworkPathPrefix[] = "\\??\\UNC";
// Rights that write, delete, or change the permissions or the owner, on a folder or a file, as
// an access list grants them, generic rights among them.
const DWORD WritingRights = 0x2 | 0x4 | 0x10 | 0x40 | 0x100 | DELETE | 0x40000 | 0x80000 | 0x1000000 | 0x2000000 |
                            0x10000000 | 0x40000000;
const BYTE AccessAllowedEntry = 0;
const BYTE AccessDeniedEntry = 1;
const BYTE MandatoryLabelEntry = 0x11;
const WORD SelfRelativeControl = 0x8000;
const WORD AccessListPresent = 0x4;
const WORD LabelListPresent = 0x10;
const DWORD HighIntegrity = 0x3000;
const DWORD NoWriteUp = 0x1;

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

// The path in the form that NtCreateFile reads ("\??\C:\...", "\??\UNC\server\..."), as wide
// text of at most size letters: its length with the terminator, 0 for a path of any other form.
static int BuildNtPath(const char* path, WCHAR* ntPath, int size)
{
    char text[MAX_PATH + 8];
    const char* prefix = NtPathPrefix;
    const char* rest = path;
    if (path[0] == '\\' && path[1] == '\\' && (path[2] == '?' || path[2] == '.') && path[3] == '\\') {
        rest = path + 4;
    } else if (path[0] == '\\' && path[1] == '\\') {
        prefix = NtNetworkPathPrefix;
        rest = path + 1;
    } else if (!path[0] || path[1] != ':' || path[2] != '\\') {
        return 0;
    }
    if (!CopyText(text, sizeof text, prefix) || !AppendText(text, sizeof text, rest)) {
        return 0;
    }
    return MultiByteToWideChar(CP_ACP, 0, text, -1, ntPath, size);
}

// Makes the folder and opens it in one call, so that there is no moment when it exists and is
// not held: with the descriptor given (or the security its parent passes on), never through a
// link at its name (a name that exists, link or not, is taken), sharing read and write but not
// delete, so that nobody renames, deletes or swaps it while the handle is open, and inheritable,
// for the copy. 1 when made, 0 when the name is taken, -1 when Windows refused.
static int CreateHeldFolder(const char* path, const void* descriptor, HANDLE* hold)
{
    FileCreator createFile = (FileCreator)FindSystemFunction(NtdllName, "NtCreateFile");
    WCHAR ntPath[MAX_PATH + 8];
    int length = BuildNtPath(path, ntPath, MAX_PATH + 8);
    *hold = INVALID_HANDLE_VALUE;
    if (!createFile || !length) {
        return -1;
    }
    UNICODE_STRING name;  // filled field by field: an initialiser would be a copy of data
    name.Length = (USHORT)((length - 1) * sizeof(WCHAR));
    name.MaximumLength = (USHORT)(length * sizeof(WCHAR));
    name.Buffer = ntPath;
    OBJECT_ATTRIBUTES attributes;
    attributes.Length = sizeof attributes;
    attributes.RootDirectory = 0;
    attributes.ObjectName = &name;
    attributes.Attributes = OBJ_INHERIT | OBJ_CASE_INSENSITIVE;
    attributes.SecurityDescriptor = (void*)descriptor;
    attributes.SecurityQualityOfService = 0;
    IO_STATUS_BLOCK status;
    HANDLE made = INVALID_HANDLE_VALUE;
    NTSTATUS result = createFile(&made, HeldFolderAccess, &attributes, &status, 0, FILE_ATTRIBUTE_NORMAL,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE,
                                 FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, 0, 0);
    if (result >= 0 && made && made != INVALID_HANDLE_VALUE) {
        *hold = made;
        return 1;
    }
    return result == NameCollisionStatus ? 0 : -1;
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
    if (!FindHandOffParent(parent, inSystemTemp)) {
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
        if (!CopyText(folder, MAX_PATH, parent) || !AppendText(folder, MAX_PATH, HandOffFolderBaseName) ||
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

// Numbers as a descriptor stores them, read a byte at a time: its parts lie wherever its
// offsets say.
static DWORD ReadWord(const BYTE* bytes)
{
    return bytes[0] | bytes[1] << 8;
}

static DWORD ReadLong(const BYTE* bytes)
{
    return ReadWord(bytes) | ReadWord(bytes + 2) << 16;
}

// The length of the SID at offset at of a piece size bytes long: 0 where it does not fit.
static DWORD MeasureSid(const BYTE* piece, DWORD size, DWORD at)
{
    if (at + 8 > size || piece[at] != 1) {
        return 0;
    }
    DWORD length = 8 + 4 * (DWORD)piece[at + 1];
    return at + length <= size ? length : 0;
}

static int IsSid(const BYTE* sid, DWORD length, const BYTE* known)
{
    if (length != 8 + 4 * (DWORD)known[1]) {
        return 0;
    }
    for (DWORD i = 0; i < length; ++i) {
        if (sid[i] != known[i]) {
            return 0;
        }
    }
    return 1;
}

static int IsAdministratorsOrSystem(const BYTE* sid, DWORD length)
{
    return IsSid(sid, length, AdministratorsGroup) || IsSid(sid, length, SystemAccount);
}

// The list that the descriptor's offset at field names (12 the label list's, 16 the access
// list's), where its present bit is set and the whole list lies within the size read; else 0,
// a missing list and a null one (no access control at all) among them.
static const BYTE* FindList(const BYTE* descriptor, DWORD size, int field, WORD presentBit)
{
    DWORD at = ReadLong(descriptor + field);
    if (!(ReadWord(descriptor + 2) & presentBit) || at < 20 || at + 8 > size ||
        at + ReadWord(descriptor + at + 2) > size || ReadWord(descriptor + at + 2) < 8) {
        return 0;
    }
    return descriptor + at;
}

// The list's entry at offset at, where its header and SID lie within the list: its size, else 0.
static DWORD MeasureEntry(const BYTE* list, DWORD at)
{
    DWORD listSize = ReadWord(list + 2);
    if (at + 8 > listSize) {
        return 0;
    }
    DWORD size = ReadWord(list + at + 2);
    return at + size <= listSize && MeasureSid(list + at, size, 8) ? size : 0;
}

// 1 when only SYSTEM and Administrators hold any right that writes, deletes, or changes the
// permissions or the owner, on the folder or on what is made in it: every entry that allows
// such a right names one of the two, and every entry is one that allows or denies. An entry of
// any other kind, or one that does not fit, refuses.
static int LetsOnlyAdministratorsWrite(const BYTE* list)
{
    DWORD at = 8;
    for (DWORD i = 0; i < ReadWord(list + 4); ++i) {
        DWORD size = MeasureEntry(list, at);
        const BYTE* entry = list + at;
        if (!size || (entry[0] != AccessAllowedEntry && entry[0] != AccessDeniedEntry) ||
            (entry[0] == AccessAllowedEntry && (ReadLong(entry + 4) & WritingRights) &&
             !IsAdministratorsOrSystem(entry + 8, MeasureSid(entry, size, 8)))) {
            return 0;
        }
        at += size;
    }
    return 1;
}

// 1 when the label list's first label is high or above, with no write up.
static int CarriesHighLabel(const BYTE* list)
{
    DWORD at = 8;
    for (DWORD i = 0; i < ReadWord(list + 4); ++i) {
        DWORD size = MeasureEntry(list, at);
        const BYTE* entry = list + at;
        if (!size) {
            return 0;
        }
        if (entry[0] == MandatoryLabelEntry) {
            const BYTE* sid = entry + 8;
            return size >= 20 && sid[1] == 1 && ReadLong(sid + 2) == 0 && sid[6] == 0 && sid[7] == 16 &&
                   ReadLong(sid + 8) >= HighIntegrity && (ReadLong(entry + 4) & NoWriteUp);
        }
        at += size;
    }
    return 0;
}

// What the first run's descriptor means, read from the one Windows built from it: owned by
// Administrators or SYSTEM, writable by them only, labelled high with no write up. Windows does not
// keep a descriptor as it was given (sizes, generic rights, flags and entries passed on from the
// folder above may change), so its bytes are not compared.
static int MeansAdministratorsOnly(const BYTE* descriptor, DWORD size)
{
    const BYTE* accessList = FindList(descriptor, size, 16, AccessListPresent);
    const BYTE* labelList = FindList(descriptor, size, 12, LabelListPresent);
    DWORD ownerAt = ReadLong(descriptor + 4);
    DWORD ownerLength = ownerAt >= 20 ? MeasureSid(descriptor, size, ownerAt) : 0;
    return size >= 20 && (ReadWord(descriptor + 2) & SelfRelativeControl) && ownerLength &&
           IsAdministratorsOrSystem(descriptor + ownerAt, ownerLength) && accessList &&
           LetsOnlyAdministratorsWrite(accessList) && labelList && CarriesHighLabel(labelList);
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
