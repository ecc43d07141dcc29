// Processes, windows and the shell: TEMP, own path, NT-only functions, boxes, launches, notices.
#include "sim/world.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "sim/code_pages.h"

namespace sim::detail {

// Answers the program's calls about its own paths, windows and other processes from the shared
// world, and lets a test prepare those answers and read what was done. ShellExecuteA and
// CreateProcessA run nothing: they append to the list of started programs, and
// BecomeStartedProgram later turns the last entry into the current program. Closing a window works
// through the simulated clock: PostMessageA sets the time at which the process ends, and
// OpenProcess and WaitForSingleObject compare that time with the clock. GetProcAddress hands out
// late-bound functions according to the Windows being simulated.
bool WideFunctionsWork()
{
    if (world.wideFunctions == sim::WideStubs) {
        // With stubs the functions can be looked up and called, but every call that asks here is
        // turned down with this error.
        world.lastError = 120;  // ERROR_CALL_NOT_IMPLEMENTED
        return false;
    }
    return true;
}

DWORD WINAPI SimGetTempPathW(DWORD size, LPWSTR buffer)
{
    LOG_CALL("GetTempPathW", Num(size), Ptr(buffer));
    if (FailsThisCall("GetTempPathW")) {
        return 0;
    }
    return WideFunctionsWork() ? CopyOut(sim::TextToWide(world.tempPath), buffer, size) : 0;
}

DWORD WINAPI SimGetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size)
{
    LOG_CALL("GetModuleFileNameW", Handle(module), Ptr(buffer), Num(size));
    // Size 0 has to leave here, since size - 1 below would wrap around.
    if (!WideFunctionsWork() || size == 0) {
        return 0;
    }
    std::u16string path = sim::TextToWide(world.modulePath);
    // Strictly less, to leave room for the terminator: a path of 10 characters fits a size of 11,
    // while a size of 10 gets 9 characters and a terminator, and 10 is returned.
    if (path.size() < size) {
        return CopyOut(path, buffer, size);
    }
    std::copy(path.begin(), path.begin() + size - 1, buffer);
    buffer[size - 1] = 0;
    return size;
}

const char SystemInterpreter[] = "C:\\WINDOWS\\SYSTEM32\\cmd.exe";
const char CommandProcessorKey[] = "Software\\Microsoft\\Command Processor";

// The module handles are made-up numbers that are only compared, in GetProcAddress, and never
// point at anything.
const HMODULE Kernel32Module = (HMODULE)(uintptr_t)0x7001;

const HMODULE Advapi32Module = (HMODULE)(uintptr_t)0x7002;

const HMODULE NtdllModule = (HMODULE)(uintptr_t)0x7003;

}  // namespace sim::detail

using namespace sim::detail;

