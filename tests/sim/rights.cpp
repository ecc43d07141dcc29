// Who may delete or rename what, and what holds an item in place: rights, open handles, running
// programs and current folders.
#include "sim/world.h"

namespace sim::detail {

namespace {

// Windows without security checks nothing.
bool CallerIsAdministrator()
{
    return world.security == sim::SecurityMissing || (world.elevated && !world.actingAsUser);
}

bool AtOrBelow(const std::string& path, const std::string& folder)
{
    return !folder.empty() && path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '\\');
}

bool InWindowsFolder(const std::string& normal)
{
    return AtOrBelow(normal, sim::NormalPath(WindowsFolder));
}

std::string Normal(const std::string& text)
{
    return text.empty() ? "" : FollowFolderLinks(ResolveShortNames(sim::NormalPath(text)));
}

// The program's own file, which cannot be deleted while it runs.
std::string RunningFile()
{
    return world.programEnded ? "" : Normal(world.modulePath);
}

std::vector<std::string> CurrentFolders()
{
    std::vector<std::string> folders = world.interpreterFolders;
    if (!world.programEnded && !world.currentFolder.empty()) {
        folders.push_back(Normal(world.currentFolder));
    }
    return folders;
}

}  // namespace

const char ProgramFilesFolder[] = "C:\\Program Files";

namespace {

bool MayChangeMachine()
{
    return world.wideFunctions != sim::WideAsOnNt || (world.elevated && !world.actingAsUser);
}

}  // namespace

bool MachineRefusesFile(const std::string& normal)
{
    return !MayChangeMachine() && AtOrBelow(normal, sim::NormalPath(ProgramFilesFolder));
}

bool MachineRefusesKey(const std::string& id)
{
    return !MayChangeMachine() && id.compare(0, 4, "hklm") == 0;
}

bool UserOwns(const std::string& normal)
{
    if (world.security == sim::SecurityMissing) {
        return true;
    }
    if (IsDriveRoot(normal)) {
        return false;  // users may add folders to a drive's root, not take away others'
    }
    // Up to the drive's root, or a network path's server ("\\\\" is its own parent).
    for (std::string path = normal; !IsDriveRoot(path) && path != "\\\\"; path = ParentOf(path)) {
        Entry* entry = FindEntry(path);
        if (entry && entry->usersOwn) {
            return true;  // its maker's full control, passed on to what is made in it
        }
        if (entry && !entry->security.empty() && !LetsUserWrite(entry->security)) {
            return false;
        }
    }
    return !InWindowsFolder(normal);
}

bool MayCreateIn(const std::string& folder)
{
    return !MachineRefusesFile(folder) && (CallerIsAdministrator() || UserOwns(folder) ||
                                           IsDriveRoot(folder) || folder == sim::NormalPath(SystemTempFolder));
}

bool MayDelete(const std::string& normal)
{
    return !MachineRefusesFile(normal) && (CallerIsAdministrator() || UserOwns(normal) || UserOwns(ParentOf(normal)));
}

bool IsRunningImage(const std::string& normal)
{
    return !normal.empty() && normal == RunningFile();
}

bool ProgramHoldsInPlace(const std::string& normal)
{
    for (auto& open : world.fileHandles) {
        if (AtOrBelow(open.second.path, normal) && !(open.second.share & FILE_SHARE_DELETE)) {
            return true;
        }
    }
    return false;
}

DWORD DeletionRefused(const std::string& normal, bool renaming)
{
    if (!MayDelete(normal)) {
        return ERROR_ACCESS_DENIED;
    }
    for (auto& open : world.fileHandles) {
        if (open.second.path == normal && !(open.second.share & FILE_SHARE_DELETE)) {
            return ERROR_SHARING_VIOLATION;
        }
        if (AtOrBelow(open.second.path, normal) && open.second.path != normal) {
            return ERROR_ACCESS_DENIED;
        }
    }
    for (auto& open : world.otherHandles) {
        if (open.path == normal && !(open.share & FILE_SHARE_DELETE)) {
            return ERROR_SHARING_VIOLATION;
        }
        if (AtOrBelow(open.path, normal) && open.path != normal) {
            return ERROR_ACCESS_DENIED;
        }
    }
    for (const std::string& folder : CurrentFolders()) {
        if (folder == normal) {
            return ERROR_SHARING_VIOLATION;
        }
        if (AtOrBelow(folder, normal)) {
            return ERROR_ACCESS_DENIED;
        }
    }
    // A running program's file may be renamed, not deleted; no folder above it may go.
    std::string running = RunningFile();
    if (AtOrBelow(running, normal) && (running != normal || !renaming)) {
        return ERROR_ACCESS_DENIED;
    }
    return 0;
}

