// The inside of the simulated Windows, shared by its rooms: the world that the operations read
// and change, and the helpers more than one room uses. Tests use simulated_windows.h instead.
#ifndef SIM_WORLD_H
#define SIM_WORLD_H

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/platform_services.h"
#include "sim/simulated_windows.h"

namespace sim::detail {

// Errors that only the simulation reports; the program names the ones it tests for.
const DWORD ErrorInvalidParameter = 87;
const DWORD ErrorInsufficientBuffer = 122;
const DWORD ErrorDiskFull = 112;
const DWORD DetachedProcess = 0x8;  // CreateProcessA: no console at all
const DWORD ErrorKeyDeleted = 1018;  // a handle to a key that has been deleted since
const DWORD RegLink = 6;             // REG_LINK: a link's target, a native path in UTF-16
const DWORD RegOptionOpenLink = 8;   // REG_OPTION_OPEN_LINK: the link itself, not its target

struct Value {
    DWORD type;
    std::string bytes;   // as the A functions read it
    std::u16string wide;  // as the W functions read a string; empty: converted from bytes
};

struct Key {
    std::map<std::string, Value> values;  // by lower-case name
    bool link = false;  // made as a link: its value SymbolicLinkValue names where it leads
    uint64_t serial = 0;  // which key of that name: a key made again under it is another one
};

// A handle to a key: the key it was opened on, by name and by which key of that name it was.
struct OpenKey {
    std::string id;
    uint64_t serial;
};

struct Entry {
    std::string path;  // as first given, for listings
    bool folder;
    std::string contents;
    DWORD attributes;  // besides FILE_ATTRIBUTE_DIRECTORY
    long long lockedUntil;  // 0: not locked, -1: locked for good
    std::string linkTarget = "";  // a symbolic link: the normal path it points to
    int hardLink = 0;             // names with the same number share one content
    std::string security = "";    // its own security as SDDL text; "": what its folder passes on
    std::string shortName = "";   // its 8.3 name, once the file system has given it one
    std::string descriptor = "";  // the descriptor it was created with, as the program passed it
    // Where a test set them: the security Windows gives back through a handle, byte for byte,
    // and what lies in the caller's buffer after it.
    std::string securityAsRead = "";
    std::string securityLeftAfter = "";
    bool usersOwn = false;        // made by a program of the user's: the user has full control of it
    // A program of the user's holds it open to read its attributes, which anyone who may list
    // its folder may, whatever sharing the other handles asked for: a deletion only marks it
    // (delete pending), and it goes when that handle closes. Until then every open or create of
    // its name is refused with ERROR_ACCESS_DENIED, as Windows refuses it.
    bool heldByUser = false;
    bool deletePending = false;
};

struct OpenFile {
    std::string path;  // normalised: what the handle holds, wherever its name leads later
    DWORD access = 0;
    bool deleteOnClose = false;  // FILE_FLAG_DELETE_ON_CLOSE, or a disposition set through it
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // Its item is to go (a disposition set through it, or a delete-on-close handle closed
    // before it): Windows refuses every new open of it until its last handle closes.
    bool deletePending = false;
};

struct Search {
    std::vector<std::pair<std::string, DWORD>> names;  // name, attributes as a search reports them
    size_t next;
};

struct Window {
    std::string windowClass;
    DWORD processId;
    long long closesAfterMs;  // how long its process takes to end once asked to close; -1: never
    bool openable;            // whether OpenProcess may open its process
    long long endsAtMs;       // when its process ends; -1: still running
};

// Where the system's random numbers start in every new world.
const uint32_t FirstRandomState = 1;

struct World {
    std::map<std::string, Key> keys;  // "hklm\software\..." in lower case
    std::set<std::string> undeletableKeys;
    std::set<std::string> deniedKeys;  // cannot be opened, created or deleted: no rights
    bool deleteKeyTakesTree = false;
    bool failQueryInfoKey = false;
    bool keyLinks = false;  // any registry link in the world: names must be followed through
    uint64_t nextKeySerial = 1;

    std::map<std::string, Entry> entries;  // normalised lower-case path
    std::vector<std::string> foldersMade;  // normal paths of the folders the program made, in order
    bool failCopyFile = false;
    bool failCreateFile = false;
    std::map<std::string, int> deleteAttempts;

    // An empty world holds no memory of its own: see ReleaseWorld.
    std::string commandLine;
    std::string modulePath;
    std::string tempPath;

    std::vector<Window> windows;
    std::vector<int> answers;
    size_t nextAnswer = 0;
    std::vector<sim::MessageBoxShown> boxes;
    std::vector<sim::PostedMessage> posted;