namespace sim {

void SetCommandLine(const std::string& text)
{
    world.commandLine = text;
}

void SetModulePath(const std::string& path)
{
    world.modulePath = TextFromTest(path);
}

void SetTempPath(const std::string& path)
{
    world.tempPath = TextFromTest(path);
}

std::string TempPathText()
{
    return world.tempPath;
}

std::string ModulePathText()
{
    return world.modulePath;
}

void SetWideFunctions(WideFunctions functions)
{
    world.wideFunctions = functions;
}

void SetUserVersionLie(bool on)
{
    world.versionLie = on;
}

bool BecomeStartedProgram()
{
    // What runs instead of a program of the user's own making is none of this program's.
    if (world.started.empty() || (world.started.back().throughShell && world.shellExecuteResult <= 32) ||
        world.started.back().usersOwn) {
        // The world stays untouched when nothing was started, when the shell reported failure (a
        // result of 32 or less), or when the file was the user's own.
        return false;
    }
    const ProgramStarted& started = world.started.back();
    world.modulePath = started.file;
    // Rebuilds what a new process would see: file C:\T\a.exe with parameters /x gives "C:\T\a.exe"
    // /x. The module path keeps the world's own text, while the command line is converted to ANSI.
    world.commandLine = "\"" + TextToAnsi(started.file) + "\" " + started.parameters;
    world.currentFolder = started.directory;
    world.programEnded = false;
    // A new process has neither the earlier one's DLL search setting nor its loaded DLLs. The
    // handle tables are not cleared, so OpenHandleCount still counts what the earlier program left
    // open.
    world.dllSearch = 0;
    world.loadedDlls.clear();
    return true;
}

std::string StartedScript()
{
    // Each match overwrites the one before, so the script started last wins; with no match the
    // result is empty.
    std::string script;
    for (const ProgramStarted& program : world.started) {
        if (program.throughShell && program.file.find("\\delme") != std::string::npos) {
            script = program.file;
        }
        // The system's interpreter given a script by a name relative to its working folder, and
        // the script's arguments after it.
        size_t run = program.parameters.find("/c .\\");
        if (!program.throughShell && Lower(program.file) == Lower(SystemInterpreter) &&
            run != std::string::npos && program.parameters.find("delme", run) != std::string::npos) {
            std::string folder = program.directory;
            bool separated = !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
            // The text searched for is five characters long, so the script's name begins at run +
            // 5. With folder C:\T and parameters "/c .\delme7.bat C:\x" the result is
            // C:\T\delme7.bat.
            std::string name = program.parameters.substr(run + 5);
            // Without arguments find gives npos, and substr then takes the whole rest as the name.
            script = folder + (separated ? "" : "\\") + name.substr(0, name.find(' '));
        }
    }
    return script;
}

void SetUserEnvironment(const std::string& name, const std::string& value)
{
    SetStringValue(HKEY_CURRENT_USER, "Environment", name, value);
}

void SetUserAutoRun(const std::string& command)
{
    SetStringValue(HKEY_CURRENT_USER, CommandProcessorKey, "AutoRun", command);
}

void SetUserFileClass(const std::string& extension, const std::string& command)
{
    // The extension includes its dot, as in ".bat", because ShellExecuteA looks up the same key
    // with the dot. The empty name stands for the key's default value.
    SetStringValue(HKEY_CURRENT_USER, "Software\\Classes\\" + extension + "\\shell\\open\\command", "",
                   command);
}

const std::vector<std::string>& UserProgramsRun()
{
    return world.userProgramsRun;
}

void BecomeSecondRun()
{
    if (!BecomeStartedProgram()) {
        // When no started program can take over, only the command line changes; module path and
        // current folder stay those of the first run.
        world.commandLine = "uninstall.exe /internally";
    }
}

void AddWindow(const std::string& windowClass)
{
    // Process ids follow the position in the list, 100 for the first window, 101 for the next, so
    // each window belongs to a process of its own.
    world.windows.push_back(Window{windowClass, (DWORD)(100 + world.windows.size()), 0, true, -1});
}

void SetWindowProcess(long long closesAfterMs, bool openable)
{
    // Applies to the window added last, so AddWindow must come first. A negative time means that
    // WM_CLOSE never ends the process.
    world.windows.back().closesAfterMs = closesAfterMs;
    world.windows.back().openable = openable;
}

bool WindowProcessEnded(int index)
{
    const Window& window = world.windows[index];
    // A negative end time marks a process that has not been told to close. The index is not
    // checked and must be that of an added window.
    return window.endsAtMs >= 0 && window.endsAtMs <= world.clockMs;
}

void QueueAnswer(int answer)
{
    world.answers.push_back(answer);
}

const std::vector<MessageBoxShown>& BoxesShown()
{
    return world.boxes;
}

const std::vector<PostedMessage>& MessagesPosted()
{
    return world.posted;
}

const std::vector<ProgramStarted>& ProgramsStarted()
{
    return world.started;
}

const std::vector<ShellNotice>& ShellNotices()
{
    return world.notices;
}

}  // namespace sim

