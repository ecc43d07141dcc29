// A simulated Windows for the host build: an in-memory registry, file system, window list and
// user, behind the same operations the program calls on Windows. Tests set up a world, run the
// program's routines and inspect what changed.
#ifndef SIMULATED_WINDOWS_H
#define SIMULATED_WINDOWS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform_services.h"

namespace sim {

struct MessageBoxShown {
    std::string text;
    std::string caption;
    unsigned style;
};

struct PostedMessage {
    std::string windowClass;
    int windowIndex;  // which window of that class, counted from 0 in the list's order
    unsigned message;
    uintptr_t wParam;
    intptr_t lParam;
};

// Paths the program passed are recorded as text, converted from the ANSI code page.
struct ProgramStarted {
    std::string verb;  // "" for the default verb
    std::string file;
    std::string parameters;
    std::string directory;
    int showCommand;
    bool throughShell = false;  // by ShellExecuteA, through the file classes; else CreateProcessA
    unsigned flags = 0;         // CreateProcessA's creation flags
    bool usersOwn = false;      // a program that the user's own program made
};

struct ShellNotice {
    long eventId;
    unsigned flags;
    std::string path;
};

// Starts a new, empty world: no keys, no files, no windows; clock at 0.
void ResetWorld();
// Frees everything the world holds. A fuzz target calls it before an execution ends, so that
// the execution frees what it allocated and the fuzzer's leak check has nothing to re-run.
void ReleaseWorld();
// A copy of the whole world, to start many runs from the same one cheaply.
struct SavedWorld {
    int index;
};
SavedWorld SaveWorld();
void LoadWorld(SavedWorld saved);

// --- Registry. Roots are HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER; names ignore case.
void AddKey(HKEY root, const std::string& path);
void SetStringValue(HKEY root, const std::string& path, const std::string& name,
                    const std::string& text, DWORD type = REG_SZ);  // with its terminator
void SetRawValue(HKEY root, const std::string& path, const std::string& name, DWORD type,
                 const std::string& bytes);  // stored exactly as given
void RemoveKey(HKEY root, const std::string& path);  // with every key below it
void RemoveValue(HKEY root, const std::string& path, const std::string& name);
bool KeyExists(HKEY root, const std::string& path);
std::vector<std::string> ListKeys(HKEY root);  // every key path below root, sorted
// Every value below root: "key path\\name type data", sorted.
std::vector<std::string> ListValues(HKEY root);
// A key whose deletion fails; on Windows 95 deleting a key also deletes its sub-keys.
void MakeKeyUndeletable(HKEY root, const std::string& path);
void SetDeleteKeyTakesTree(bool takesTree);
// A key that this user has no rights to: it can be neither opened, created nor deleted.
void DenyKeyAccess(HKEY root, const std::string& path);
void FailQueryInfoKey(bool fail);
// A registry link at path below root, as any program of the user may make one under
// HKEY_CURRENT_USER (REG_OPTION_CREATE_LINK, then the value SymbolicLinkValue of type REG_LINK
// holding the target's native path); it replaces whatever key was there. Windows follows it in
// any name of a path, and in the last name too unless the key is opened with
// REG_OPTION_OPEN_LINK, which only NT knows; RegDeleteKeyA given its name deletes its target.
// The target need not exist.
void AddRegistryLink(HKEY root, const std::string& path, HKEY targetRoot, const std::string& targetPath);
bool IsRegistryLink(HKEY root, const std::string& path);

// --- Files. Paths ignore case, use backslashes and may hold doubled backslashes.
std::string NormalPath(const std::string& path);  // the form ListEntries uses (no '\' end)
std::string LongNormalPath(const std::string& path);  // the same, short names made long
void AddFolder(const std::string& path);  // and every folder above it
void AddFile(const std::string& path, const std::string& contents = "", bool readOnly = false);
bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
bool IsReadOnly(const std::string& path);
std::string FileContents(const std::string& path);
std::vector<std::string> ListEntries();  // every file and folder, sorted, folders with a '\' end
// The file cannot be deleted or replaced until the clock reaches untilMs (-1: never).
void LockFile(const std::string& path, long long untilMs);
void FailCopyFile(bool fail);
// A symbolic link at path to target (a folder link when folder is true), as a user may make one
// where any program may write; target need not exist. Windows reports the link with
// FILE_ATTRIBUTE_REPARSE_POINT, deletes the link itself, follows it when writing a file or
// naming what lies below a folder link. Called while the program runs (a program of the user's
// swapping an item for a link), it replaces nothing that the program holds open, or holds
// anything below, without FILE_SHARE_DELETE: Windows refuses the rename that the swap needs.
void AddSymbolicLink(const std::string& path, const std::string& target, bool folder);
// A second name for an existing file: both names share one content.
void AddHardLink(const std::string& path, const std::string& existing);
bool IsLink(const std::string& path);
// Paths that start in the object manager's namespace (\RPC Control\..., where any program may
// make links) hold its directories and links: a link there is followed even by an open that asks
// not to follow a link, and a folder link may point into it. On NT, \\?\, \\.\ and \??\ before a
// drive, UNC\ or GLOBALROOT\ reach what they name.
void FailCreateFile(bool fail);
// A program of the user's opens the file at path (if it is there) to read its attributes only,
// which Windows lets anyone who may list its folder do whatever sharing the holder asked for,
// and keeps it open until ReleaseUserHandles: a file deleted meanwhile (delete-on-close among
// it) stays, delete pending, and refuses every open and create of its name with
// ERROR_ACCESS_DENIED, as it would with no rights.
void HoldOpenAsUser(const std::string& path);
void ReleaseUserHandles();
// The same, once the clock (which the script's pauses move) reaches clockMs.
void ReleaseUserHandlesAt(long long clockMs);
// Another program of the user's opens the item at path with access and sharing, as Windows lets
// it: where the user may open it (its own security, or the first above it that has one, allows
// the user's groups something; what the user's programs made is theirs) and no handle open on it,
// the uninstaller's included, clashes with that sharing. The handle stays open, and every open,
// copy, start and deletion of the uninstaller's is weighed against it, until
// CloseOtherProgramsHandles. True when it opened.
bool OpenAsOtherProgram(const std::string& path, DWORD access, DWORD share);
void CloseOtherProgramsHandles();
// Whether CreateDirectoryA, given a name that is a link to nothing yet, makes the folder where
// the link leads, as Windows does where a creation follows a final link; off, the name counts
// as taken. No run on Windows has shown which it does: the program must hold in both worlds.
// (NtCreateFile always follows such a link unless asked for the link itself.)
void SetCreateFollowsFinalLink(bool follows);

// --- Process: command line, module path and temporary folder as the system reports them.
void SetCommandLine(const std::string& text);
void SetModulePath(const std::string& path);
void SetTempPath(const std::string& path);

// --- Code pages and short names. Text given to and read from the simulation is UTF-8; the
// program sees it through the ANSI and OEM code pages of tests/sim/code_pages.h.
// The functions that only NT has: found and working (NT), not found, or found but failing
// (the stubs of Windows 95 and 98). GetVersion reports Windows NT only for the first.
enum WideFunctions { WideAsOnNt, WideMissing, WideStubs };
void SetWideFunctions(WideFunctions functions);
// A compatibility layer ("Windows 98 / Windows Me") that a program of the user sets for the
// program's path under HKCU\Software\Microsoft\Windows NT\CurrentVersion\AppCompatFlags\Layers:
// GetVersion reports Windows 98 while the rest of Windows stays NT (links, the user's classes).
void SetUserVersionLie(bool on);
// An ANSI code page with double-byte letters, as on a Japanese Windows (off by default).
void SetDoubleByteAnsi(bool on);
// Short (8.3) names for every file and folder whose name is not one already (on by default).
void SetShortNames(bool on);
std::string TempPathText();  // the temporary folder as the system holds it
std::string ModulePathText();  // the program's own path as the system holds it
// A string value as the wide functions read it, up to its terminator; "" when there is none.
std::string ValueText(HKEY root, const std::string& path, const std::string& name);

// --- Security: who the program runs as and what a folder's security lets others do.
// Windows with integrity levels (Vista and later), without them (2000, XP: a label is refused),
// or with no security at all (95, 98, ME; NT 4.0 lacks the functions the program looks up).
enum SecurityModel { SecurityWithLabels, SecurityWithoutLabels, SecurityMissing };
void SetSecurityModel(SecurityModel model);
// The numbers the system's random source (RtlGenRandom) gives next, without taking them: what a
// program of the user's that could foresee them would take in advance.
std::vector<uint32_t> UpcomingRandomNumbers(int count);
// The numbers the random source gives first in every new world, whichever world is loaded: the
// names of the folders a first run makes where Windows has the source (2000 and later).
std::vector<uint32_t> FirstRandomNumbers(int count);
// Whether the program holds an administrator's rights (elevated); on by default.
void SetElevated(bool elevated);
// What Windows gives for an existing item's security through a handle (GetKernelObjectSecurity),
// byte for byte whatever parts are asked, in place of what it was made with: a descriptor as
// another Windows or a file system's own driver may build it, malformed ones among them; and
// what lies in the caller's buffer right after it, as an earlier use of that buffer left it.
void SetSecurityAsRead(const std::string& path, const std::string& descriptor, const std::string& leftAfter = "");
// The security a folder or file was created with, as SDDL text; "" for what its folder passes on.
std::string SecurityOf(const std::string& path);
// Whether a program of the same user without an administrator's rights may create, change or
// delete what lies in the folder.
bool UserMayWriteIn(const std::string& folder);

// --- The DLL search: where Windows looks for a DLL loaded by name.
// SetDefaultDllDirectories and SetDllDirectoryA (Windows 8, or 7 with its update), only
// SetDllDirectoryA (XP SP1 to 7), or neither (95 to 2000).
enum DllSearchFunctions { DllDirectoriesAsOnWindows8, DllDirectoryAsOnXp, DllSearchAsOn95 };
void SetDllSearchFunctions(DllSearchFunctions functions);
// The folder the process starts in, searched for DLLs unless the program takes it out.
void SetCurrentFolder(const std::string& folder);
// A system DLL that this Windows lacks, so that the search goes on past the system folder.
void RemoveSystemDll(const std::string& name);
// Every DLL file loaded from anywhere but the system folder.
const std::vector<std::string>& PlantedDllsLoaded();

// --- Windows and the user.
void AddWindow(const std::string& windowClass);  // its process ends as soon as it is asked to close
// The process of the window added last: how long it takes to end once asked to close (-1:
// never), and whether it can be opened to wait for it.
void SetWindowProcess(long long closesAfterMs, bool openable);
bool WindowProcessEnded(int index);  // by the window's place in the list
void QueueAnswer(int answer);  // answers for the next message boxes; IDOK when none is queued
const std::vector<MessageBoxShown>& BoxesShown();
const std::vector<PostedMessage>& MessagesPosted();

// --- Started programs, shell notices, pauses.
// What ShellExecuteA returns (FailCall makes CreateProcessA fail).
void SetShellExecuteResult(intptr_t result);
// What a program of the user's may set for the user, without an administrator's rights: a
// variable of the user's environment (HKCU\Environment, which wins over the system's), the
// command that cmd.exe runs whenever it starts without /D (HKCU\...\Command Processor, AutoRun),
// and the command that opens files of an extension (".bat", ".exe": HKCU\Software\Classes, which
// wins over the system's classes in the shell's merged view).
void SetUserEnvironment(const std::string& name, const std::string& value);
void SetUserAutoRun(const std::string& command);
void SetUserFileClass(const std::string& extension, const std::string& command);
// Every program of the user's that ran with the uninstaller's rights: a user's file class the
// shell followed, the user's AutoRun run by an interpreter, a command found by a search.
const std::vector<std::string>& UserProgramsRun();
// Makes the world the one the program started last sees: its path, command line and working
// folder, with a fresh DLL search. False when nothing was started, the start failed, or what
// started was a program of the user's own making.
bool BecomeStartedProgram();
// Makes the world the second run's: the copy the first run started, or, where it started none,
// the program itself with the switch, as a user could start it.
void BecomeSecondRun();
// The script the program started last (a delmeN.bat started by the shell, or given to the
// system's cmd.exe after /c), as a full path; "" for none.
std::string StartedScript();
// Runs the script at path (as StartedScript gives it) as the command interpreter would once the
// programs it waits for have ended: cmd.exe (nt) or command.com, as it was started (cmd.exe
// without /D runs the user's AutoRun first). Returns "" when it ended by itself, else what went
// wrong (a line it does not know, a loop that does not end).
std::string RunScript(const std::string& path, bool nt);
const std::vector<ProgramStarted>& ProgramsStarted();
const std::vector<ShellNotice>& ShellNotices();
const std::vector<unsigned>& Pauses();
long long ClockMs();
// DeleteFileA's calls on the path, and the deletions asked through a handle on it (a disposition).
int DeleteAttempts(const std::string& path);
// What the program did, in order: "deleted <path>", "deleted key <key>", "copied to <path>",
// "attributes <n> <path>", "posted <message> to <class>", "waited up to <n> ms", "started <file>".
const std::vector<std::string>& Events();
// Every operation the program calls, with its arguments, once switched on (off by default).
void SetCallLog(bool on);
const std::vector<std::string>& Calls();

// The nth call (from 1) of the named function fails, as the function reports a failure
// (GetTempPathA, GetTempPathW; CreateDirectoryA, counting the calls that would create a folder,
// refuses its security; WriteFile, on a full disk, having written half of the data). "WriteFile
// short" makes the nth WriteFile write half of the data and report that it did.
void FailCall(const std::string& function, int nth);
// Another program changes the world (change) just before the nth call (from 1) of the named
// function, such as a key swapped for a link between two of the program's calls. The command
// interpreter of RunScript counts each reading of the script, for its next line, as a call of
// "ReadScriptLine".
void ChangeBeforeCall(const std::string& function, int nth, std::function<void()> change);
// FailCall also serves GetFileInformationByHandle, GetFinalPathNameByHandleW and
// GetKernelObjectSecurity, which fail having written their output as on success (only the
// result tells, so that a program that reads the output of a failed call is caught);
// "GetFinalPathNameByHandleW long", a path reported too long for the buffer given (written all
// the same); "GetKernelObjectSecurity large", a security too large for the buffer;
// SetFileInformationByHandle and NtSetInformationFile, which then change nothing; NtCreateFile,
// counting the folders it would make and the opens that would succeed; CreateFileA, counting only
// the opens of what exists that would succeed; GetFileAttributesA, counting only the calls on what exists;
// and RegQueryValueExA, counting only the reads of values that exist.
// A function that this Windows does not export, though its version would (a late-bound one:
// NtCreateFile, GetKernelObjectSecurity...).
void RemoveSystemFunction(const std::string& name);
// Every call that was given a handle the program does not hold, closed or never opened, as
// "function #handle": Windows gives a closed handle's number to the next object opened, so that
// such a call may reach another key or file of the process.
const std::vector<std::string>& StrayHandleUses();

// A program of the user's, with the user's own rights (no administrator's), takes a turn before
// every call the program makes and before every line the command interpreter reads. At the turn
// numbered turn (from 1) it makes its move, on the hand-off folder QuendraUninstallN that the
// program made last in the system's Temp or in TEMP (while there is none, at the name the
// program takes next, as if it could foresee the system's random numbers), as far as the
// user's rights and what holds each item in place let it; else nothing. Its own program, if
// the uninstaller or the interpreter runs it, shows in UserProgramsRun().
enum AdversaryMove {
    SwapFolder,       // moves the folder away and puts a folder of its own at its name
    DeleteFolder,     // deletes the copy, the script and the folder
    SwapFolderAbove,  // the same with the nearest folder above that it can move
    RepointJunction,  // points each junction of its own on the folder's path to a folder of its own
    LinkAtName,       // a junction to its own folder at the folder's name (moved away first)
    FolderAtName,     // its own folder, program and script at the name, while nothing is there
    ReplaceCopy,      // deletes or moves away the copy and puts its own program at its name
    RewriteCopy,      // writes its own program into the copy
    ReplaceScript,    // the same with the script and lines of its own
    RewriteScript,
};
const AdversaryMove AdversaryMoves[] = {SwapFolder, DeleteFolder, SwapFolderAbove, RepointJunction,
                                        LinkAtName, FolderAtName, ReplaceCopy, RewriteCopy,
                                        ReplaceScript, RewriteScript};
void SetAdversary(AdversaryMove move, long long turn);
// The move tried at every turn and taken back each time, to find the turns where it changes
// something (EffectiveTurns): at any other the runs go on as they would without it.
void TryAdversaryAtEveryTurn(AdversaryMove move);
const std::vector<long long>& EffectiveTurns();
// The turns taken so far, while there is an adversary: one before each call and each line read.
long long TurnsTaken();
// Whether a normal path is the user's own program's doing: made, written, moved or deleted by
// it, or below such a path.
bool IsAdversaryItem(const std::string& normal);
// Whether a program that ran (as UserProgramsRun() has it) is the user's own program's.
bool IsAdversaryRun(const std::string& run);
// Whether a program of the user's holds the uninstaller's rights already: everywhere but where
// it runs elevated on Vista and later.
bool UserHoldsProgramsRights();

// Registry keys, file, search and process handles the program opened and has not closed.
int OpenHandleCount();

}  // namespace sim

#endif