DWORD RenameItem(const std::string& from, const std::string& to)
{
    Entry* entry = FindEntry(from);
    if (!entry) {
        return ERROR_FILE_NOT_FOUND;
    }
    if (to.empty() || !ParentIsFolder(to)) {
        return ERROR_PATH_NOT_FOUND;
    }
    if (FindEntry(to)) {
        return ERROR_ALREADY_EXISTS;
    }
    if (AtOrBelow(to, from) || IsDriveRoot(from)) {
        return ERROR_ACCESS_DENIED;
    }
    if (DWORD refused = DeletionRefused(from, true)) {
        return refused;
    }
    if (!MayCreateIn(ParentOf(to))) {
        return ERROR_ACCESS_DENIED;
    }
    std::vector<std::pair<std::string, Entry>> moved;
    for (auto it = world.entries.lower_bound(from);
         it != world.entries.end() && it->first.compare(0, from.size(), from) == 0;) {
        if (!AtOrBelow(it->first, from)) {
            ++it;
            continue;
        }
        Entry item = it->second;
        std::string rest = it->first.substr(from.size());
        item.path = to + rest;
        moved.push_back({to + rest, item});
        it = world.entries.erase(it);
    }
    for (auto& item : moved) {
        world.entries[item.first] = item.second;
    }
    for (auto& open : world.fileHandles) {
        if (AtOrBelow(open.second.path, from)) {
            open.second.path = to + open.second.path.substr(from.size());
        }
    }
    for (auto& open : world.otherHandles) {
        if (AtOrBelow(open.path, from)) {
            open.path = to + open.path.substr(from.size());
        }
    }
    return 0;
}

namespace {

const DWORD GenericAll = 0x10000000, GenericExecute = 0x20000000, GenericRead = 0x80000000;

bool ReadsData(DWORD access)
{
    return access & (0x1 | 0x20 | GenericRead | GenericExecute | GenericAll);  // data, execute
}

bool WritesData(DWORD access)
{
    return access & (0x2 | 0x4 | GENERIC_WRITE | GenericAll);  // data, append
}

bool Deletes(DWORD access)
{
    return access & (DELETE | GenericAll);
}

// Windows' sharing rule between a handle already open and a new open of the same item.
bool SharingClashes(const OpenFile& held, DWORD access, DWORD share)
{
    return (ReadsData(access) && !(held.share & FILE_SHARE_READ)) ||
           (WritesData(access) && !(held.share & FILE_SHARE_WRITE)) ||
           (Deletes(access) && !(held.share & FILE_SHARE_DELETE)) ||
           (ReadsData(held.access) && !(share & FILE_SHARE_READ)) ||
           (WritesData(held.access) && !(share & FILE_SHARE_WRITE)) ||
           (Deletes(held.access) && !(share & FILE_SHARE_DELETE));
}

// Whether a security as SDDL lets the user's programs open the item at all: an entry that
// allows something to a group they run in.
bool LetsUserOpen(const std::string& security)
{
    for (size_t at = security.find("(A;"); at != std::string::npos; at = security.find("(A;", at + 1)) {
        std::string entry = security.substr(at, security.find(')', at) - at);
        std::string sid = entry.substr(entry.rfind(';') + 1);
        if (sid == "AU" || sid == "WD" || sid == "BU" || sid == "IU" || sid.compare(0, 7, "S-1-5-2") == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

DWORD OtherProgramsRefuse(const std::string& normal, DWORD access, DWORD share)
{
    for (const OpenFile& held : world.otherHandles) {
        if (held.path == normal && SharingClashes(held, access, share)) {
            return ERROR_SHARING_VIOLATION;
        }
    }
    return 0;
}

DWORD OpenHandlesRefuse(const std::string& normal, DWORD access, DWORD share)
{
    std::vector<OpenFile> held = world.otherHandles;
    for (auto& open : world.fileHandles) {
        held.push_back(open.second);
    }
    // A process's current folder is held to traverse it, sharing read and write; a running
    // program's file by its image, to read and run it, sharing read and delete.
    for (const std::string& folder : CurrentFolders()) {
        held.push_back(OpenFile{folder, 0x20 | SYNCHRONIZE, false, FILE_SHARE_READ | FILE_SHARE_WRITE});
    }
    Entry* entry = FindEntry(normal);
    if (IsRunningImage(normal) || (entry && !entry->folder && IsLocked(*entry))) {
        held.push_back(OpenFile{normal, 0x1 | 0x20, false, FILE_SHARE_READ | FILE_SHARE_DELETE});
    }
    for (const OpenFile& open : held) {
        if (open.path == normal && SharingClashes(open, access, share)) {
            return ERROR_SHARING_VIOLATION;
        }
    }
    return 0;
}

}  // namespace sim::detail

using namespace sim::detail;

namespace sim {

bool OpenAsOtherProgram(const std::string& path, DWORD access, DWORD share)
{
    std::string normal = Normal(path);
    Entry* entry = FindEntry(normal);
    if (!entry) {
        return false;
    }
    // The item's own security, or the first one above it that has one, decides, unless the
    // user's programs made it.
    for (std::string at = normal; !entry->usersOwn;) {
        Entry* holder = FindEntry(at);
        if (holder && !holder->security.empty()) {
            if (!LetsUserOpen(holder->security)) {
                return false;
            }
            break;
        }
        size_t cut = at.rfind('\\');
        if (cut == std::string::npos || cut == 0) {
            break;
        }
        at = at.substr(0, cut);
    }
    for (auto& open : world.fileHandles) {
        if (open.second.path == normal && SharingClashes(open.second, access, share)) {
            return false;
        }
    }
    if (OtherProgramsRefuse(normal, access, share)) {
        return false;
    }
    world.otherHandles.push_back(OpenFile{normal, access, false, share});
    return true;
}

void CloseOtherProgramsHandles()
{
    world.otherHandles.clear();
}

}  // namespace sim