// Windows 95, 98 and ME set the top bit; NT does not. NT is the Windows whose wide functions work;
// its version follows its security: 8 (6.2) with integrity levels, XP (5.1) without them, NT 4.0
// without the functions the program looks up.
DWORD GetVersion(void)
{
    LOG_CALL("GetVersion");
    // The lowest byte is the major version and the next one the minor: 0x0206 reads as 6.2 and
    // 0x0A04 as 4.10. With the version lie on, NT gives the second answer, though GetModuleHandleA
    // still finds NTDLL.
    return world.wideFunctions == sim::WideAsOnNt && !world.versionLie ? 0x23F00206u : 0xC0000A04u;
}

LPSTR GetCommandLineA(void)
{
    LOG_CALL("GetCommandLineA");
    // Points into the world's own string, so the pointer goes stale once the command line is set
    // again or the world is replaced.
    return &world.commandLine[0];
}

DWORD GetModuleFileNameA(HINSTANCE module, LPSTR fileName, DWORD size)
{
    LOG_CALL("GetModuleFileNameA", Handle(module), Ptr(fileName), Num(size));
    const std::string path = sim::TextToAnsi(world.modulePath);
    if (size == 0) {
        return 0;
    }
    if (path.size() < size) {
        std::memcpy(fileName, path.c_str(), path.size() + 1);
        return (DWORD)path.size();
    }
    // Cut to fit and terminated, reporting the whole size, as later Windows versions do.
    std::memcpy(fileName, path.data(), size - 1);
    fileName[size - 1] = 0;
    world.lastError = ErrorInsufficientBuffer;
    return size;
}

