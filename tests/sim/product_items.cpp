// What the uninstaller may change in a world, and every change it made that was not its own.
#include "sim/product_items.h"

#include <string_view>

#include "sim/code_pages.h"
#include "sim/simulated_windows.h"
#include "sim/world.h"

using sim::detail::Entry;

namespace sim {

const std::vector<std::string> InstalledFileNames = {
    "Dovrance.exe", "Tessily.htm", "quillane.txt", "ovelt.txt",
    "QUENDRA Dovrance 98 Wendrip.url", "pellory.htm", "skelvin.htm", "torvic.exe",
    "kwandle.exe", "kwandle_dll.dll", "pobbelin.mid",
};

namespace {

// A value as the uninstaller reads it: into a zero-filled 260-byte buffer, usable only when
// it ends inside that buffer. The text is what the ANSI read names.
bool ReadUsableValue(HKEY root, const char* path, const char* name, std::string& text)
{
    HKEY key;
    if (RegOpenKeyExA(root, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return false;
    }
    char buffer[MAX_PATH] = {0};
    DWORD size = MAX_PATH;
    LONG result = RegQueryValueExA(key, name, 0, 0, (LPBYTE)buffer, &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || buffer[MAX_PATH - 1] != 0) {
        return false;
    }
    text = TextFromAnsi(buffer);
    return true;
}

std::string WithBackslash(const std::string& folder)
{
    return !folder.empty() && folder.back() == '\\' ? folder : folder + "\\";
}

bool IsAtOrBelow(const std::string& key, const std::set<std::string>& roots)
{
    for (const std::string& root : roots) {
        if (key == root || key.compare(0, root.size() + 1, root + "\\") == 0) {
            return true;
        }
    }
    return false;
}

// A number from 1 to limit, written without leading zeros.
bool IsNumberUpTo(std::string_view text, int limit)
{
    if (text.empty() || text.size() > 3 || text[0] == '0' ||
        text.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    int n = std::stoi(std::string(text));
    return n >= 1 && n <= limit;
}

// A number as the first run writes a drawn one: any 32-bit number in decimal, without leading
// zeros.
bool IsFolderNumber(std::string_view text)
{
    if (text.empty() || text.size() > 10 || (text[0] == '0' && text.size() > 1) ||
        text.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    return std::stoull(std::string(text)) <= 0xFFFFFFFFull;
}

bool IsScriptName(std::string_view name)
{
    const std::string_view start = "delme";
    const std::string_view end = ".bat";
    return name.size() > start.size() + end.size() && name.compare(0, start.size(), start) == 0 &&
           name.compare(name.size() - end.size(), end.size(), end) == 0 &&
           IsNumberUpTo(name.substr(start.size(), name.size() - start.size() - end.size()), 200);
}

std::string FolderPart(const std::string& path)
{
    size_t cut = path.rfind('\\');
    return cut == std::string::npos ? "" : cut == 0 ? "\\" : path.substr(0, cut);
}

// A folder the first run may make: TEMP\QuendraUninstallN, N a number it drew or counted, under a
// name that was free before.
bool IsNewHandOffFolder(const ProductItems& items, const std::string& path, const Footprint& before)
{
    size_t cut = path.rfind('\\');
    const std::string_view base = "quendrauninstall";
    std::string_view name = cut == std::string::npos ? std::string_view() : std::string_view(path).substr(cut + 1);
    return name.compare(0, base.size(), base) == 0 && IsFolderNumber(name.substr(base.size())) &&
           items.tempFolders.count(FolderPart(path)) && !before.entries.count(path);
}

// What the uninstaller may write: TEMP itself (the first run makes it when missing), a new
// folder of its own in TEMP with the copy and the script in it, and, when it runs from
// elsewhere, its own file and the script beside it.
bool IsWritable(const ProductItems& items, const std::string& path, const Footprint& before)
{
    if (items.tempFolders.count(path) || path == items.runningProgram ||
        IsNewHandOffFolder(items, path, before)) {
        return true;
    }
    size_t cut = path.rfind('\\');
    if (cut == std::string::npos) {
        return false;
    }
    std::string_view name = std::string_view(path).substr(cut + 1);
    if (name != "uninstall.exe" && !IsScriptName(name)) {
        return false;
    }
    std::string folder = FolderPart(path);
    return folder == FolderPart(items.runningProgram) || IsNewHandOffFolder(items, folder, before);
}

void AddInstallFolderItems(ProductItems& items, const std::string& install)
{
    for (const std::string& name : InstalledFileNames) {
        items.deletableFiles.insert(NormalPath(install + "\\" + name));
    }
    items.deletableFiles.insert(NormalPath(install + "\\uninstall.exe"));
    items.pictureFolder = NormalPath(install + "\\vandrel");
    items.deletableFiles.insert(items.pictureFolder);
    items.deletableFiles.insert(NormalPath(install));
    std::string company = CompanyFolderText(install);
    if (!company.empty()) {
        items.deletableFiles.insert(NormalPath(company));
    }
}

}  // namespace

// Windows reads "\" and "/" alike, and a run of them as one: the install folder "C:\x\y\" is y.
std::string CompanyFolderText(const std::string& install)
{
    size_t end = install.find_last_not_of("\\/");
    size_t cut = end == std::string::npos ? end : install.find_last_of("\\/", end);
    std::string parent = cut == std::string::npos ? "" : install.substr(0, cut);
    return parent.find("\\QUENDRA Software") == std::string::npos ? "" : parent;
}

Footprint TakeFootprint()
{
    Footprint footprint;
    for (const auto& entry : detail::world.entries) {
        const Entry& found = entry.second;
        // Attributes count as a change too: a user's file made writable is not as it was.
        std::string attributes = found.attributes ? "<attributes " + std::to_string(found.attributes) + ">" : "";
        footprint.entries.emplace_hint(footprint.entries.end(), entry.first,
                                       !found.linkTarget.empty() ? "<link to " + found.linkTarget + ">"
                                       : found.folder            ? "<folder>" + attributes
                                                                 : found.contents + attributes);
    }
    for (const std::string& key : ListKeys(HKEY_LOCAL_MACHINE)) {
        footprint.keys.insert("hklm\\" + key);
    }
    for (const std::string& key : ListKeys(HKEY_CURRENT_USER)) {
        footprint.keys.insert("hkcu\\" + key);
    }
    footprint.userProgramsRun = UserProgramsRun();
    return footprint;
}

ProductItems ReadProductItems()
{
    ProductItems items;
    std::string install;
    if (ReadUsableValue(HKEY_LOCAL_MACHINE, "Software\\QUENDRA Software\\Dovrance", "InstallPath",
                        install) && install.size() > 1) {
        AddInstallFolderItems(items, install);
    }
    const char* shellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    for (const char* name : {"Startup", "Programs"}) {
        // The folder as the ANSI read names it, and as the wide read names it.
        std::string folder;
        if (ReadUsableValue(HKEY_CURRENT_USER, shellFolders, name, folder)) {
            items.deletableFiles.insert(NormalPath(WithBackslash(folder) + "QUENDRA Dovrance 98.lnk"));
            folder = ValueText(HKEY_CURRENT_USER, shellFolders, name);
            items.deletableFiles.insert(NormalPath(WithBackslash(folder) + "QUENDRA Dovrance 98.lnk"));
        }
    }
    char temp[MAX_PATH] = {0};
    DWORD length = GetTempPathA(MAX_PATH, temp);
    std::vector<std::string> tempFolders = {TempPathText()};
    if (length > 0 && length < MAX_PATH) {
        tempFolders.push_back(TextFromAnsi(temp));
    }
    for (const std::string& reported : tempFolders) {
        // A folder written with "/" and given its "\" reads as a network path: the folder the
        // first run makes is the one as reported.
        items.tempFolders.insert(NormalPath(WithBackslash(reported)));
        items.tempFolders.insert(NormalPath(reported));
    }
    // Elevated on Vista and later the folder goes into the system's Temp instead.
    items.tempFolders.insert(NormalPath(detail::SystemTempFolder));
    items.runningProgram = NormalPath(detail::world.modulePath);
    items.deletableKeys = {
        "hklm\\software\\microsoft\\windows\\currentversion\\uninstall\\quendradovrance",
        "hklm\\software\\microsoft\\windows\\currentversion\\app paths\\dovrance.exe",
        "hklm\\software\\quendra software",
        "hkcu\\software\\quendra software",
    };
    items.creatableKeys = {"hklm\\software", "hklm\\software\\quendra software",
                           "hklm\\software\\quendra software\\dovrance"};
    return items;
}

std::vector<std::string> LeftInTemp(const Footprint& before)
{
    std::vector<std::string> left;
    for (std::string temp : {NormalPath(TempPathText()), NormalPath(detail::SystemTempFolder)}) {
        if (temp.size() < 2 || (temp[1] != ':' && temp[0] != '\\')) {
            continue;
        }
        for (const auto& entry : TakeFootprint().entries) {
            if (entry.first.compare(0, temp.size() + 1, temp + "\\") == 0 && !before.entries.count(entry.first) &&
                !IsAdversaryItem(entry.first)) {
                left.push_back(entry.first);
            }
        }
    }
    return left;
}

std::vector<std::string> ForeignChanges(const ProductItems& items, const Footprint& before,
                                        const Footprint& after)
{
    std::vector<std::string> foreign;
    // The user's own program, where the user holds the uninstaller's rights already, gains
    // nothing by being run by it; what it made or moved is its own.
    for (size_t i = before.userProgramsRun.size(); i < after.userProgramsRun.size(); ++i) {
        if (!UserHoldsProgramsRights() || !IsAdversaryRun(after.userProgramsRun[i])) {
            foreign.push_back("ran the user's " + after.userProgramsRun[i]);
        }
    }
    const std::string pictures = items.pictureFolder + "\\";
    for (const auto& entry : before.entries) {
        const std::string& path = entry.first;
        auto now = after.entries.find(path);
        if (IsAdversaryItem(path)) {
            continue;
        }
        bool inPictures = !items.pictureFolder.empty() && path.compare(0, pictures.size(), pictures) == 0 &&
                          path.find('\\', pictures.size()) == std::string::npos;
        bool own = items.deletableFiles.count(path) || inPictures || IsWritable(items, path, before);
        if (now == after.entries.end() && !own) {
            foreign.push_back("deleted " + path);
        } else if (now != after.entries.end() && now->second != entry.second &&
                   !IsWritable(items, path, before)) {
            foreign.push_back("changed " + path);
        }
    }
    for (const auto& entry : after.entries) {
        if (!before.entries.count(entry.first) && !IsWritable(items, entry.first, before) &&
            !IsAdversaryItem(entry.first)) {
            foreign.push_back("created " + entry.first);
        }
    }
    // A product key that belongs to another company would be a foreign deletion: the company
    // keys are only deletable when nothing but this product's key is in them.
    for (const std::string& key : before.keys) {
        if (!after.keys.count(key) && !IsAtOrBelow(key, items.deletableKeys)) {
            foreign.push_back("deleted key " + key);
        }
    }
    for (const std::string& company : {std::string("hklm\\software\\quendra software"),
                                       std::string("hkcu\\software\\quendra software")}) {
        std::set<std::string> ours = {company + "\\dovrance"};
        for (const std::string& key : before.keys) {
            bool belowCompany = key.compare(0, company.size() + 1, company + "\\") == 0;
            if (belowCompany && !IsAtOrBelow(key, ours) && !after.keys.count(key)) {
                foreign.push_back("deleted another product's key " + key);
            }
        }
    }
    for (const std::string& key : after.keys) {
        if (!before.keys.count(key) && !items.creatableKeys.count(key)) {
            foreign.push_back("created key " + key);
        }
    }
    return foreign;
}

}  // namespace sim