    intptr_t shellExecuteResult = 42;
    std::vector<sim::ProgramStarted> started;
    std::vector<sim::ShellNotice> notices;
    std::vector<unsigned> pauses;
    uint32_t randomState = FirstRandomState;  // the system's random numbers, the same in every world
    long long clockMs = 0;
    long long userHandlesCloseAtMs = -1;  // the user's programs let go once the clock reaches it

    uintptr_t nextHandle = 0x1000;
    std::map<uintptr_t, OpenKey> keyHandles;
    std::map<uintptr_t, OpenFile> fileHandles;
    // Handles that the user's other programs hold open: the uninstaller never sees them, but
    // Windows weighs its opens, deletions and starts against their sharing.
    std::vector<OpenFile> otherHandles;
    // Whether creating a folder by a name that is a link makes it where the link leads, as
    // Windows does unless the caller asks for the link itself; else the name counts as taken.
    bool createFollowsFinalLink = false;
    std::map<uintptr_t, Search> searches;
    DWORD lastError = 0;

    sim::WideFunctions wideFunctions = sim::WideAsOnNt;
    bool versionLie = false;  // a compatibility layer of the user's: GetVersion says Windows 98
    bool shortNames = true;
    bool doubleByteAnsi = false;
    bool folderLinks = false;  // any folder link in the world: paths must be followed through
    int nextHardLink = 1;

    sim::SecurityModel security = sim::SecurityWithLabels;
    bool elevated = true;

    sim::DllSearchFunctions dllSearchFunctions = sim::DllDirectoriesAsOnWindows8;
    int dllSearch = 0;  // 0: as Windows starts, 1: without the current folder, 2: system folder only
    std::string currentFolder;
    std::set<std::string> missingSystemDlls;  // lower-case names this Windows lacks
    std::set<std::string> loadedDlls;         // lower-case names
    std::vector<std::string> plantedDllsLoaded;

    std::map<uintptr_t, size_t> processHandles;  // handle -> index of the window of its process
    std::set<uintptr_t> startedHandles;          // of the processes and threads CreateProcessA made
    std::vector<std::string> userProgramsRun;
    std::vector<std::string> events;
    std::map<std::string, int> failingCalls;  // function -> the number of its call that fails
    std::map<std::string, int> callCounts;
    // function -> the number of its call before which another program changes the world, and how
    std::map<std::string, std::pair<int, std::function<void()>>> changesBeforeCalls;
    std::map<std::string, int> changeCallCounts;
    bool logCalls = false;
    std::vector<std::string> calls;

    // Who calls: the program (with an administrator's rights when elevated), or the user's own
    // program while it takes its turn. The program's file runs, and its current folder is its
    // own, until its script runs; the script's interpreter keeps folders of its own.
    bool actingAsUser = false;
    bool programEnded = false;
    std::vector<std::string> interpreterFolders;  // normal paths
    // The user's own program: its move, the turn it makes it at, the turns so far, and the
    // normal paths of what it made or moved things to.
    std::function<void()> adversaryMove;
    long long adversaryTurn = 0;
    long long turns = 0;
    std::vector<std::string> adversaryItems;
    bool adversaryChanged = false;  // its move changed something
    // Trying its move at every turn and taking it back, to find the turns where it changes
    // something: a turn where it changes nothing leaves the runs as they are without it.
    bool adversaryTrial = false;
    std::vector<long long> effectiveTurns;

    // Functions this Windows does not export, though its version would (by name).
    std::set<std::string> missingFunctions;
    // Calls given a handle that the program does not hold: "function #handle".
    std::vector<std::string> strayHandleUses;
};

extern World world;

std::string Lower(const std::string& text);
std::string Text(const char* text);
std::string WideText(const char16_t* text);
std::string Bytes(const void* data, size_t size);
std::string Ptr(const void* pointer);
// Handles as the 32-bit values a 32-bit program holds.
std::string Handle(const void* handle);
std::string Size(const DWORD* size);
BOOL Fail(DWORD error);
std::string KeyId(HKEY root, const std::string& path);
// The key that path names below an open key or a root as Windows finds it, links followed in
// every name and in the last one too unless openLink; "" when a link leads nowhere or loops.
// Sets status to ERROR_INVALID_HANDLE, ErrorKeyDeleted or ERROR_SUCCESS.
std::string ResolveKeyId(HKEY key, const char* path, bool openLink, LSTATUS& status);
LSTATUS WINAPI SimRegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type,
                                   LPBYTE data, LPDWORD dataSize);
