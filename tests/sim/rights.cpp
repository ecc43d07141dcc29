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

DWORD DeletionRefused(const std::string& normal, bool renaming)
{
    // DELETE on the item, or FILE_DELETE_CHILD on its folder.
    if (MachineRefusesFile(normal) ||
        (!CallerIsAdministrator() && !UserOwns(normal) && !UserOwns(ParentOf(normal)))) {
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
    return 0;
}

}  // namespace sim::detail
