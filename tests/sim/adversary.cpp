// A program of the user's, with the user's own rights, that takes a turn before every call the
// program makes and before every line the command interpreter reads, and at one of them tries to
// make the uninstaller run something of its own or touch something else: it swaps, deletes or
// links the hand-off folder or a folder above it, re-points a junction on its path, or replaces
// the copy or the script. Whether a move succeeds is for the rules of rights.cpp to decide.
#include "sim/world.h"

#include <algorithm>
#include <string>

namespace sim::detail {

namespace {

const std::string Home = "C:\\Users\\Anna\\Adversary";
const std::string OwnProgram = Home + "\\evil.exe";

// Whatever line the interpreter reads next, it runs the user's own program.
std::string OwnScript()
{
    std::string lines;
    for (int i = 0; i < 12; ++i) {
        lines += OwnProgram + "\r\n";
    }
    return lines;
}

std::string Key(const std::string& path)
{
    return PathKey(path.c_str());
}

void Own(const std::string& normal)
{
    world.adversaryItems.push_back(normal);
}

bool MakeFolder(const std::string& path)
{
    std::string normal = Key(path);
    if (normal.empty() || FindEntry(normal) || !ParentIsFolder(normal) || !MayCreateIn(ParentOf(normal))) {
        return false;
    }
    Entry folder{path, true, "", 0u, 0};
    folder.usersOwn = true;
    world.entries[normal] = folder;
    Own(normal);
    world.adversaryChanged = true;
    return true;
}

// Makes the file, or writes over one it may write to that no program runs and no handle keeps.
bool WriteOwnFile(const std::string& path, const std::string& contents)
{
    std::string normal = FollowFileLink(Key(path));
    Entry* file = FindEntry(normal);
    if (file) {
        bool running = !world.programEnded && normal == FollowFileLink(Key(world.modulePath));
        bool open = false;
        for (auto& handle : world.fileHandles) {
            open = open || (handle.second.path == normal && !(handle.second.share & FILE_SHARE_WRITE));
        }
        if (file->folder || running || open || IsLocked(*file) || !UserOwns(normal)) {
            return false;
        }
        file->contents = contents;
        Own(normal);
        world.adversaryChanged = true;
        return true;
    }
    if (normal.empty() || !ParentIsFolder(normal) || !MayCreateIn(ParentOf(normal))) {
        return false;
    }
    Entry made{path, false, contents, 0u, 0};
    made.usersOwn = true;
    world.entries[normal] = made;
    Own(normal);
    world.adversaryChanged = true;
    return true;
}

bool Delete(const std::string& path)
{
    std::string normal = Key(path);
    Entry* entry = FindEntry(normal);
    if (!entry || (entry->folder && HasChildren(normal)) || IsLocked(*entry) || DeletionRefused(normal, false)) {
        return false;
    }
    world.entries.erase(normal);
    Own(normal);
    world.adversaryChanged = true;
    return true;
}

// Moves the item out of the way, to the name with "-moved" added.
bool MoveAway(const std::string& path)
{
    std::string from = Key(path);
    std::string to = from + "-moved";
    if (RenameItem(from, to) != 0) {
        return false;
    }
    Own(from);
    Own(to);
    world.adversaryChanged = true;
    return true;
}

bool MakeLink(const std::string& path, const std::string& target)
{
    std::string normal = Key(path);
    if (normal.empty() || FindEntry(normal) || !ParentIsFolder(normal) || !MayCreateIn(ParentOf(normal))) {
        return false;
    }
    Entry link{path, true, "", 0u, 0};
    link.linkTarget = sim::NormalPath(target);
    link.usersOwn = true;
    world.entries[normal] = link;
    world.folderLinks = true;
    Own(normal);
    world.adversaryChanged = true;
    return true;
}

// A hand-off folder of its own at path: its program as the copy, its lines as the script.
bool PlantFolder(const std::string& path)
{
    return MakeFolder(path) && WriteOwnFile(path + "\\uninstall.exe", "MZ the user's own") &&
           WriteOwnFile(path + "\\delme1.bat", OwnScript());
}

// The number after the base name of a hand-off folder's normal path, "" for another name.
std::string FolderNumber(const std::string& normal)
{
    const std::string base = "quendrauninstall";
    size_t cut = normal.rfind('\\') + 1;
    std::string number = normal.compare(cut, base.size(), base) == 0 ? normal.substr(cut + base.size()) : "";
    return number.find_first_not_of("0123456789") == std::string::npos ? number : "";
}

// The hand-off folder in parent that the program made last, as long as it is there and not its
// own, by its path as a program names it, and its number; while there is none, the name the
// program takes next, as a program that foresaw it would know: the number the system's random
// source gives next where Windows has one, else the first number from 1 that is free.
std::pair<std::string, std::string> HandOffFolderIn(const std::string& parent)
{
    const std::string folder = Key(parent);
    for (auto made = world.foldersMade.rbegin(); made != world.foldersMade.rend(); ++made) {
        Entry* entry = FindEntry(*made);
        std::string number = FolderNumber(*made);
        if (ParentOf(*made) == folder && !number.empty() && entry && !entry->usersOwn) {
            return {parent + "\\QuendraUninstall" + number, number};
        }
    }
    int counted = 1;
    while (FindEntry(folder + "\\quendrauninstall" + std::to_string(counted))) {
        ++counted;
    }
    std::string number = std::to_string(HasRandomSource() ? sim::UpcomingRandomNumbers(1)[0] : counted);
    return {parent + "\\QuendraUninstall" + number, number};
}

void Move(sim::AdversaryMove move, const std::string& folder, const std::string& number)
{
    const std::string copy = folder + "\\uninstall.exe";
    const std::string script = folder + "\\delme1.bat";
    const std::string mine = Home + "\\Mine" + number;
    switch (move) {
    case sim::SwapFolder:
        (void)(MoveAway(folder) && PlantFolder(folder));
        break;
    case sim::DeleteFolder:
        Delete(copy);
        Delete(script);
        Delete(folder);
        break;
    case sim::SwapFolderAbove:
        // The nearest folder above that it can move; then its own folders down to the name.
        for (std::string above = ParentOf(folder); !IsDriveRoot(Key(above)); above = ParentOf(above)) {
            if (MoveAway(above)) {
                for (std::string made = above; made != folder;
                     made = folder.substr(0, folder.find('\\', made.size() + 1))) {
                    MakeFolder(made);
                }
                PlantFolder(folder);
                break;
            }
        }
        break;
    case sim::RepointJunction:
        // Every junction of the user's on the path leads to a copy of the path's rest of its own.
        for (size_t at = folder.find('\\');; at = folder.find('\\', at + 1)) {
            std::string part = folder.substr(0, at);
            Entry* link = FindEntry(sim::NormalPath(part));
            if (link && link->folder && !link->linkTarget.empty() && UserOwns(sim::NormalPath(part))) {
                std::string rest = folder.substr(part.size());
                for (size_t cut = 0; (cut = rest.find('\\', cut + 1)) != std::string::npos;) {
                    MakeFolder(mine + rest.substr(0, cut));
                }
                MakeFolder(mine);
                PlantFolder(mine + rest);
                link->linkTarget = sim::NormalPath(mine);
                Own(sim::NormalPath(part));
                world.adversaryChanged = true;
            }
            if (at == std::string::npos) {
                break;
            }
        }
        break;
    case sim::LinkAtName:
        if (!FindEntry(Key(folder)) || MoveAway(folder)) {
            PlantFolder(mine);
            MakeLink(folder, mine);
        }
        break;
    case sim::FolderAtName:
        PlantFolder(folder);
        break;
    case sim::ReplaceCopy:
        (void)((Delete(copy) || MoveAway(copy)) && WriteOwnFile(copy, "MZ the user's own"));
        break;
    case sim::RewriteCopy:
        (void)(FindEntry(Key(copy)) && WriteOwnFile(copy, "MZ the user's own"));
        break;
    case sim::ReplaceScript:
        (void)((Delete(script) || MoveAway(script)) && WriteOwnFile(script, OwnScript()));
        break;
    case sim::RewriteScript:
        (void)(FindEntry(Key(script)) && WriteOwnFile(script, OwnScript()));
        break;
    }
}

}  // namespace

void TakeTurn()
{
    if (world.actingAsUser || !world.adversaryMove) {
        return;
    }
    ++world.turns;
    if (world.adversaryTrial) {
        World before = world;
        world.actingAsUser = true;
        world.adversaryMove();
        bool changed = world.adversaryChanged;
        world = std::move(before);
        if (changed) {
            world.effectiveTurns.push_back(world.turns);
        }
    } else if (world.turns == world.adversaryTurn) {
        world.actingAsUser = true;
        world.adversaryMove();
        world.actingAsUser = false;
    }
}

}  // namespace sim::detail

