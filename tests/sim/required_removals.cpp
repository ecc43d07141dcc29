// What an uninstall must have removed: the product's items in a world, each unless something in
// that world keeps it in place, read from the world before the runs; and what was left after.
#include <algorithm>

#include "sim/code_pages.h"
#include "sim/product_items.h"
#include "sim/simulated_windows.h"
#include "sim/world.h"

using namespace sim::detail;

namespace sim {

namespace {

const size_t LongestPath = MAX_PATH - 1;  // ANSI bytes, the terminator aside
const long long UninstallerRetryMs = 2500;  // a lock that ends within it does not keep the file
const char ShortcutName[] = "QUENDRA Dovrance 98.lnk";
const std::string UninstallEntry = "hklm\\software\\microsoft\\windows\\currentversion\\uninstall\\quendradovrance";
const std::string AppPathsKey = "hklm\\software\\microsoft\\windows\\currentversion\\app paths";

size_t AnsiLength(const std::string& text)
{
    return TextToAnsi(text).size();
}

bool NamesExactly(const std::string& text)
{
    return TextFromAnsi(TextToAnsi(text)) == text;
}

// A value as an ANSI read into a zero-filled 260-byte buffer sees it: "" unless it ends there.
bool ReadTerminatedValue(const std::string& keyId, const std::string& name, Value& value)
{
    auto key = world.keys.find(keyId);
    if (key == world.keys.end() || world.deniedKeys.count(keyId)) {
        return false;
    }
    auto found = key->second.values.find(Lower(name));
    if (found == key->second.values.end() || found->second.bytes.size() > MAX_PATH) {
        return false;
    }
    value = found->second;
    std::string padded = value.bytes + std::string(MAX_PATH - value.bytes.size(), '\0');
    return padded[MAX_PATH - 1] == 0;
}

std::string ValueAnsiText(const Value& value)
{
    return TextFromAnsi(value.bytes.substr(0, value.bytes.find('\0')));
}

// A file that the uninstaller can delete: there, not a folder, not held open (a lock that ends
// within the retries counts as open too, except for the installed uninstaller's).
bool IsRemovableFile(const std::string& normal, long long lockAllowedMs)
{
    Entry* entry = FindEntry(normal);
    return entry && !entry->folder && entry->lockedUntil != -1 && entry->lockedUntil <= lockAllowedMs;
}

bool AllBelowRequired(const std::string& folder, const std::set<std::string>& required)
{
    std::string prefix = folder + "\\";
    for (auto it = world.entries.lower_bound(prefix);
         it != world.entries.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
        if (!required.count(it->first)) {
            return false;
        }
    }
    return true;
}

bool IsAtOrBelowFolder(const std::string& path, const std::string& folder)
{
    return path == folder || path.compare(0, folder.size() + 1, folder + "\\") == 0;
}

// A name that Windows lets a file or folder have: not empty, no separator, none of the letters
// it refuses, no control letter.
bool TakesName(const std::string& name)
{
    return !name.empty() && name.find_first_of("\\/\"*:<>?|") == std::string::npos &&
           std::none_of(name.begin(), name.end(), [](char c) { return c > 0 && c < 0x20; });
}

void RequirePictures(const std::string& install, std::set<std::string>& files)
{
    std::string folder = install + "\\vandrel";
    Entry* entry = FindEntry(NormalPath(folder));
    // A link is not the product's: it stays, and so does what it points to.
    if (!entry || !entry->folder || !entry->linkTarget.empty() ||
        AnsiLength(folder + "\\*.*") > LongestPath) {
        return;
    }
    std::string prefix = NormalPath(folder) + "\\";
    bool emptied = true;
    for (auto it = world.entries.lower_bound(prefix);
         it != world.entries.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
        std::string name = it->second.path.substr(it->second.path.rfind('\\') + 1);
        bool direct = it->first.find('\\', prefix.size()) == std::string::npos;
        // On NT each picture is opened by its name inside the held folder: any length, but only a
        // name that Windows lets a file have.
        bool onNt = world.wideFunctions == WideAsOnNt;
        bool fits = onNt ? TakesName(name) : AnsiLength(folder + "\\" + name) <= LongestPath;
        if (direct && NamesExactly(name) && fits &&
            IsRemovableFile(it->first, 0) && it->second.linkTarget.empty()) {
            files.insert(it->first);
        } else {
            emptied = false;
        }
    }
    if (emptied) {
        files.insert(NormalPath(folder));
    }
}

bool WalkedAsItself(const std::string& folder);
bool IsSomeoneElsesOnNt(const std::string& normal);

// A file of the install folder that the uninstaller deletes. On NT it deletes each through a
// handle opened on the name itself: a link there (a user's, at the name of one of the
// product's files) stays, and so does a name of a read-only file that has others.
bool IsInstalledFileRemovable(const std::string& path, bool onNt, long long lockAllowedMs)
{
    std::string normal = NormalPath(path);
    if (!onNt) {
        return AnsiLength(path) <= LongestPath && IsRemovableFile(normal, lockAllowedMs);
    }
    return IsRemovableFile(normal, lockAllowedMs) && !IsSomeoneElsesOnNt(normal);
}

// The install folder's files, pictures and uninstaller; the folder itself and the company folder
// above it when nothing else is in them.
void RequireInstallation(std::set<std::string>& files)
{
    Value value;
    std::string productKey = "hklm\\software\\quendra software\\dovrance";
    if (!ReadTerminatedValue(productKey, "InstallPath", value)) {
        return;
    }
    std::string install = ValueAnsiText(value);
    if (AnsiLength(install) <= 1) {
        return;
    }
    // On NT an install path in one of the system's namespaces (\\?\, \\.\, \??\) names other
    // items than the files that a drawn world keeps under its text: none of those is reached.
    std::string probe = NormalPath(install + "\\x");
    if (MapNtPrefix(probe) != probe) {
        return;
    }
    // On NT each file is opened by its name inside the install folder's handle, whatever the
    // length of its whole path; the folder itself must be reached as itself.
    bool onNt = world.wideFunctions == WideAsOnNt;
    if (onNt && !WalkedAsItself(install)) {
        return;
    }
    for (const std::string& name : InstalledFileNames) {
        std::string path = install + "\\" + name;
        if (IsInstalledFileRemovable(path, onNt, 0)) {
            files.insert(NormalPath(path));
        }
    }
    std::string uninstaller = install + "\\uninstall.exe";
    if (IsInstalledFileRemovable(uninstaller, onNt, UninstallerRetryMs)) {
        files.insert(NormalPath(uninstaller));
    }
    RequirePictures(install, files);

    std::string folder = NormalPath(install);
    Entry* entry = FindEntry(folder);
    bool tempInside = false;
    for (const std::string& temp : {TempPathText(), TextFromAnsi(TextToAnsi(TempPathText()))}) {
        tempInside = tempInside || IsAtOrBelowFolder(NormalPath(temp), folder);
    }
    if (!entry || !entry->folder || IsDriveRoot(folder) || tempInside ||
        !AllBelowRequired(folder, files)) {
        return;
    }
    files.insert(folder);
    std::string parentText = CompanyFolderText(install);
    std::string parent = NormalPath(parentText);
    Entry* parentEntry = FindEntry(parent);
    if (!parentText.empty() && parent != folder &&
        parentEntry && parentEntry->folder && !IsDriveRoot(parent) && AllBelowRequired(parent, files)) {
        files.insert(parent);
    }
}

// A drive path or a network path: on NT a shortcut is looked for by no other form (\\?\, \\.\,
// \??\, a device, the current drive's root), since those reach where any program may make links.
bool IsPlainForm(const std::string& path)
{
    if (path.compare(0, 2, "\\\\") == 0) {
        return path.size() > 2 && path[2] != '?' && path[2] != '.';
    }
    return path.size() > 2 && path[1] == ':' && path[2] == '\\';
}

// Any folder on the way, or the item itself, a link or a junction: the item is someone else's.
bool FileReachedThroughLink(const std::string& normal)
{
    for (size_t at = normal.find('\\', 1);; at = normal.find('\\', at + 1)) {
        Entry* entry = FindEntry(at == std::string::npos ? normal : normal.substr(0, at));
        if (entry && !entry->linkTarget.empty()) {
            return true;
        }
        if (at == std::string::npos) {
            return false;
        }
    }
}

// On NT a folder is reached from the drive's root (or the share's), each folder opened inside
// the one before as itself: the path must have a plain form, and every folder on it, itself
// among them, be there as a folder and no link, under a name of its own ("." and ".." and a
// forward slash name none).
bool WalkedAsItself(const std::string& folder)
{
    if (!IsPlainForm(folder)) {
        return false;
    }
    std::string normal = ResolveShortNames(NormalPath(folder));
    size_t root = normal.compare(0, 2, "\\\\") == 0 ? normal.find('\\', normal.find('\\', 2) + 1) : 2;
    if (root == std::string::npos) {
        return false;
    }
    if (normal.size() <= root + 1) {
        return true;  // the root itself
    }
    for (size_t at = normal.find('\\', root + 1);; at = normal.find('\\', at + 1)) {
        Entry* entry = FindEntry(at == std::string::npos ? normal : normal.substr(0, at));
        if (!entry || !entry->folder || !entry->linkTarget.empty()) {
            return false;
        }
        if (at == std::string::npos) {
            break;
        }
    }
    // Each name after the drive ("C:") or the two backslashes of a share; doubled backslashes
    // name nothing.
    for (size_t start = 2, end; start <= folder.size(); start = end + 1) {
        end = std::min(folder.find('\\', start), folder.size());
        std::string name = folder.substr(start, end - start);
        if (!name.empty() && (!TakesName(name) || name == "." || name == "..")) {
            return false;
        }
    }
    return true;
}

// A name of a file with several whose attributes would have to change: they are shared.
bool IsReadOnlyHardLink(const std::string& normal)
{
    Entry* entry = FindEntry(normal);
    if (!entry || !entry->hardLink || !(entry->attributes & FILE_ATTRIBUTE_READONLY)) {
        return false;
    }
    int names = 0;
    for (auto& other : world.entries) {
        names += other.second.hardLink == entry->hardLink;
    }
    return names > 1;
}

// What the uninstaller, opening a file by its own name on NT, leaves alone: a file reached
// through a link, or a name of a read-only file that has others.
bool IsSomeoneElsesOnNt(const std::string& normal)
{
    return FileReachedThroughLink(normal) || IsReadOnlyHardLink(normal);
}

// The shortcut in the folder a shell-folder value names: where the wide functions work and the
// value is a string, the folder it names, reached by its ANSI or short form; else the folder the
// ANSI read names. On NT, only a plain file that no link leads to.
void RequireShortcut(const std::string& keyId, const std::string& name, std::set<std::string>& files)
{
    Value value;
    if (!ReadTerminatedValue(keyId, name, value)) {
        return;
    }
    std::string folder = ValueAnsiText(value);
    bool wideRead = world.wideFunctions == WideAsOnNt &&
                    (value.type == REG_SZ || value.type == REG_EXPAND_SZ);
    if (wideRead) {
        std::string named = value.wide.empty() ? folder : TextFromWide(value.wide);
        folder = named.substr(0, named.find('\0'));
        if (!NamesExactly(folder) && !world.shortNames) {
            return;
        }
    }
    std::string separator = !folder.empty() && folder.back() == '\\' ? "" : "\\";
    std::string path = folder + separator + ShortcutName;
    std::string named = NamesExactly(folder) ? path : ShortFormOf(folder) + separator + ShortcutName;
    if (AnsiLength(named) > LongestPath) {
        return;
    }
    std::string normal = ResolveShortNames(NormalPath(path));
    bool onNt = world.wideFunctions == WideAsOnNt;
    std::string namedFolder = named.substr(0, named.rfind('\\'));
    if (onNt && (!WalkedAsItself(namedFolder.size() > 2 ? namedFolder : named.substr(0, 3)) ||
                 IsSomeoneElsesOnNt(normal))) {
        return;
    }
    if (IsRemovableFile(normal, 0)) {
        files.insert(normal);
    }
}

bool KeyThere(const std::string& id)
{
    return world.keys.count(id) > 0;
}

// A registry link: not the product's key, whatever its name; it stays, and so does every key
// that holds it.
bool IsLinkKey(const std::string& id)
{
    auto key = world.keys.find(id);
    return key != world.keys.end() && key->second.link;
}

// The key or any key above it is a link: the uninstaller does not reach it through one.
bool KeyReachedThroughLink(const std::string& id)
{
    for (size_t at = id.find('\\'); at != std::string::npos; at = id.find('\\', at + 1)) {
        if (IsLinkKey(id.substr(0, at))) {
            return true;
        }
    }
    return IsLinkKey(id);
}

bool HasSubKeys(const std::string& id)
{
    std::string prefix = id + "\\";
    auto it = world.keys.lower_bound(prefix);
    return it != world.keys.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

// Deleting a key takes its whole tree on Windows 95, 98 and ME. On NT the uninstaller deletes
// through the key's handle (NtDeleteKey), which never does.
bool DeletionTakesTree()
{
    return world.deleteKeyTakesTree && world.wideFunctions != sim::WideAsOnNt;
}

// A key that its parent can delete: not refused, and without sub-keys where a deletion does not
// take the whole tree.
bool KeyDeletable(const std::string& id)
{
    return !world.undeletableKeys.count(id) && !world.deniedKeys.count(id) &&
           (DeletionTakesTree() || !HasSubKeys(id));
}

// Every key below the product key can be opened and deleted, is no link, and its path fits the
// walk's depth.
bool TreeEmptiable(const std::string& id, size_t rootLength)
{
    std::string prefix = id + "\\";
    for (auto it = world.keys.lower_bound(prefix);
         it != world.keys.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
        if (world.undeletableKeys.count(it->first) || world.deniedKeys.count(it->first) ||
            it->second.link || it->first.size() - rootLength > LongestPath) {
            return false;
        }
    }
    return true;
}

// The product key below root, then the company key when it held nothing else.
void RequireProductKeys(const std::string& root, bool walked, bool createdByReader,
                        std::set<std::string>& keys)
{
    std::string software = root + "\\software";
    std::string company = software + "\\quendra software";
    std::string product = company + "\\dovrance";
    bool companyThere = KeyThere(company) || (createdByReader && !world.deniedKeys.count(product));
    if (!companyThere || world.deniedKeys.count(company) || KeyReachedThroughLink(company)) {
        return;
    }
    bool productThere = KeyThere(product) || createdByReader;
    bool productGoes = false;
    if (productThere) {
        bool emptied = walked && TreeEmptiable(product, root.size() + 1) && !world.deniedKeys.count(product);
        productGoes = !world.undeletableKeys.count(product) && !world.deniedKeys.count(product) &&
                      !IsLinkKey(product) &&
                      (DeletionTakesTree() || emptied || !HasSubKeys(product));
        if (!productGoes) {
            return;
        }
        keys.insert(product);
    }
    std::string prefix = company + "\\";
    for (auto it = world.keys.lower_bound(prefix);
         it != world.keys.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
        if (!IsAtOrBelowFolder(it->first, product)) {
            return;  // another product's key keeps the company key
        }
    }
    // Its sub-keys are gone by the time it is deleted.
    if (!world.failQueryInfoKey && !world.deniedKeys.count(software) &&
        !world.undeletableKeys.count(company)) {
        keys.insert(company);
    }
}

void RequireKeys(std::set<std::string>& keys)
{
    std::string appPath = AppPathsKey + "\\dovrance.exe";
    if (KeyThere(appPath) && !world.deniedKeys.count(AppPathsKey) && !KeyReachedThroughLink(appPath) &&
        KeyDeletable(appPath)) {
        keys.insert(appPath);
    }
    RequireProductKeys("hkcu", true, false, keys);
    RequireProductKeys("hklm", false, true, keys);
}

}  // namespace

RequiredRemovals ReadRequiredRemovals()
{
    RequiredRemovals required;
    RequireInstallation(required.files);
    std::string shellFolders = "hkcu\\software\\microsoft\\windows\\currentversion\\explorer\\shell folders";
    RequireShortcut(shellFolders, "Startup", required.files);
    RequireShortcut(shellFolders, "Programs", required.files);
    RequireKeys(required.keys);
    for (const std::string& key : required.keys) {
        if (!KeyThere(key)) {
            required.keysMadeByTheRuns.insert(key);
        }
    }
    required.confirmed = world.answers.empty() || world.answers[0] != IDCANCEL;
    std::string uninstallList = UninstallEntry.substr(0, UninstallEntry.rfind('\\'));
    required.entryRemovable = !world.deniedKeys.count(uninstallList) && KeyDeletable(UninstallEntry);
    required.entryThere = KeyThere(UninstallEntry);
    return required;
}

bool ProductWhole(const RequiredRemovals& required, const Footprint& after)
{
    for (const std::string& path : required.files) {
        if (!after.entries.count(path)) {
            return false;
        }
    }
    for (const std::string& key : required.keys) {
        if (!after.keys.count(key) && !required.keysMadeByTheRuns.count(key)) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> MissedRemovals(const RequiredRemovals& required, const Footprint& after)
{
    std::vector<std::string> missed;
    bool started = false;
    for (const ProgramStarted& program : ProgramsStarted()) {
        started = started || (program.parameters == "/internally" &&
                              (!program.throughShell || world.shellExecuteResult > 32));
    }
    // The world is the second run's once a second run was made: the copy the first run started,
    // or, without one, the program itself started with the switch.
    bool removalRan = world.commandLine.find("/internally") != std::string::npos;
    // Without a copy the second run is the program itself, started from where it lies: its own
    // file cannot go while it runs (its script deletes it later), nor the folders that hold it.
    bool ranItself = !started && removalRan;
    std::string running = !ranItself ? "" : FollowFolderLinks(ResolveShortNames(NormalPath(world.modulePath)));
    // Elevated on Vista and later, started from anywhere but the folder the first run made, or
    // where it cannot open that folder to check it, it removes nothing.
    bool removesNothing = (ranItself || world.failCreateFile) && !UserHoldsProgramsRights();
    for (const std::string& path : removesNothing ? std::set<std::string>() : required.files) {
        bool holdsRunning = !running.empty() && running.compare(0, path.size(), path) == 0 &&
                            (running.size() == path.size() || running[path.size()] == '\\');
        if (after.entries.count(path) && !holdsRunning) {
            missed.push_back("left " + path);
        }
    }
    for (const std::string& key : removesNothing ? std::set<std::string>() : required.keys) {
        if (after.keys.count(key)) {
            missed.push_back("left key " + key);
        }
    }
    // The entry goes once a second run has made sure that it may remove the product, and only
    // then: until that run has passed its checks the product can still be uninstalled from
    // the list, after a failed hand-off or a copy that refused its folder.
    bool passedChecks = removalRan && !removesNothing;
    bool entryLeft = after.keys.count(UninstallEntry) > 0;
    if (passedChecks && required.entryRemovable && entryLeft) {
        missed.push_back("left the uninstall entry after the second run passed its checks");
    }
    if (!passedChecks && required.entryThere && !entryLeft) {
        missed.push_back("removed the uninstall entry though no second run passed its checks");
    }
    if (started && !required.confirmed) {
        missed.push_back("started the copy after Cancel");
    }
    return missed;
}

}  // namespace sim