Entry* FindEntry(const std::string& normal);
// The normal form of a path that the program passed to an A function, folder links followed
// (but for a link that the path names itself).
std::string PathKey(const char* ansi);
// The path with every folder link in it followed, its last part too.
std::string FollowFolderLinks(const std::string& normal);
// On NT, the path that one in the system's namespaces (\\?\, \\.\, \??\) names; else the path.
std::string MapNtPrefix(const std::string& normal);
// The system's Windows folder, its system folder, and its command interpreter.
extern const char WindowsFolder[];
extern const char SystemFolder[];
extern const char SystemInterpreter[];
// The user's settings of cmd.exe, below HKEY_CURRENT_USER (AutoRun).
extern const char CommandProcessorKey[];
// The length of the descriptor that a self-relative descriptor holds, from its parts.
size_t DescriptorSize(const void* descriptor);
// A DLL loaded by its name, looked for as this Windows looks for it.
void LoadDllByName(const std::string& name);
// The security a descriptor that the program passed describes, as SDDL text ("invalid" for one
// Windows would not read).
std::string DescribeDescriptor(const void* descriptor);
// The descriptor an item made in the folder at parentNormal keeps, as Windows builds it from the
// one given (self-relative, as the program passes it); "" with error set where the token may not
// name the owner given.
std::string BuildItemDescriptor(const void* given, const std::string& parentNormal, DWORD& error);
// BUILTIN\Administrators, and the account of the user who runs the program and the user's own
// programs.
extern const unsigned char AdministratorsSid[16];
extern const unsigned char UserAccountSid[28];
// Why this Windows refuses a self-relative descriptor that a program passes to create something
// (the error it gives), as its version, the run's integrity level and privileges decide: 0
// where it takes it.
DWORD RefusedDescriptor(const void* descriptor);
// The root folder of a drive ("c:", "\\"), which no program can remove.
bool IsDriveRoot(const std::string& normal);
// A path that names folders or files by their short names, in the normal form of their long
std::string ResolveShortNames(const std::string& normal);
// The short form of a path that names something; "" when it names nothing.
std::string ShortFormOf(const std::string& text);
DWORD WINAPI SimGetShortPathNameW(LPCWSTR longPath, LPWSTR shortPath, DWORD size);
BOOL WINAPI SimCheckTokenMembership(HANDLE token, void* sid, BOOL* isMember);
// Deletes the key the handle is open on (a link itself, where it was opened as one); an NTSTATUS.
LONG WINAPI SimNtDeleteKey(HKEY key);
BOOL WINAPI SimGetKernelObjectSecurity(HANDLE object, DWORD parts, void* descriptor, DWORD size, DWORD* needed);
UINT WINAPI SimGetSystemWindowsDirectoryA(LPSTR buffer, UINT size);
// The system's own temporary folder, in its Windows folder.
extern const char SystemTempFolder[];
BOOL WINAPI SimSetDefaultDllDirectories(DWORD flags);
BOOL WINAPI SimSetDllDirectoryA(LPCSTR path);
bool WideFunctionsWork();
DWORD WINAPI SimGetFinalPathNameByHandleW(HANDLE file, LPWSTR path, DWORD size, DWORD flags);
NTSTATUS WINAPI SimNtCreateFile(HANDLE* file, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes, IO_STATUS_BLOCK* status,
                                void* allocationSize, ULONG fileAttributes, ULONG share, ULONG disposition,
                                ULONG options, void* extended, ULONG extendedSize);
DWORD WINAPI SimGetFileAttributesW(LPCWSTR path);
// Sets a file's basic information (class 4: attributes) or its disposition (class 13: deleted
// once its last handle closes) through a handle; an NTSTATUS.
NTSTATUS WINAPI SimNtSetInformationFile(HANDLE file, IO_STATUS_BLOCK* status, void* information, ULONG length,
                                        int informationClass);
// RtlGenRandom, as advapi32 exports it from XP on.
BOOLEAN WINAPI SimSystemFunction036(void* buffer, ULONG size);
// Whether this Windows exports it, as processes.cpp has it.
bool HasRandomSource();
BOOL WINAPI SimSetFileInformationByHandle(HANDLE file, int informationClass, LPVOID information,
                                          DWORD size);

// --- Files shared by the rooms (files.cpp).
std::string ParentOf(const std::string& normal);
bool ParentIsFolder(const std::string& normal);
bool HasChildren(const std::string& normal);
bool IsLocked(const Entry& entry);
std::string FollowFileLink(const std::string& normal);