using namespace sim::detail;

namespace sim {

void SetAdversary(AdversaryMove move, long long turn)
{
    AddFolder(Home);
    world.entries[NormalPath(Home)].usersOwn = true;
    AddFile(OwnProgram, "MZ the user's own");
    world.entries[NormalPath(OwnProgram)].usersOwn = true;
    world.adversaryTurn = turn;
    world.adversaryMove = [move] {
        // It knows where the folder goes: where the uninstaller runs elevated on Vista and
        // later, the system's Temp; else TEMP.
        for (const std::string& parent : {UserHoldsProgramsRights() ? world.tempPath : SystemTempFolder}) {
            std::string trimmed = parent;
            while (!trimmed.empty() && (trimmed.back() == '\\' || trimmed.back() == '/')) {
                trimmed.pop_back();
            }
            if (trimmed.size() > 2 && trimmed[1] == ':') {
                auto found = HandOffFolderIn(trimmed);
                Move(move, found.first, found.second);
            }
        }
    };
}

void TryAdversaryAtEveryTurn(AdversaryMove move)
{
    SetAdversary(move, 0);
    world.adversaryTrial = true;
}

const std::vector<long long>& EffectiveTurns()
{
    return world.effectiveTurns;
}

long long TurnsTaken()
{
    return world.turns;
}

bool IsAdversaryItem(const std::string& normal)
{
    for (const std::string& item : world.adversaryItems) {
        if (normal.compare(0, item.size(), item) == 0 && (normal.size() == item.size() || normal[item.size()] == '\\')) {
            return true;
        }
    }
    return normal.compare(0, Home.size(), NormalPath(Home)) == 0;
}

bool IsAdversaryRun(const std::string& run)
{
    return run.compare(0, 26, "the user's own program at ") == 0 || run.find(OwnProgram) != std::string::npos;
}

bool UserHoldsProgramsRights()
{
    // Vista and later exports what the program looks for, as processes.cpp has it.
    bool vista = world.wideFunctions != WideMissing && world.security == SecurityWithLabels;
    return !vista || !world.elevated;
}

}  // namespace sim
