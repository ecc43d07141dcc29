// The world, its reset, the log of what the program called and did, and the faults to inject.
#include "sim/world.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "sim/code_pages.h"

namespace sim::detail {

// Holds the simulated Windows as one global value, which simulated system calls read and change
// and tests set up and inspect. A test starts from ResetWorld or LoadWorld, plans failures and
// changes, and reads the events, calls and pauses afterwards. A simulated call asks FailsThisCall
// whether it must fail this time and reports an error through Fail. Plans, counters and logs are
// all members of the value, so assigning it replaces them together.
World world;

std::string Lower(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        // The cast keeps bytes from 0x80 up out of tolower as negative numbers, for which its
        // behaviour is undefined.
        c = (char)std::tolower((unsigned char)c);
    }
    return out;
}

std::string Text(const char* text)
{
    return text ? "\"" + std::string(text) + "\"" : "null";
}

std::string WideText(const char16_t* text)
{
    return text ? "L\"" + sim::TextFromWide(text) + "\"" : "null";
}

std::string Bytes(const void* data, size_t size)
{
    return data ? "\"" + std::string((const char*)data, size) + "\"" : "null";
}

std::string Ptr(const void* pointer)
{
    // The address itself stays out of the log, so logs of two runs can be compared.
    return pointer ? "ptr" : "null";
}

// Handles as the 32-bit values a 32-bit program holds.
std::string Handle(const void* handle)
{
    char text[16];
    std::snprintf(text, sizeof text, "#%x", (unsigned)(uintptr_t)handle);
    return text;
}

std::string Size(const DWORD* size)
{
    return size ? "[" + std::to_string(*size) + "]" : "null";
}

bool FailsThisCall(const char* function)
{
    if (world.failingCalls.empty()) {
        return false;
    }
    auto failing = world.failingCalls.find(function);
    // A call is counted only while its function has a planned failure, and only the nth one fails:
    // with 2 planned, the first passes, the second fails, the third passes.
    return failing != world.failingCalls.end() && ++world.callCounts[function] == failing->second;
}

void NoteStrayHandle(const char* function, const void* handle)
{
    world.strayHandleUses.push_back(std::string(function) + " " + Handle(handle));
}

void MakeChangeBeforeCall(const char* function)
{
    TakeTurn();
    if (world.changesBeforeCalls.empty()) {
        return;
    }
    auto planned = world.changesBeforeCalls.find(function);
    if (planned != world.changesBeforeCalls.end() &&
        ++world.changeCallCounts[function] == planned->second.first) {
        // Run from a copy, because the change may itself plan another change or load a world and
        // so destroy the stored function.
        std::function<void()> change = planned->second.second;
        change();
    }
}

BOOL Fail(DWORD error)
{
    // FALSE is 0, so functions returning a DWORD can pass this result on as their own failure
    // value.
    world.lastError = error;
    return FALSE;
}

}  // namespace sim::detail

using namespace sim::detail;

namespace sim {

void ResetWorld()
{
    world = World();
    world.commandLine = "\"C:\\Program Files\\QUENDRA Software\\Dovrance\\uninstall.exe\"";
    world.modulePath = "C:\\Program Files\\QUENDRA Software\\Dovrance\\uninstall.exe";
    world.tempPath = "C:\\TEMP\\";
    // Must follow the assignment above, which empties the table of files and folders.
    AddFolder(SystemTempFolder);
}

void ReleaseWorld()
{
    world = World();
}

// Saved worlds live as long as the process: each is saved once and loaded many times.
std::vector<World>& SavedWorlds()
{
    static std::vector<World>* saved = new std::vector<World>();
    return *saved;
}

SavedWorld SaveWorld()
{
    SavedWorlds().push_back(world);
    return SavedWorld{(int)SavedWorlds().size() - 1};
}

void LoadWorld(SavedWorld saved)
{
    // Copies the saved world, so later changes to the live one leave it intact; at() throws for an
    // index that was never saved.
    world = SavedWorlds().at(saved.index);
}

const std::vector<std::string>& Events()
{
    return world.events;
}

void SetCallLog(bool on)
{
    world.logCalls = on;
}

const std::vector<std::string>& Calls()
{
    return world.calls;
}

int OpenHandleCount()
{
    return (int)(world.keyHandles.size() + world.fileHandles.size() + world.searches.size() +
                 world.processHandles.size() + world.startedHandles.size());
}

void MakeKeyUndeletable(HKEY root, const std::string& path)
{
    world.undeletableKeys.insert(KeyId(root, path));
}

void DenyKeyAccess(HKEY root, const std::string& path)
{
    world.deniedKeys.insert(KeyId(root, path));
}

void FailCall(const std::string& function, int nth)
{
    // A second plan for the same function replaces the first, but its call count runs on.
    world.failingCalls[function] = nth;
}

void ChangeBeforeCall(const std::string& function, int nth, std::function<void()> change)
{
    world.changesBeforeCalls[function] = {nth, std::move(change)};
}

void RemoveSystemFunction(const std::string& name)
{
    world.missingFunctions.insert(name);
}

const std::vector<std::string>& StrayHandleUses()
{
    return world.strayHandleUses;
}

void FailQueryInfoKey(bool fail)
{
    world.failQueryInfoKey = fail;
}

void LockFile(const std::string& path, long long untilMs)
{
    Entry* entry = FindEntry(ResolveShortNames(NormalPath(path)));
    // A path that names nothing is ignored without notice.
    if (entry) {
        entry->lockedUntil = untilMs;
    }
}

void FailCopyFile(bool fail)
{
    world.failCopyFile = fail;
}

void FailCreateFile(bool fail)
{
    world.failCreateFile = fail;
}

void SetShellExecuteResult(intptr_t result)
{
    world.shellExecuteResult = result;
}

int DeleteAttempts(const std::string& path)
{
    auto it = world.deleteAttempts.find(NormalPath(path));
    return it == world.deleteAttempts.end() ? 0 : it->second;
}

const std::vector<unsigned>& Pauses()
{
    return world.pauses;
}

long long ClockMs()
{
    return world.clockMs;
}

}  // namespace sim

DWORD GetLastError(void)
{
    LOG_CALL("GetLastError");
    return world.lastError;
}
