// Files and folders: paths without case, attributes, timed locks, searches and open files.
#include "sim/world.h"

#include <string_view>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "sim/code_pages.h"

namespace sim::detail {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Backslashes only, runs of backslashes folded and no trailing one, as Windows reads a path;
// in lower case too when asked. Two at the start are kept: they begin a network path
// ("\\server\share"), which is not the root folder of the current drive.
std::string CleanPath(std::string_view path, bool lower)
{
    std::string out;
    out.reserve(path.size());
    bool network = path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
    if (network) {
        out = "\\\\";
        path.remove_prefix(2);
    }
    for (char c : path) {
        if (lower && c >= 'A' && c <= 'Z') {
            c = (char)(c - 'A' + 'a');
        }
        if (c == '/') {
            c = '\\';
        }
        if (c == '\\' && !out.empty() && out.back() == '\\') {
            continue;
        }
        out += c;
    }
    while (out.size() > (network ? 2u : 1u) && out.back() == '\\') {
        out.pop_back();
    }
    return out;
}

bool IsNetworkPath(const std::string& normal)
{
    return normal.compare(0, 2, "\\\\") == 0;
}

// A network path's parent is at least its server, "\\\\" alone when it names none: no folder.
std::string ParentOf(const std::string& normal)
{
    size_t cut = normal.rfind('\\');
    if (IsNetworkPath(normal) && (cut == std::string::npos || cut < 2)) {
        return "\\\\";
    }
    return cut == std::string::npos ? "" : normal.substr(0, cut);
}

// "c:", "\\" or "": the root folder of a drive, which no program can remove.
bool IsDriveRoot(const std::string& normal)
{
    return normal.empty() || normal == "\\" || (normal.size() == 2 && normal[1] == ':');
}

Entry* FindEntry(const std::string& normal)
{
    auto it = world.entries.find(normal);
    return it == world.entries.end() ? nullptr : &it->second;
}

// A network path of a server and one name: a share, which no program makes by creating a folder.
bool NamesShare(const std::string& normal)
{
    size_t server = normal.find('\\', 2);
    return IsNetworkPath(normal) && server != std::string::npos && normal.find('\\', server + 1) == std::string::npos;
}

bool ParentIsFolder(const std::string& normal)
{
    std::string parent = ParentOf(normal);
    if (parent.empty()) {
        return true;  // a drive or a bare name
    }
    Entry* folder = FindEntry(parent);
    return folder && folder->folder;
}

// Replaces the first folder link among the folders the path passes through (and the path
// itself, when last) by its target; false when there is none.
bool FollowFirstFolderLink(std::string& path, bool last)
{
    for (size_t at = path.find('\\', 1); at != std::string::npos; at = path.find('\\', at + 1)) {
        Entry* entry = FindEntry(path.substr(0, at));
        if (entry && entry->folder && !entry->linkTarget.empty()) {
            path = entry->linkTarget + path.substr(at);
            return true;
        }
    }
    Entry* whole = last ? FindEntry(path) : nullptr;
    if (whole && whole->folder && !whole->linkTarget.empty()) {
        path = whole->linkTarget;
        return true;
    }
    return false;
}

// Links may point at links; a loop of them names nothing further after a few turns.
std::string FollowLinks(const std::string& normal, bool last)
{
    std::string path = normal;
    for (int turn = 0; world.folderLinks && turn < 8 && FollowFirstFolderLink(path, last); ++turn) {
    }
    return path;
}

std::string FollowFolderLinks(const std::string& normal)
{
    return FollowLinks(normal, true);
}

// On NT a path may name the system's own namespaces: \\?\C:\x and \??\C:\x are C:\x, \\?\UNC\s\h
// is \\s\h, \\?\GLOBALROOT\RPC Control the object manager's directory (\\.\ alike).
std::string MapNtPrefix(const std::string& normal)
{
    if (world.wideFunctions != sim::WideAsOnNt) {
        return normal;
    }
    for (const char* prefix : {"\\\\?\\", "\\\\.\\", "\\??\\"}) {
        size_t size = std::strlen(prefix);
        if (normal.compare(0, size, prefix) != 0) {
            continue;
        }
        std::string rest = normal.substr(size);
        if (rest.compare(0, 4, "unc\\") == 0) {
            return "\\\\" + rest.substr(4);
        }
        if (rest.compare(0, 11, "globalroot\\") == 0) {
            return rest.substr(10);
        }
        return rest;
    }
    return normal;
}

// The object manager's namespace: a path from the root that is no network path.
bool IsObjectName(const std::string& normal)
{
    return normal.size() > 1 && normal[0] == '\\' && normal[1] != '\\';
}

// The normal form of a path that the program passed to an A function.
std::string PathKey(const char* ansi)
{
    std::string_view path(ansi ? ansi : "");
    bool plain = std::all_of(path.begin(), path.end(), [](char c) { return (unsigned char)c < 0x80; });
    std::string normal = plain ? CleanPath(path, true) : NormalPath(sim::TextFromAnsi(std::string(path)));
    // Short names are the file system's: read once the system's namespace has led to a drive.
    normal = MapNtPrefix(normal);
    normal = normal.find('~') == std::string::npos ? normal : ResolveShortNames(normal);
    return FollowLinks(normal, false);
}

bool HasChildren(const std::string& normal)
{
    std::string prefix = normal + "\\";
    auto it = world.entries.lower_bound(prefix);
    return it != world.entries.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

bool IsLocked(const Entry& entry)
{
    return entry.lockedUntil == -1 || world.clockMs < entry.lockedUntil;
}

// Open by a handle that keeps it from being deleted.
bool IsOpen(const std::string& normal)
{
    for (auto& open : world.fileHandles) {
        if (open.second.path == normal && !(open.second.share & FILE_SHARE_DELETE)) {
            return true;
        }
    }
    return false;
}

// Every name of a file with several shares its attributes, as its content.
void SetAttributes(Entry& entry, DWORD attributes)
{
    for (auto& other : world.entries) {
        if (entry.hardLink && other.second.hardLink == entry.hardLink) {
            other.second.attributes = attributes;
        }
    }
    entry.attributes = attributes;
}

int NameCount(const Entry& entry)
{
    int names = 0;
    for (auto& other : world.entries) {
        names += entry.hardLink && other.second.hardLink == entry.hardLink;
    }
    return entry.hardLink ? names : 1;
}

void CopyName(char* target, const std::string& name)
{
    size_t n = std::min(name.size(), (size_t)MAX_PATH - 1);
    std::memcpy(target, name.data(), n);
    target[n] = 0;
}

// An entry's attributes as Windows reports them, to GetFileAttributesA and to a search alike:
// its own (a hidden system file as hidden and system), FILE_ATTRIBUTE_NORMAL when it has none.
DWORD ReportedAttributes(const Entry& entry)
{
    DWORD attributes = entry.attributes | (entry.folder ? FILE_ATTRIBUTE_DIRECTORY : 0) |
                       (entry.linkTarget.empty() ? 0 : FILE_ATTRIBUTE_REPARSE_POINT);
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

void FillFound(const std::pair<std::string, DWORD>& name, LPWIN32_FIND_DATAA found)
{
    std::memset(found, 0, sizeof *found);
    found->dwFileAttributes = name.second;
    CopyName(found->cFileName, sim::TextToAnsi(name.first));
}

}  // namespace sim::detail

using namespace sim::detail;

namespace sim {

// One pass over the path; only text beyond plain ASCII needs converting first.
std::string NormalPath(const std::string& path)
{
    return CleanPath(IsPlainAscii(path) ? path : TextFromTest(path), true);
}

std::string LongNormalPath(const std::string& path)
{
    return ResolveShortNames(NormalPath(path));
}

void AddFolder(const std::string& path)
{
    std::string clean = CleanPath(TextFromTest(path), false);
    std::string normal = CleanPath(clean, true);  // the same path in lower case
    for (size_t at = clean.find('\\');; at = clean.find('\\', at + 1)) {
        size_t end = at == std::string::npos ? clean.size() : at;
        std::string above = normal.substr(0, end);
        bool networkStart = IsNetworkPath(normal) && above.size() <= 2;
        if (!above.empty() && !networkStart && !FindEntry(above)) {
            world.entries.emplace(above, Entry{clean.substr(0, end), true, "", 0u, 0});
        }
        if (at == std::string::npos) {
            break;
        }
    }
}

void AddFile(const std::string& path, const std::string& contents, bool readOnly)
{
    std::string clean = CleanPath(TextFromTest(path), false);
    if (clean.empty()) {
        return;
    }
    size_t cut = clean.rfind('\\');
    if (cut != std::string::npos && cut > 0) {
        AddFolder(clean.substr(0, cut));
    }
    world.entries[NormalPath(clean)] =
        Entry{clean, false, contents, readOnly ? FILE_ATTRIBUTE_READONLY : 0u, 0};
}

void AddSymbolicLink(const std::string& path, const std::string& target, bool folder)
{
    std::string clean = CleanPath(TextFromTest(path), false);
    if (FindEntry(NormalPath(clean)) && ProgramHoldsInPlace(NormalPath(clean))) {
        return;  // the rename that a swap needs is refused
    }
    size_t cut = clean.rfind('\\');
    if (cut != std::string::npos && cut > 0) {
        AddFolder(clean.substr(0, cut));
    }
    Entry link{clean, folder, "", 0u, 0};
    link.linkTarget = NormalPath(target);
    link.usersOwn = true;
    world.entries[NormalPath(clean)] = link;
    world.folderLinks = world.folderLinks || folder;
}

void AddHardLink(const std::string& path, const std::string& existing)
{
    Entry* file = FindEntry(NormalPath(existing));
    if (!file || file->folder) {
        return;
    }
    if (!file->hardLink) {
        file->hardLink = world.nextHardLink++;
    }
    Entry name = *file;
    name.path = CleanPath(TextFromTest(path), false);
    world.entries[NormalPath(path)] = name;
}

bool IsLink(const std::string& path)
{
    Entry* entry = FindEntry(NormalPath(path));
    return entry && !entry->linkTarget.empty();
}

bool FileExists(const std::string& path)
{
    Entry* entry = FindEntry(ResolveShortNames(NormalPath(path)));
    return entry && !entry->folder;
}

void SetCreateFollowsFinalLink(bool follows)
{
    world.createFollowsFinalLink = follows;
}

bool FolderExists(const std::string& path)
{
    Entry* entry = FindEntry(ResolveShortNames(NormalPath(path)));
    return entry && entry->folder;
}

bool IsReadOnly(const std::string& path)
{
    Entry* entry = FindEntry(ResolveShortNames(NormalPath(path)));
    return entry && (entry->attributes & FILE_ATTRIBUTE_READONLY);
}

std::string FileContents(const std::string& path)
{
    Entry* entry = FindEntry(ResolveShortNames(NormalPath(path)));
    return entry ? entry->contents : "";
}

void HoldOpenAsUser(const std::string& path)
{
    if (Entry* entry = FindEntry(PathKey(TextToAnsi(path).c_str()))) {
        entry->heldByUser = true;
    }
}

void ReleaseUserHandles()
{
    for (auto it = world.entries.begin(); it != world.entries.end();) {
        it->second.heldByUser = false;
        it = it->second.deletePending ? world.entries.erase(it) : std::next(it);
    }
}

void ReleaseUserHandlesAt(long long clockMs)
{
    world.userHandlesCloseAtMs = clockMs;
}

void detail::AdvanceClock(long long milliseconds)
{
    world.clockMs += milliseconds;
    if (world.userHandlesCloseAtMs >= 0 && world.clockMs >= world.userHandlesCloseAtMs) {
        world.userHandlesCloseAtMs = -1;
        ReleaseUserHandles();
    }
}

std::vector<std::string> ListEntries()
{
    std::vector<std::string> out;
    for (auto& entry : world.entries) {
        out.push_back(entry.first + (entry.second.folder ? "\\" : ""));
    }
    return out;
}

}  // namespace sim

// Windows with security checks the descriptor as it checks any (RefusedDescriptor) and keeps what
// the program asked for; one without integrity levels refuses a label, which only a privilege
// could set there; Windows 95 ignores the descriptor.
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security)
{
    LOG_CALL("CreateDirectoryA", Text(path), Ptr(security),
             security ? Text(DescribeDescriptor(security->lpSecurityDescriptor).c_str()) : "none");
    std::string normal = PathKey(path);
    if (normal.empty()) {
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    Entry* taken = FindEntry(normal);
    if (taken && world.createFollowsFinalLink && !taken->linkTarget.empty() && !FindEntry(FollowFileLink(normal))) {
        normal = FollowFileLink(normal);  // made where the link leads
        taken = nullptr;
    }
    if (taken) {
        return Fail(ERROR_ALREADY_EXISTS);
    }
    if (!ParentIsFolder(normal)) {
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    if (NamesShare(normal)) {
        return Fail(67);  // ERROR_BAD_NET_NAME
    }
    if (MachineRefusesFile(ParentOf(normal))) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    if (FailsThisCall("CreateDirectoryA")) {
        return Fail(1338);  // ERROR_INVALID_SECURITY_DESCR
    }
    bool described = security && security->lpSecurityDescriptor && world.security != sim::SecurityMissing;
    if (DWORD refused = described ? RefusedDescriptor(security->lpSecurityDescriptor) : 0) {
        return Fail(refused);
    }
    DWORD ownerRefused = 0;
    std::string built = described ? BuildItemDescriptor(security->lpSecurityDescriptor, ParentOf(normal), ownerRefused) : "";
    if (ownerRefused) {
        return Fail(ownerRefused);
    }
    world.entries[normal] = Entry{CleanPath(sim::TextFromAnsi(path), false), true, "", 0u, 0};
    world.foldersMade.push_back(normal);
    world.entries[normal].security = described ? DescribeDescriptor(built.data()) : "";
    world.entries[normal].descriptor = built;
    return TRUE;
}

static std::string OpenedItem(const std::string& normal, bool itself);

namespace sim::detail {

// NTSTATUS values the program may meet.
const NTSTATUS StatusInvalidParameter = (NTSTATUS)0xC000000D;
const NTSTATUS StatusAccessDenied = (NTSTATUS)0xC0000022;
const NTSTATUS StatusNameCollision = (NTSTATUS)0xC0000035;
const NTSTATUS StatusPathNotFound = (NTSTATUS)0xC000003A;
const NTSTATUS StatusPrivilegeNotHeld = (NTSTATUS)0xC0000061;
const NTSTATUS StatusInvalidSecurityDescriptor = (NTSTATUS)0xC0000079;
const NTSTATUS StatusInvalidHandle = (NTSTATUS)0xC0000008;
const NTSTATUS StatusInfoLengthMismatch = (NTSTATUS)0xC0000004;
const NTSTATUS StatusObjectNameInvalid = (NTSTATUS)0xC0000033;
const NTSTATUS StatusObjectNameNotFound = (NTSTATUS)0xC0000034;
const NTSTATUS StatusSharingViolation = (NTSTATUS)0xC0000043;
const NTSTATUS StatusDeletePending = (NTSTATUS)0xC0000056;
const NTSTATUS StatusFileIsADirectory = (NTSTATUS)0xC00000BA;
const NTSTATUS StatusDirectoryNotEmpty = (NTSTATUS)0xC0000101;
const NTSTATUS StatusNotADirectory = (NTSTATUS)0xC0000103;
const NTSTATUS StatusCannotDelete = (NTSTATUS)0xC0000121;

// NtCreateFile's dispositions and options beyond the ones the program's header names.
const ULONG NtOpenExisting = 1;           // FILE_OPEN
const ULONG NtNonDirectoryFile = 0x40;    // FILE_NON_DIRECTORY_FILE
const ULONG NtDeleteOnClose = 0x1000;     // FILE_DELETE_ON_CLOSE
const ULONG NtSynchronousIo = 0x30;       // FILE_SYNCHRONOUS_IO_ALERT or _NONALERT
const ULONG NtOpened = 1;                 // FILE_OPENED, in the status block

NTSTATUS StatusOf(DWORD error)
{
    return error == 1314 ? StatusPrivilegeNotHeld  // ERROR_PRIVILEGE_NOT_HELD
         : error == ERROR_ACCESS_DENIED ? StatusAccessDenied
         : StatusInvalidSecurityDescriptor;
}

// One name below a folder: no separator, no "." or "..", none of the letters Windows refuses.
NTSTATUS CheckComponent(const std::u16string& name)
{
    if (name.empty() || name.find(u'\\') != std::u16string::npos) {
        return StatusInvalidParameter;  // the program opens one name at a time below a handle
    }
    bool refused = name == u"." || name == u".." ||
                   std::any_of(name.begin(), name.end(), [](char16_t c) {
                       return c < 0x20 || std::u16string_view(u"\"*/:<>?|").find(c) != std::u16string_view::npos;
                   });
    return refused ? StatusObjectNameInvalid : 0;
}

// The normal path an open names: one name below the folder that RootDirectory holds, or a path
// in the system's namespace from a drive's root or a share's. "\??\C:" without its backslash is
// the volume, no folder: the program never opens it.
NTSTATUS ResolveNtName(const OBJECT_ATTRIBUTES& attributes, std::string& normal)
{
    const UNICODE_STRING& name = *attributes.ObjectName;
    if (name.Length % 2 || name.MaximumLength < name.Length || (name.Length && !name.Buffer)) {
        return StatusInvalidParameter;
    }
    std::u16string wide(name.Buffer ? name.Buffer : u"", name.Length / 2);
    if (!attributes.RootDirectory) {
        std::string text = sim::TextFromWide(wide);
        bool volume = text.size() == 6 && text[5] == ':';
        if (text.compare(0, 4, "\\??\\") != 0 || volume) {
            return StatusInvalidParameter;
        }
        normal = PathKey(sim::TextToAnsi(text).c_str());
        return 0;
    }
    auto held = world.fileHandles.find((uintptr_t)attributes.RootDirectory);
    if (held == world.fileHandles.end()) {
        NoteStrayHandle("NtCreateFile", attributes.RootDirectory);
        return StatusInvalidParameter;
    }
    Entry* folder = FindEntry(held->second.path);
    if (!folder) {
        return StatusPathNotFound;  // gone from under the handle
    }
    if (!folder->folder) {
        return StatusInvalidParameter;
    }
    size_t cut = wide.find(u'\\');
    // Several names are opened one below the other, a link on the way followed.
    std::string path = held->second.path;
    for (size_t start = 0;; start = cut + 1, cut = wide.find(u'\\', start)) {
        std::u16string part = wide.substr(start, cut == std::u16string::npos ? cut : cut - start);
        if (NTSTATUS refused = CheckComponent(part)) {
            return refused;
        }
        // A short name (PROGRA~1) names its folder or file inside the held folder as the long one does.
        path = ResolveShortNames(path + "\\" + sim::NormalPath(sim::TextFromWide(part)));
        if (cut == std::u16string::npos) {
            break;
        }
        path = FollowFolderLinks(path);
    }
    normal = path;
    return 0;
}

// Windows refuses a new open of an item that is to go, by a disposition or a closed
// delete-on-close handle, or that a program of the user's holds deleted.
bool IsDeletePending(const std::string& normal, const Entry& entry)
{
    if (entry.deletePending) {
        return true;
    }
    for (auto& open : world.fileHandles) {
        if (open.second.path == normal && open.second.deletePending) {
            return true;
        }
    }
    return false;
}

// Why Windows refuses to open an existing item so: 0 where it opens it.
NTSTATUS NtOpenRefused(const std::string& normal, ACCESS_MASK access, ULONG share, ULONG options)
{
    Entry* entry = FindEntry(normal);
    if (!entry) {
        bool root = IsDriveRoot(normal) || NamesShare(normal);
        return root || !ParentIsFolder(normal) ? StatusPathNotFound : StatusObjectNameNotFound;
    }
    if (IsDeletePending(normal, *entry)) {
        return StatusDeletePending;
    }
    if ((options & FILE_DIRECTORY_FILE) && !entry->folder) {
        return StatusNotADirectory;
    }
    if ((options & NtNonDirectoryFile) && entry->folder) {
        return StatusFileIsADirectory;
    }
    if ((options & NtDeleteOnClose) && (entry->attributes & FILE_ATTRIBUTE_READONLY)) {
        return StatusCannotDelete;
    }
    // Writing its data or attributes, or deleting it: the rights CreateFileA asks for.
    const DWORD writeAccess = GENERIC_WRITE | FILE_WRITE_ATTRIBUTES | 0x16u;
    if (((access & writeAccess) && MachineRefusesFile(normal)) || ((access & DELETE) && !MayDelete(normal))) {
        return StatusAccessDenied;
    }
    if (OpenHandlesRefuse(normal, access, share)) {
        return StatusSharingViolation;
    }
    return FailsThisCall("NtCreateFile") ? StatusAccessDenied : 0;
}

// NtCreateFile opening what exists (FILE_OPEN): a link is opened as itself where the program asks
// for it (FILE_OPEN_REPARSE_POINT), else followed. Synchronous use needs SYNCHRONIZE, and a
// delete-on-close open DELETE, as Windows checks before it looks at the name.
NTSTATUS OpenNtItem(HANDLE* file, ACCESS_MASK access, const OBJECT_ATTRIBUTES& attributes,
                    IO_STATUS_BLOCK* status, ULONG share, ULONG options)
{
    bool bothKinds = (options & FILE_DIRECTORY_FILE) && (options & NtNonDirectoryFile);
    if (bothKinds || ((options & NtSynchronousIo) && !(access & SYNCHRONIZE)) ||
        ((options & NtDeleteOnClose) && !(access & DELETE))) {
        return StatusInvalidParameter;
    }
    std::string named;
    if (NTSTATUS refused = ResolveNtName(attributes, named)) {
        return refused;
    }
    std::string normal = OpenedItem(named, options & FILE_OPEN_REPARSE_POINT);
    if (NTSTATUS refused = NtOpenRefused(normal, access, share, options)) {
        return refused;
    }
    uintptr_t handle = world.nextHandle++;
    world.fileHandles[handle] = OpenFile{normal, access, (options & NtDeleteOnClose) != 0, share};
    *file = (HANDLE)handle;
    if (status) {
        status->Status = 0;
        status->Information = NtOpened;
    }
    return 0;
}

// NtCreateFile as the program calls it: an item that exists opened (FILE_OPEN, above), or a new
// folder, made and opened in one call, by a name in the system's namespace (\??\C:\...). Only
// these are served: anything else is a fault of the program's. Made, a name that exists is
// taken, link or not, where the program asks for the link itself (FILE_OPEN_REPARSE_POINT);
// without it Windows follows a link at the name and makes the folder where it leads.
NTSTATUS WINAPI SimNtCreateFile(HANDLE* file, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes, IO_STATUS_BLOCK* status,
                                void* allocationSize, ULONG fileAttributes, ULONG share, ULONG disposition,
                                ULONG options, void* extended, ULONG extendedSize)
{
    const UNICODE_STRING* name = attributes ? attributes->ObjectName : nullptr;
    std::u16string wide = name && name->Buffer ? std::u16string(name->Buffer, name->Length / 2) : u"";
    std::string text = sim::TextFromWide(wide);
    LOG_CALL("NtCreateFile", Ptr(file), Num(access), Text(text.c_str()),
             attributes ? Num(attributes->Attributes) : "null",
             attributes && attributes->RootDirectory ? Handle(attributes->RootDirectory) : "null",
             attributes && attributes->SecurityDescriptor ? Text(DescribeDescriptor(attributes->SecurityDescriptor).c_str())
                                                          : "none",
             Ptr(status), Ptr(allocationSize), Num(fileAttributes), Num(share), Num(disposition), Num(options),
             Ptr(extended), Num(extendedSize));
    if (file && attributes && name && disposition == NtOpenExisting) {
        return OpenNtItem(file, access, *attributes, status, share, options);
    }
    if (!file || !attributes || !name || attributes->RootDirectory || disposition != FILE_CREATE ||
        !(options & FILE_DIRECTORY_FILE) || text.compare(0, 4, "\\??\\") != 0 || name->Length % 2 ||
        name->MaximumLength < name->Length) {
        return StatusInvalidParameter;
    }
    std::string ansi = sim::TextToAnsi(text);
    std::string normal = PathKey(ansi.c_str());
    bool itself = options & FILE_OPEN_REPARSE_POINT;
    Entry* taken = FindEntry(normal);
    if (taken && !itself && !taken->linkTarget.empty()) {
        normal = FollowFileLink(taken->linkTarget);  // a link at the name leads to where it is made
        taken = FindEntry(normal);
    }
    if (taken) {
        return IsDeletePending(normal, *taken) ? StatusAccessDenied : StatusNameCollision;
    }
    if (normal.empty() || !ParentIsFolder(normal)) {
        return StatusPathNotFound;
    }
    if (NamesShare(normal)) {
        return (NTSTATUS)0xC00000CC;  // STATUS_BAD_NETWORK_NAME
    }
    if (MachineRefusesFile(ParentOf(normal)) || FailsThisCall("NtCreateFile")) {
        return StatusAccessDenied;
    }
    const void* descriptor = attributes->SecurityDescriptor;
    bool described = descriptor && world.security != sim::SecurityMissing;
    if (DWORD refused = described ? RefusedDescriptor(descriptor) : 0) {
        return StatusOf(refused);
    }
    DWORD ownerRefused = 0;
    std::string built = described ? BuildItemDescriptor(descriptor, ParentOf(normal), ownerRefused) : "";
    if (ownerRefused) {
        return (NTSTATUS)0xC000005A;  // STATUS_INVALID_OWNER
    }
    Entry made{CleanPath(text.substr(4), false), true, "", 0u, 0};
    made.security = described ? DescribeDescriptor(built.data()) : "";
    made.descriptor = built;
    world.entries[normal] = made;
    world.foldersMade.push_back(normal);
    uintptr_t handle = world.nextHandle++;
    world.fileHandles[handle] = OpenFile{normal, access, false, share};
    *file = (HANDLE)handle;
    if (status) {
        status->Status = 0;
        status->Information = 2;  // FILE_CREATED
    }
    return 0;
}

// A file link is followed to what it points to (the name it points at, when that is missing).
std::string FollowFileLink(const std::string& normal)
{
    std::string path = normal;
    Entry* entry = FindEntry(path);
    for (int turn = 0; turn < 8 && entry && !entry->folder && !entry->linkTarget.empty(); ++turn) {
        path = entry->linkTarget;
        entry = FindEntry(path);
    }
    return path;
}

}  // namespace sim::detail

// Writes a file's content in place: through a file link into what it points to, and into
// every name of a file that has several.
void WriteContents(const std::string& normal, const std::string& shownPath, const std::string& contents,
                   DWORD attributes)
{
    Entry* entry = FindEntry(normal);
    if (entry && entry->hardLink) {
        for (auto& other : world.entries) {
            if (other.second.hardLink == entry->hardLink) {
                other.second.contents = contents;
            }
        }
        return;
    }
    world.entries[normal] = Entry{entry ? entry->path : shownPath, false, contents, attributes, 0};
}

BOOL CopyFileA(LPCSTR existingFile, LPCSTR newFile, BOOL failIfExists)
{
    LOG_CALL("CopyFileA", Text(existingFile), Text(newFile), Num(failIfExists));
    std::string from = FollowFileLink(PathKey(existingFile));
    std::string to = PathKey(newFile);
    if (world.failCopyFile) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    Entry* source = FindEntry(from);
    if (!source || source->folder) {
        return Fail(ERROR_FILE_NOT_FOUND);
    }
    if (to.empty() || !ParentIsFolder(to)) {
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    if (failIfExists && FindEntry(to)) {
        return Fail(ERROR_FILE_EXISTS);  // a link that points nowhere is there too
    }
    // The source is read sharing read; a target that is there is written sharing nothing.
    if (OtherProgramsRefuse(from, 0x80000000, FILE_SHARE_READ) || OtherProgramsRefuse(FollowFileLink(to), GENERIC_WRITE, 0)) {
        return Fail(ERROR_SHARING_VIOLATION);
    }
    to = FollowFileLink(to);
    if (from == to) {
        return Fail(ERROR_SHARING_VIOLATION);
    }
    if (to.empty() || !ParentIsFolder(to)) {
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    if (MachineRefusesFile(to)) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    Entry* target = FindEntry(to);
    if (target) {
        if (target->folder || (target->attributes & FILE_ATTRIBUTE_READONLY)) {
            return Fail(ERROR_ACCESS_DENIED);
        }
        if (IsLocked(*target) || IsOpen(to)) {
            return Fail(ERROR_SHARING_VIOLATION);
        }
    }
    // The copy takes the source's attributes, read-only included.
    WriteContents(to, CleanPath(sim::TextFromAnsi(newFile), false), source->contents, source->attributes);
    world.events.push_back("copied to " + to);
    return TRUE;
}

// A deleted file goes at once, or, while a program of the user's holds it, once it lets go.
static void DropFile(const std::string& normal)
{
    Entry* entry = FindEntry(normal);
    if (entry->heldByUser) {
        entry->deletePending = true;
        return;
    }
    world.entries.erase(normal);
    world.events.push_back("deleted " + normal);
}

BOOL DeleteFileA(LPCSTR path)
{
    LOG_CALL("DeleteFileA", Text(path));
    std::string normal = PathKey(path);
    world.deleteAttempts[normal]++;
    Entry* entry = FindEntry(normal);
    if (!entry) {
        return Fail(ParentIsFolder(normal) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    }
    if (entry->folder || (entry->attributes & FILE_ATTRIBUTE_READONLY)) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    if (IsLocked(*entry) || IsOpen(normal)) {
        return Fail(ERROR_SHARING_VIOLATION);
    }
    if (DWORD refused = DeletionRefused(normal, false)) {
        return Fail(refused);
    }
    DropFile(normal);
    return TRUE;
}

BOOL SetFileAttributesA(LPCSTR path, DWORD attributes)
{
    LOG_CALL("SetFileAttributesA", Text(path), Num(attributes));
    Entry* entry = FindEntry(PathKey(path));
    if (!entry) {
        return Fail(ERROR_FILE_NOT_FOUND);
    }
    if (MachineRefusesFile(PathKey(path))) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    SetAttributes(*entry, attributes == FILE_ATTRIBUTE_NORMAL ? 0 : attributes & ~FILE_ATTRIBUTE_DIRECTORY);
    world.events.push_back("attributes " + std::to_string(entry->attributes) + " " + PathKey(path));
    return TRUE;
}

// What GetFileAttributesA or GetFileAttributesW (function) answers for the item at normal.
static DWORD AnswerAttributes(const std::string& normal, const char* function)
{
    Entry* entry = FindEntry(normal);
    if (!entry) {
        Fail(ERROR_FILE_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (FailsThisCall(function)) {
        Fail(ERROR_ACCESS_DENIED);
        return INVALID_FILE_ATTRIBUTES;
    }
    return ReportedAttributes(*entry);
}

DWORD GetFileAttributesA(LPCSTR path)
{
    LOG_CALL("GetFileAttributesA", Text(path));
    return AnswerAttributes(PathKey(path), "GetFileAttributesA");
}

namespace sim::detail {

// The wide form, as NT has it: a path in the system's namespaces (\\?\C:\...) reaches what it
// names, and a link at its end is reported as itself.
DWORD WINAPI SimGetFileAttributesW(LPCWSTR path)
{
    LOG_CALL("GetFileAttributesW", WideText(path));
    std::string normal = MapNtPrefix(sim::NormalPath(sim::TextFromWide(path ? path : u"")));
    normal = normal.find('~') == std::string::npos ? normal : ResolveShortNames(normal);
    return AnswerAttributes(FollowLinks(normal, false), "GetFileAttributesW");
}

}  // namespace sim::detail

BOOL RemoveDirectoryA(LPCSTR path)
{
    LOG_CALL("RemoveDirectoryA", Text(path));
    std::string normal = PathKey(path);
    Entry* entry = FindEntry(normal);
    if (!entry) {
        return Fail(ERROR_FILE_NOT_FOUND);
    }
    if (!entry->folder || IsDriveRoot(normal)) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    if (HasChildren(normal)) {
        return Fail(ERROR_DIR_NOT_EMPTY);
    }
    if (DWORD refused = DeletionRefused(normal, false)) {
        return Fail(refused);
    }
    world.entries.erase(normal);
    return TRUE;
}

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA found)
{
    LOG_CALL("FindFirstFileA", Text(pattern), Ptr(found));
    std::string text = sim::TextFromAnsi(pattern);
    size_t cut = text.find_last_of('\\');
    std::string folder =
        FollowFolderLinks(ResolveShortNames(sim::NormalPath(cut == std::string::npos ? "" : text.substr(0, cut))));
    std::string mask = Lower(cut == std::string::npos ? text : text.substr(cut + 1));
    Entry* entry = FindEntry(folder);
    bool root = cut != std::string::npos && IsDriveRoot(folder);  // "\x": the current drive's
    if (!root && (!entry || !entry->folder)) {
        Fail(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    bool all = mask == "*.*" || mask == "*";
    // A name without wildcards finds one entry, by its long name or its short one.
    std::string wanted = all ? "" : ResolveShortNames(folder + "\\" + mask);
    Search search{{}, 0};
    if (all) {
        search.names.push_back({".", FILE_ATTRIBUTE_DIRECTORY});
        search.names.push_back({"..", FILE_ATTRIBUTE_DIRECTORY});
    }
    std::string prefix = folder + "\\";
    for (auto it = world.entries.lower_bound(prefix); it != world.entries.end(); ++it) {
        if (it->first.compare(0, prefix.size(), prefix) != 0) {
            break;
        }
        std::string rest = it->first.substr(prefix.size());
        if (rest.find('\\') != std::string::npos) {
            continue;
        }
        if (all || it->first == wanted) {
            std::string shown = it->second.path.substr(it->second.path.find_last_of('\\') + 1);
            search.names.push_back({shown, ReportedAttributes(it->second)});
        }
    }
    if (search.names.empty()) {
        Fail(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    FillFound(search.names[0], found);
    search.next = 1;
    uintptr_t handle = world.nextHandle++;
    world.searches[handle] = search;
    return (HANDLE)handle;
}

BOOL FindNextFileA(HANDLE handle, LPWIN32_FIND_DATAA found)
{
    LOG_CALL("FindNextFileA", Handle(handle), Ptr(found));
    auto it = world.searches.find((uintptr_t)handle);
    if (it == world.searches.end()) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    Search& search = it->second;
    if (search.next >= search.names.size()) {
        return Fail(ERROR_NO_MORE_FILES);
    }
    FillFound(search.names[search.next++], found);
    return TRUE;
}

BOOL FindClose(HANDLE handle)
{
    LOG_CALL("FindClose", Handle(handle));
    return world.searches.erase((uintptr_t)handle) ? TRUE : Fail(ERROR_INVALID_HANDLE);
}

// What an open of an existing item reaches: links followed, but for the item's own when the
// program asks for it (FILE_FLAG_OPEN_REPARSE_POINT), except a link of the object manager's, which
// is no reparse point and is always followed.
static std::string OpenedItem(const std::string& normal, bool itself)
{
    std::string path = normal;
    Entry* entry = FindEntry(path);
    for (int turn = 0; turn < 8 && entry && !entry->linkTarget.empty() && (!itself || IsObjectName(path));
         ++turn) {
        path = FollowLinks(entry->linkTarget, false);
        entry = FindEntry(path);
    }
    return path;
}

static HANDLE OpenExisting(LPCSTR path, DWORD access, DWORD shareMode, DWORD flags)
{
    std::string normal = OpenedItem(PathKey(path), flags & FILE_FLAG_OPEN_REPARSE_POINT);
    Entry* entry = FindEntry(normal);
    DWORD error = !entry ? (ParentIsFolder(normal) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND)
                  : IsDeletePending(normal, *entry) ? ERROR_ACCESS_DENIED
                  : entry->folder && !(flags & FILE_FLAG_BACKUP_SEMANTICS) ? ERROR_ACCESS_DENIED
                  : IsLocked(*entry) ? ERROR_SHARING_VIOLATION
                  : (flags & FILE_FLAG_DELETE_ON_CLOSE) && (entry->attributes & FILE_ATTRIBUTE_READONLY)
                      ? ERROR_ACCESS_DENIED
                      : 0;
    // Asking for DELETE: the rights to delete it, and no handle that keeps it; a handle that
    // may delete it keeps out an open that would not share that.
    for (auto& open : world.fileHandles) {
        bool clash = (access & DELETE) ? !(open.second.share & FILE_SHARE_DELETE)
                                       : (open.second.access & DELETE) && !(shareMode & FILE_SHARE_DELETE);
        error = !error && open.second.path == normal && clash ? ERROR_SHARING_VIOLATION : error;
    }
    error = !error ? OtherProgramsRefuse(normal, access, shareMode) : error;
    error = !error && FailsThisCall("CreateFileA") ? ERROR_ACCESS_DENIED : error;
    error = !error && (access & DELETE) ? DeletionRefused(normal, true) : error;
    // Writing its data or attributes.
    const DWORD writeAccess = GENERIC_WRITE | FILE_WRITE_ATTRIBUTES | 0x16u;
    error = !error && (access & writeAccess) && MachineRefusesFile(normal) ? ERROR_ACCESS_DENIED : error;
    if (error) {
        Fail(error);
        return INVALID_HANDLE_VALUE;
    }
    uintptr_t handle = world.nextHandle++;
    world.fileHandles[handle] = OpenFile{normal, access, (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0, shareMode};
    return (HANDLE)handle;
}

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creation, DWORD flags, HANDLE templateFile)
{
    LOG_CALL("CreateFileA", Text(path), Num(access), Num(shareMode), Ptr(security), Num(creation),
                Num(flags), Handle(templateFile));
    if (!world.failCreateFile && creation == OPEN_EXISTING) {
        return OpenExisting(path, access, shareMode, flags);
    }
    if (world.failCreateFile || creation != CREATE_NEW) {
        Fail(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // A link of the object manager's is no reparse point: a new file goes where it leads.
    std::string normal = OpenedItem(PathKey(path), true);
    if (Entry* taken = FindEntry(normal)) {
        Fail(IsDeletePending(normal, *taken) ? ERROR_ACCESS_DENIED : ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
    }
    if (normal.empty() || !ParentIsFolder(normal)) {
        Fail(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (MachineRefusesFile(ParentOf(normal))) {
        Fail(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (security && security->lpSecurityDescriptor && world.security != sim::SecurityMissing) {
        if (DWORD refused = RefusedDescriptor(security->lpSecurityDescriptor)) {
            Fail(refused);
            return INVALID_HANDLE_VALUE;
        }
    }
    world.entries[normal] = Entry{CleanPath(sim::TextFromAnsi(path), false), false, "", 0u, 0};
    uintptr_t handle = world.nextHandle++;
    // Windows 95, 98 and ME know no delete-on-close: the file stays.
    bool deleteOnClose = (flags & FILE_FLAG_DELETE_ON_CLOSE) && world.wideFunctions == sim::WideAsOnNt;
    world.fileHandles[handle] = OpenFile{normal, access, deleteOnClose, shareMode};
    return (HANDLE)handle;
}

BOOL GetFileInformationByHandle(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION information)
{
    LOG_CALL("GetFileInformationByHandle", Handle(handle), Ptr(information));
    auto open = world.fileHandles.find((uintptr_t)handle);
    Entry* entry = open == world.fileHandles.end() ? nullptr : FindEntry(open->second.path);
    if (!entry) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    std::memset(information, 0, sizeof *information);
    information->dwFileAttributes = ReportedAttributes(*entry);
    information->nFileSizeLow = (DWORD)entry->contents.size();
    information->nNumberOfLinks = (DWORD)NameCount(*entry);
    return FailsThisCall("GetFileInformationByHandle") ? Fail(ERROR_ACCESS_DENIED) : TRUE;
}

namespace sim::detail {

// Where the handle leads as Windows names it for a drive: \\?\C:\..., \\?\UNC\server\share\....
DWORD WINAPI SimGetFinalPathNameByHandleW(HANDLE handle, LPWSTR path, DWORD size, DWORD flags)
{
    LOG_CALL("GetFinalPathNameByHandleW", Handle(handle), Ptr(path), Num(size), Num(flags));
    auto open = world.fileHandles.find((uintptr_t)handle);
    Entry* entry = open == world.fileHandles.end() ? nullptr : FindEntry(open->second.path);
    if (!entry) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    const std::string& key = open->second.path;
    std::string shown = sim::NormalPath(entry->path) == key ? entry->path : key;
    if (IsObjectName(key) || flags != 0) {
        return Fail(ERROR_PATH_NOT_FOUND);  // no drive holds it
    }
    shown = IsNetworkPath(shown) ? "\\\\?\\UNC\\" + shown.substr(2) : "\\\\?\\" + shown;
    DWORD written = CopyOut(sim::TextToWide(shown), path, size);
    if (FailsThisCall("GetFinalPathNameByHandleW long")) {
        return 0x8000;  // the size a path of that length needs
    }
    return FailsThisCall("GetFinalPathNameByHandleW") ? Fail(ERROR_ACCESS_DENIED) : written;
}

// The information classes both entry points set, by NtSetInformationFile's numbers.
const int BasicInformationClass = 4;         // FileBasicInformation: times, then attributes
const int DispositionInformationClass = 13;  // FileDispositionInformation: one BOOLEAN

// Attributes given at offset 32 of the 40 bytes, after four times; none: left as they are.
NTSTATUS SetBasicInformation(OpenFile& open, Entry& entry, const void* information, size_t size)
{
    if (size < 40) {
        return StatusInfoLengthMismatch;
    }
    DWORD attributes;
    std::memcpy(&attributes, (const char*)information + 32, 4);
    if (!(open.access & FILE_WRITE_ATTRIBUTES)) {
        return StatusAccessDenied;
    }
    if (attributes & ~0x31A7u) {
        return StatusInvalidParameter;
    }
    if (attributes) {
        SetAttributes(entry, attributes & ~FILE_ATTRIBUTE_NORMAL);
        world.events.push_back("attributes " + std::to_string(entry.attributes) + " " + open.path);
    }
    return 0;
}

// The item goes when its last handle closes, and refuses new opens until then. The file system
// refuses a read-only file, a folder that holds anything, and a file that a program runs from.
NTSTATUS SetDisposition(OpenFile& open, Entry& entry, const void* information, size_t size)
{
    if (size < 1) {
        return StatusInfoLengthMismatch;
    }
    bool deleteFile = *(const BYTE*)information != 0;
    world.deleteAttempts[open.path] += deleteFile;  // as DeleteFileA counts its calls
    if (!(open.access & DELETE)) {
        return StatusAccessDenied;
    }
    bool runs = !entry.folder && (IsLocked(entry) || IsRunningImage(open.path));
    if (deleteFile && ((entry.attributes & FILE_ATTRIBUTE_READONLY) || runs)) {
        return StatusCannotDelete;
    }
    if (deleteFile && entry.folder && HasChildren(open.path)) {
        return StatusDirectoryNotEmpty;
    }
    open.deleteOnClose = deleteFile;
    open.deletePending = deleteFile;
    return 0;
}

// What both entry points share, once the handle is known to be the program's.
NTSTATUS SetFileInformation(OpenFile& open, int informationClass, const void* information, size_t size)
{
    Entry* entry = FindEntry(open.path);
    if (!entry) {
        return StatusInvalidHandle;
    }
    if (size && !information) {
        return StatusInvalidParameter;
    }
    if (informationClass == BasicInformationClass) {
        return SetBasicInformation(open, *entry, information, size);
    }
    if (informationClass == DispositionInformationClass) {
        return SetDisposition(open, *entry, information, size);
    }
    return StatusInvalidParameter;
}

DWORD ErrorOf(NTSTATUS status)
{
    switch ((uint32_t)status) {
    case 0xC0000008: return ERROR_INVALID_HANDLE;
    case 0xC0000022: case 0xC0000121: return ERROR_ACCESS_DENIED;
    case 0xC0000101: return ERROR_DIR_NOT_EMPTY;
    default: return ErrorInvalidParameter;
    }
}

// FILE_INFO_BY_HANDLE_CLASS numbers its classes its own way: 0 basic, 4 disposition.
BOOL WINAPI SimSetFileInformationByHandle(HANDLE handle, int informationClass, LPVOID information,
                                          DWORD size)
{
    LOG_CALL("SetFileInformationByHandle", Handle(handle), Num(informationClass),
             Bytes(information, size), Num(size));
    auto open = world.fileHandles.find((uintptr_t)handle);
    if (open == world.fileHandles.end() || !FindEntry(open->second.path)) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (FailsThisCall("SetFileInformationByHandle")) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    int ntClass = informationClass == 0 ? BasicInformationClass
                : informationClass == 4 ? DispositionInformationClass
                : -1;
    NTSTATUS result = SetFileInformation(open->second, ntClass, information, size);
    return result < 0 ? Fail(ErrorOf(result)) : TRUE;
}

NTSTATUS WINAPI SimNtSetInformationFile(HANDLE file, IO_STATUS_BLOCK* status, void* information, ULONG length,
                                        int informationClass)
{
    LOG_CALL("NtSetInformationFile", Handle(file), Ptr(status), Bytes(information, length), Num(length),
             Num(informationClass));
    auto open = world.fileHandles.find((uintptr_t)file);
    if (open == world.fileHandles.end()) {
        NoteStrayHandle("NtSetInformationFile", file);
        return StatusInvalidHandle;
    }
    if (!status) {
        return StatusInvalidParameter;
    }
    if (FailsThisCall("NtSetInformationFile")) {
        return StatusAccessDenied;
    }
    NTSTATUS result = SetFileInformation(open->second, informationClass, information, length);
    if (result >= 0) {
        status->Status = result;
        status->Information = 0;
    }
    return result;
}

}  // namespace sim::detail

BOOL WriteFile(HANDLE handle, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped)
{
    LOG_CALL("WriteFile", Handle(handle), Bytes(data, size), Num(size), Ptr(written), Ptr(overlapped));
    auto it = world.fileHandles.find((uintptr_t)handle);
    if (it == world.fileHandles.end()) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    // A full disk: the call fails having written half of the data, or (a short write) succeeds
    // and reports the half it wrote.
    bool full = FailsThisCall("WriteFile");
    bool cut = FailsThisCall("WriteFile short");
    DWORD done = full || cut ? size / 2 : size;
    world.entries[it->second.path].contents.append((const char*)data, done);
    if (written) {
        *written = done;
    }
    return full ? Fail(ErrorDiskFull) : TRUE;
}

// Another handle of the program's on the item, which keeps it until it closes too.
static OpenFile* OtherHandleOn(const std::string& normal)
{
    for (auto& open : world.fileHandles) {
        if (open.second.path == normal) {
            return &open.second;
        }
    }
    return nullptr;
}

BOOL CloseHandle(HANDLE handle)
{
    LOG_CALL("CloseHandle", Handle(handle));
    auto open = world.fileHandles.find((uintptr_t)handle);
    if (open != world.fileHandles.end() && open->second.deleteOnClose) {
        std::string path = open->second.path;
        world.fileHandles.erase(open);
        if (OpenFile* last = OtherHandleOn(path)) {
            last->deleteOnClose = last->deletePending = true;  // it goes with its last handle
        } else if (FindEntry(path)) {
            DropFile(path);
        }
        return TRUE;
    }
    bool closed = world.fileHandles.erase((uintptr_t)handle) ||
                  world.processHandles.erase((uintptr_t)handle) ||
                  world.startedHandles.erase((uintptr_t)handle);
    if (!closed) {
        NoteStrayHandle("CloseHandle", handle);
    }
    return closed ? TRUE : Fail(ERROR_INVALID_HANDLE);
}

BOOL IsBadReadPtr(const void* address, UINT_PTR size)
{
    LOG_CALL("IsBadReadPtr", Ptr(address), Num(size));
    return address == nullptr;
}

BOOL IsBadWritePtr(LPVOID address, UINT_PTR size)
{
    LOG_CALL("IsBadWritePtr", Ptr(address), Num(size));
    return address == nullptr;
}

LPSTR lstrcpyA(LPSTR target, LPCSTR source)
{
    LOG_CALL("lstrcpyA", Ptr(target), Text(source));
    return std::strcpy(target, source);
}

LPSTR lstrcatA(LPSTR target, LPCSTR source)
{
    LOG_CALL("lstrcatA", Text(target), Text(source));
    return std::strcat(target, source);
}

int lstrlenA(LPCSTR text)
{
    LOG_CALL("lstrlenA", Text(text));
    return text ? (int)std::strlen(text) : 0;
}

int lstrcmpiA(LPCSTR first, LPCSTR second)
{
    LOG_CALL("lstrcmpiA", Text(first), Text(second));
    return Lower(first).compare(Lower(second));
}

int lstrcmpA(LPCSTR first, LPCSTR second)
{
    LOG_CALL("lstrcmpA", Text(first), Text(second));
    return std::strcmp(first, second);
}