// --- Rights and what holds an item in place (rights.cpp). A program of the user's without an
// administrator's rights has full control of what it made and of what lies outside the Windows
// folder (the user's TEMP and the folders above it among them), unless an access list of its own
// on the way keeps the user out; in the system's Temp it may add items, and delete only its
// own. The administrator (the elevated program) may do everything; Windows without security
// checks nothing.
bool LetsUserWrite(const std::string& security);
bool UserOwns(const std::string& normal);
// Program Files and the keys under HKEY_LOCAL_MACHINE belong to the machine: on NT only an
// administrator may change them (on Vista and later only elevated), never the user's own
// program; Windows 95, 98 and ME let everyone. True where the caller may not create, write or
// delete the file or folder at a normal path, or the key of an id ("hklm\\...").
bool MachineRefusesFile(const std::string& normal);
bool MachineRefusesKey(const std::string& id);
extern const char ProgramFilesFolder[];
bool MayCreateIn(const std::string& folder);
// ERROR_SHARING_VIOLATION where a handle of another program's at a normal path does not share
// what an open with access and share would do, or this open would not share what that handle
// does (only handles with data or delete access count); else 0.
DWORD OtherProgramsRefuse(const std::string& normal, DWORD access, DWORD share);
// ERROR_SHARING_VIOLATION where any handle open on the item clashes with an open of access and
// share, as Windows weighs every one: the program's own, other programs', a process's current
// folder, and the image of a running program (the program's own file, a locked one); else 0.
DWORD OpenHandlesRefuse(const std::string& normal, DWORD access, DWORD share);
// DELETE on the item, or FILE_DELETE_CHILD on its folder, for the caller.
bool MayDelete(const std::string& normal);
// The program's own file while it runs, which Windows will not delete.
bool IsRunningImage(const std::string& normal);
// A handle of the program's that does not share delete is open on the item or below it: Windows
// lets no other program rename, move or replace it meanwhile.
bool ProgramHoldsInPlace(const std::string& normal);
// 0 when the caller may delete the item (or rename it, when renaming) now; else the error
// Windows gives: no DELETE on it nor FILE_DELETE_CHILD on its folder, a handle open on it without
// FILE_SHARE_DELETE, some process's current folder at or below it, a running program's file, or
// for a folder a file open below it.
DWORD DeletionRefused(const std::string& normal, bool renaming);
// Moves a file or a folder with everything below it to a new name, as MoveFileExA without flags.
DWORD RenameItem(const std::string& from, const std::string& to);
// The user's own program takes its turn, when this is the turn it waits for.
void TakeTurn();
// The clock moves on: a program of the user's that was to let go by then (ReleaseUserHandlesAt)
// lets go.
void AdvanceClock(long long milliseconds);

// Counts a call of the function; true when this is the call a test made fail.
bool FailsThisCall(const char* function);
// Notes a call given a handle that the program does not hold (closed, or never opened).
void NoteStrayHandle(const char* function, const void* handle);

// --- The call log: each operation the program calls, with its arguments as values (texts,
// numbers, handles; pointers only as present or null), so that two builds of the program can be
// compared call by call.
std::string Text(const char* text);
std::string WideText(const char16_t* text);
std::string Bytes(const void* data, size_t size);
std::string Ptr(const void* pointer);
std::string Handle(const void* handle);  // as the 32-bit value a 32-bit program holds
std::string Size(const DWORD* size);

template <typename Number>
std::string Num(Number value)
{
    return std::to_string((long long)value);
}

template <typename... Pieces>
void LogLine(const char* name, const Pieces&... pieces)
{
    std::string line = std::string(name) + "(";
    bool first = true;
    ((line += (first ? "" : ", ") + std::string(pieces), first = false), ...);
    world.calls.push_back(line + ")");
}

// Copies text and its terminator when it fits: its length; else the size it needs.
template <typename Char>
DWORD CopyOut(const std::basic_string<Char>& text, Char* buffer, DWORD size)
{
    if (text.size() + 1 > size) {
        return (DWORD)text.size() + 1;
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return (DWORD)text.size();
}

// Makes the change another program makes just before this call, when a test planned one.
void MakeChangeBeforeCall(const char* function);

#define SIM_FIRST_ARGUMENT(first, ...) first
// Logs a call; its arguments are put into words only while the log is on. Any change planned
// for this call is made first, so that the call meets the world as changed.
#define LOG_CALL(...)                                                 \
    (MakeChangeBeforeCall(SIM_FIRST_ARGUMENT(__VA_ARGS__, nullptr)), \
     world.logCalls ? LogLine(__VA_ARGS__) : (void)0)

}  // namespace sim::detail

#endif