DWORD GetTempPathA(DWORD size, LPSTR buffer)
{
    LOG_CALL("GetTempPathA", Num(size), Ptr(buffer));
    if (FailsThisCall("GetTempPathA")) {
        return 0;
    }
    const std::string path = sim::TextToAnsi(world.tempPath);
    // The size must cover the terminator. "C:\TEMP\" has 8 characters: a size of 8 returns 9 and
    // writes nothing, a size of 9 returns 8. A caller can therefore tell success by a result that
    // is below its size.
    if (path.size() + 1 > size) {
        return (DWORD)path.size() + 1;  // the size it needs; nothing written
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return (DWORD)path.size();
}

HMODULE GetModuleHandleA(LPCSTR moduleName)
{
    LOG_CALL("GetModuleHandleA", Text(moduleName));
    // Case does not matter, but the ".dll" must be there; a null name is treated as empty and
    // finds no module.
    std::string name = Lower(moduleName ? moduleName : "");
    // Every process of Windows NT has NTDLL loaded, whatever version a compatibility setting
    // makes GetVersion report; Windows 95, 98 and ME have none.
    if (name == "ntdll.dll") {
        return world.wideFunctions == sim::WideAsOnNt ? NtdllModule : nullptr;
    }
    return name == "kernel32.dll" ? Kernel32Module : name == "advapi32.dll" ? Advapi32Module : nullptr;
}

namespace {

// The functions looked up at run time, each with the Windows that export them.
struct LateFunction {
    HMODULE module;
    const char* name;
    FARPROC function;
    // Asked anew at each lookup rather than once, because a test may change the simulated Windows
    // between lookups.
    bool (*exported)();
};

bool OnNt()
{
    // Stubs count as exported too: the lookup succeeds there, and the wide functions fail only
    // when called.
    return world.wideFunctions != sim::WideMissing;
}

bool WithDefaultDllDirectories()
{
    return world.dllSearchFunctions == sim::DllDirectoriesAsOnWindows8;
}

bool WithDllDirectory()
{
    return world.dllSearchFunctions != sim::DllSearchAsOn95;
}

// Vista and later, the Windows with integrity levels: where a handle leads, and changes through it.
bool AsOnVista()
{
    return OnNt() && world.security == sim::SecurityWithLabels;
}

bool WithSecurity()
{
    return world.security != sim::SecurityMissing;
}

// Windows 2000 and later.
bool From2000()
{
    return OnNt() && WithSecurity();
}

}  // namespace

bool sim::detail::HasRandomSource()
{
    // The same condition as for SystemFunction036 in the table below; the two must change
    // together.
    return From2000();
}

namespace {

template <typename Function>
FARPROC AsFarProc(Function function)
{
    // Going through void (*)(void) avoids the compiler's warning about casting between unlike
    // function types. The caller must cast back to the true type, calling convention included,
    // before calling.
    return (FARPROC)(void (*)(void))function;
}

const LateFunction LateFunctions[] = {
    {Kernel32Module, "GetTempPathW", AsFarProc(SimGetTempPathW), OnNt},
    {Kernel32Module, "GetModuleFileNameW", AsFarProc(SimGetModuleFileNameW), OnNt},
    {Kernel32Module, "GetShortPathNameW", AsFarProc(SimGetShortPathNameW), OnNt},
    {Kernel32Module, "GetFileAttributesW", AsFarProc(SimGetFileAttributesW), OnNt},
    {Advapi32Module, "RegQueryValueExW", AsFarProc(SimRegQueryValueExW), OnNt},
    {Kernel32Module, "SetDefaultDllDirectories", AsFarProc(SimSetDefaultDllDirectories),
     WithDefaultDllDirectories},
    {Kernel32Module, "SetDllDirectoryA", AsFarProc(SimSetDllDirectoryA), WithDllDirectory},
    {Advapi32Module, "CheckTokenMembership", AsFarProc(SimCheckTokenMembership), WithSecurity},
    {NtdllModule, "NtDeleteKey", AsFarProc(SimNtDeleteKey), OnNt},
    {Advapi32Module, "GetKernelObjectSecurity", AsFarProc(SimGetKernelObjectSecurity), OnNt},
    {Kernel32Module, "GetSystemWindowsDirectoryA", AsFarProc(SimGetSystemWindowsDirectoryA), From2000},
    {Kernel32Module, "GetFinalPathNameByHandleW", AsFarProc(SimGetFinalPathNameByHandleW), AsOnVista},
    {Kernel32Module, "SetFileInformationByHandle", AsFarProc(SimSetFileInformationByHandle), AsOnVista},
    {NtdllModule, "NtCreateFile", AsFarProc(SimNtCreateFile), OnNt},
    {NtdllModule, "NtSetInformationFile", AsFarProc(SimNtSetInformationFile), OnNt},
    {Advapi32Module, "SystemFunction036", AsFarProc(SimSystemFunction036), From2000},
};

}  // namespace

FARPROC GetProcAddress(HMODULE module, LPCSTR name)
{
    LOG_CALL("GetProcAddress", Handle(module), Text(name));
    std::string wanted = name ? name : "";
    for (const LateFunction& late : LateFunctions) {
        // Module and name must both match, so NtDeleteKey asked of KERNEL32 is not found. The name
        // is compared with its case, as Windows does, and RemoveSystemFunction can hide any entry.
        if (module == late.module && wanted == late.name && late.exported() &&
            !world.missingFunctions.count(wanted)) {
            return late.function;
        }
    }
    return nullptr;
}

void Sleep(DWORD milliseconds)
{
    LOG_CALL("Sleep", Num(milliseconds));
    // Records the length asked for, then moves the simulated clock; no real time is spent.
    world.pauses.push_back(milliseconds);
    AdvanceClock(milliseconds);
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style)
{
    LOG_CALL("MessageBoxA", Handle(owner), Text(text), Text(caption), Num(style));
    LoadDllByName("uxtheme.dll");  // the box's look, and its frame's
    LoadDllByName("dwmapi.dll");
    world.boxes.push_back(sim::MessageBoxShown{text ? text : "", caption ? caption : "", style});
    // Once the queued answers are used up, or if none were queued, each box is answered with OK.
    if (world.nextAnswer == world.answers.size()) {
        return IDOK;
    }
    int answer = world.answers[world.nextAnswer++];
    return answer;
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName)
{
    LOG_CALL("FindWindowA", Text(className), Text(windowName));
    for (size_t i = 0; i < world.windows.size(); ++i) {
        if (Lower(world.windows[i].windowClass) == Lower(className)) {
            // The handle is the position plus one, so the first window is 1 and null remains free
            // for "not found". The functions that take a window subtract the one again.
            return (HWND)(uintptr_t)(i + 1);
        }
    }
    return nullptr;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LOG_CALL("PostMessageA", Handle(window), Num(message), Num(wParam), Num(lParam));
    size_t index = (uintptr_t)window - 1;
    // A null window makes the index wrap to the largest value; both checks turn it down before the
    // list is read.
    if (!window || index >= world.windows.size()) {
        return Fail(1400);
    }
    const std::string& windowClass = world.windows[index].windowClass;
    // Tells windows of one class apart in the record: with classes A, B, A, a message to the third
    // window is stored with 1, one to the first with 0.
    int sameClassBefore = 0;
    for (size_t i = 0; i < index; ++i) {
        sameClassBefore += Lower(world.windows[i].windowClass) == Lower(windowClass);
    }
    world.posted.push_back(sim::PostedMessage{windowClass, sameClassBefore, message, wParam, lParam});
    world.events.push_back("posted " + std::to_string(message) + " to " + windowClass);
    Window& target = world.windows[index];
    // Only the first WM_CLOSE sets the end time, so repeating it does not put the end off. At
    // clock 500 with a delay of 2000 the process ends at 2500.
    if (message == WM_CLOSE && target.endsAtMs < 0 && target.closesAfterMs >= 0) {
        target.endsAtMs = world.clockMs + target.closesAfterMs;
    }
    return TRUE;
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId)
{
    LOG_CALL("GetWindowThreadProcessId", Handle(window), Ptr(processId));
    size_t index = (uintptr_t)window - 1;
    if (!window || index >= world.windows.size()) {
        return Fail(1400);  // ERROR_INVALID_WINDOW_HANDLE
    }
    if (processId) {
        *processId = world.windows[index].processId;
    }
    // Serves as a thread id; it is never 0, the value that means failure.
    return world.windows[index].processId + 1;
}

HANDLE OpenProcess(DWORD access, BOOL inheritHandle, DWORD processId)
{
    LOG_CALL("OpenProcess", Num(access), Num(inheritHandle), Num(processId));
    for (size_t i = 0; i < world.windows.size(); ++i) {
        const Window& window = world.windows[i];
        // An ended process is passed over, so its id gives the same error as one that never
        // existed.
        if (window.processId != processId || sim::WindowProcessEnded((int)i)) {
            continue;
        }
        if (!window.openable) {
            Fail(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        uintptr_t handle = world.nextHandle++;
        // Maps the handle to the window's position, which is where WaitForSingleObject finds the
        // end time.
        world.processHandles[handle] = i;
        return (HANDLE)handle;
    }
    Fail(ErrorInvalidParameter);  // no such process
    return nullptr;
}

// Time passes while the program waits: until the process ends, or for the whole timeout.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds)
{
    LOG_CALL("WaitForSingleObject", Handle(object), Num(milliseconds));
    auto open = world.processHandles.find((uintptr_t)object);
    // Only handles from OpenProcess can be waited for; those that CreateProcessA returns are kept
    // in another table and fail here.
    if (open == world.processHandles.end()) {
        Fail(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    long long endsAt = world.windows[open->second].endsAtMs;
    world.events.push_back("waited up to " + std::to_string(milliseconds) + " ms");
    // At clock 1000 with an end at 1500, a timeout of 2000 moves the clock by 500 and succeeds,
    // while one of 300 moves it by 300 and times out. INFINITE is just a very long timeout here.
    if (endsAt >= 0 && endsAt <= world.clockMs + (long long)milliseconds) {
        // The end may already lie in the past, and the clock must not run backwards.
        AdvanceClock(std::max(0LL, endsAt - world.clockMs));
        return WAIT_OBJECT_0;
    }
    AdvanceClock(milliseconds);
    return WAIT_TIMEOUT;
}

int wsprintfA(LPSTR buffer, LPCSTR format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // Allows 1024 characters and a terminator, the limit of the real wsprintfA; the caller's
    // buffer must be large enough for the formatted text.
    int written = std::vsnprintf(buffer, 1025, format, arguments);
    va_end(arguments);
    // Logged after formatting, unlike in the other calls, because the entry shows the result.
    LOG_CALL("wsprintfA", Ptr(buffer), Text(format), "-> " + Text(buffer));
    return written;
}

// A program that the user's own program made, started by this one, runs with its rights.
static bool RecordUsersOwnProgram(const std::string& path)
{
    Entry* file = FindEntry(FollowFileLink(PathKey(sim::TextToAnsi(path).c_str())));
    // The path was followed through links first, so a link that leads to the user's file counts as
    // well; a folder does not.
    if (file && file->usersOwn && !file->folder) {
        world.userProgramsRun.push_back("the user's own program at " + path);
        return true;
    }
    return false;
}

HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        int showCommand)
{
    LOG_CALL("ShellExecuteA", Handle(owner), Text(verb), Text(file), Text(parameters), Text(directory),
                Num(showCommand));
    // What the shell loads to find how to start a file and to check it for compatibility.
    for (const char* dll : {"apphelp.dll", "propsys.dll", "userenv.dll", "setupapi.dll", "cryptbase.dll",
                            "clbcatq.dll", "oleacc.dll", "version.dll"}) {
        LoadDllByName(dll);
    }
    std::string path = sim::TextFromAnsi(file ? file : "");
    // On Windows NT the shell looks for what opens the file in the merged classes, where the
    // user's own win: a command set there runs instead of the file.
    size_t dot = path.rfind('.');
    // A dot with a backslash after it belongs to a folder: C:\my.dir\file has no extension,
    // C:\T\delme7.bat has ".bat".
    std::string extension = dot == std::string::npos || path.find('\\', dot) != std::string::npos
                                ? "" : Lower(path.substr(dot));
    std::string userCommand =
        world.wideFunctions != sim::WideAsOnNt || extension.empty() || world.shellExecuteResult <= 32
            ? "" : sim::ValueText(HKEY_CURRENT_USER, "Software\\Classes\\" + extension + "\\shell\\open\\command", "");
    if (!userCommand.empty()) {
        world.userProgramsRun.push_back("file class " + extension + ": " + userCommand + " for " + path);
        // The caller sees an ordinary success, but the file is not added to the started programs,
        // so BecomeStartedProgram cannot continue with it.
        return (HINSTANCE)world.shellExecuteResult;
    }
    bool usersOwn = RecordUsersOwnProgram(path);
    world.events.push_back("started " + path);
    // Recorded even when the result set by the test means failure; BecomeStartedProgram checks the
    // result itself.
    world.started.push_back(sim::ProgramStarted{verb ? verb : "", path, parameters ? parameters : "",
                                                sim::TextFromAnsi(directory ? directory : ""),
                                                showCommand, true});
    world.started.back().usersOwn = usersOwn;
    return (HINSTANCE)world.shellExecuteResult;
}

// Starts exactly the program named; the command line after the program's own name is what it
// gets as its arguments. The system's interpreter is always there; any other program must be.
BOOL CreateProcessA(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES processSecurity,
                    LPSECURITY_ATTRIBUTES threadSecurity, BOOL inheritHandles, DWORD flags,
                    LPVOID environment, LPCSTR currentFolder, LPSTARTUPINFOA startup,
                    LPPROCESS_INFORMATION started)
{
    LOG_CALL("CreateProcessA", Text(application), Text(commandLine), Ptr(processSecurity),
             Ptr(threadSecurity), Num(inheritHandles), Num(flags), Ptr(environment), Text(currentFolder),
             startup ? "flags " + Num(startup->dwFlags) + " show " + Num(startup->wShowWindow) : "null",
             Ptr(started));
    LoadDllByName("apphelp.dll");  // the compatibility check of the program to start
    if (!startup || !started || !commandLine) {
        return Fail(ErrorInvalidParameter);
    }
    std::string program = application ? application : "";
    // Asked first, so that each call with complete arguments counts towards the planned failure,
    // whether or not the program exists.
    if (FailsThisCall("CreateProcessA") ||
        (Lower(program) != Lower(SystemInterpreter) && !FindEntry(PathKey(program.c_str())))) {
        return Fail(ERROR_FILE_NOT_FOUND);
    }
    // Windows opens the program's file to run it, sharing read and delete.
    if (OtherProgramsRefuse(FollowFileLink(PathKey(program.c_str())), 0x20 | 0x1, FILE_SHARE_READ | FILE_SHARE_DELETE)) {
        return Fail(ERROR_SHARING_VIOLATION);
    }
    // The program named first on the command line, quoted, as the program passes it.
    std::string line = commandLine;
    std::string named = "\"" + program + "\"";
    // Finds where the program's name ends. For program C:\T\a.exe the quoted name has 12
    // characters, so end is 11, the closing quote, and the arguments start at 12. Any other line
    // is cut at its second quote or first space.
    size_t end = line.compare(0, named.size(), named) == 0 ? named.size() - 1
                 : line[0] == '"'                           ? line.find('"', 1)
                                                            : line.find(' ');
    std::string arguments = end == std::string::npos ? "" : line.substr(end + 1);
    // If only spaces are left, find_first_not_of gives npos and erase empties the string.
    arguments.erase(0, arguments.find_first_not_of(' '));
    // The show value counts only when its flag is set, as in Windows; otherwise the field is
    // ignored.
    int show = (startup->dwFlags & STARTF_USESHOWWINDOW) ? startup->wShowWindow : SW_SHOWNORMAL;
    bool usersOwn = RecordUsersOwnProgram(sim::TextFromAnsi(program));
    world.events.push_back("started " + sim::TextFromAnsi(program));
    world.started.push_back(sim::ProgramStarted{"", sim::TextFromAnsi(program), arguments,
                                                sim::TextFromAnsi(currentFolder ? currentFolder : ""),
                                                show, false, flags});
    world.started.back().usersOwn = usersOwn;
    started->hProcess = (HANDLE)world.nextHandle++;
    started->hThread = (HANDLE)world.nextHandle++;
    // Both handles are entered, so OpenHandleCount rises by two for each program started.
    world.startedHandles.insert((uintptr_t)started->hProcess);
    world.startedHandles.insert((uintptr_t)started->hThread);
    // Taken after the program was added to the list, so the first one gets process id 501 and
    // thread id 601.
    started->dwProcessId = 500 + (DWORD)world.started.size();
    started->dwThreadId = 600 + (DWORD)world.started.size();
    return TRUE;
}

void SHChangeNotify(LONG eventId, UINT flags, LPCVOID item1, LPCVOID item2)
{
    LOG_CALL("SHChangeNotify", Num(eventId), Num(flags), flags == SHCNF_PATH ? Text((const char*)item1) : Ptr(item1),
                Ptr(item2));
    LoadDllByName("propsys.dll");
    // The first item is stored as ANSI text whatever the flags say, so it must be a terminated
    // string or null.
    world.notices.push_back(
        sim::ShellNotice{eventId, flags, sim::TextFromAnsi(item1 ? (const char*)item1 : "")});
}
