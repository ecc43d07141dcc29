#include "fuzz/draw_world.h"

#include <cstdio>
#include <cstdlib>

#include "platform/platform_services.h"
#include "sim/product_items.h"
#include "sim/simulated_windows.h"

namespace {

const char ProductKey[] = "Software\\QUENDRA Software\\Dovrance";
const char ShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const std::string InstallFolder = "C:\\Program Files\\QUENDRA Software\\Dovrance";
const char UninstallEntry[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuendraDovrance";

// Letters of the double-byte code page (932) whose second byte is that of "\", and a kana.
const char* const DoubleByteLetters[] = {"ソ", "表", "能", "あ"};

std::string DrawText(FuzzedDataProvider& input, size_t most)
{
    std::string text = input.ConsumeRandomLengthString(most);
    switch (input.ConsumeIntegralInRange(0, 3)) {
    case 1:
        text = "C:\\Program Files\\QUENDRA Software\\" + text;
        break;
    case 2:  // a folder's name that ends in such a letter, before the drawn rest
        text = std::string("C:\\Users\\") + DoubleByteLetters[input.ConsumeIntegralInRange(0, 3)] + "\\" + text;
        break;
    case 3:
        text += DoubleByteLetters[input.ConsumeIntegralInRange(0, 3)];
        break;
    }
    return text;
}

// A registry value: absent, a string, or raw bytes of any type.
void DrawValue(FuzzedDataProvider& input, HKEY root, const char* key, const char* name)
{
    switch (input.ConsumeIntegralInRange(0, 2)) {
    case 0:
        return;
    case 1:
        sim::SetStringValue(root, key, name, DrawText(input, 320));
        return;
    default: {
        DWORD type = input.ConsumeIntegralInRange<DWORD>(0, 4);
        sim::SetRawValue(root, key, name, type, DrawText(input, 320));
    }
    }
}

void AddProductFiles(const std::string& folder)
{
    for (const std::string& name : sim::InstalledFileNames) {
        sim::AddFile(folder + "\\" + name, name);
    }
    sim::AddFile(folder + "\\uninstall.exe", "MZ");
}

std::string Terminated(const std::string& bytes)
{
    return bytes.substr(0, bytes.find('\0'));
}

// What every drawn world starts from: the product installed, another product of the company,
// a user's letter, and the uninstall entry. Built once and copied in for each world.
void MakeBaseWorld()
{
    sim::ResetWorld();
    AddProductFiles(InstallFolder);
    sim::AddFile("C:\\Program Files\\QUENDRA Software\\Kelvar\\kelvar.exe", "other");
    sim::AddFile("C:\\Documents\\letter.txt", "mine");
    sim::AddKey(HKEY_CURRENT_USER, "Software\\QUENDRA Software\\Kelvar\\Saves");
    sim::AddKey(HKEY_CURRENT_USER, std::string(ProductKey) + "\\Settings\\Recent");
    sim::SetStringValue(HKEY_LOCAL_MACHINE, UninstallEntry, "DisplayName", "x");
}

// What a user's other programs may have left in TEMP and in the install folder: links at the
// names the uninstaller writes or used to write, a linked picture folder or picture, and DLLs
// under the names of system DLLs.
// Whether the drawn run holds an administrator's rights (elevated, on Vista and later).
static bool elevated = true;

void DrawTraps(FuzzedDataProvider& input, const std::string& temp)
{
    const std::string letter = "C:\\Documents\\letter.txt";
    const std::string folder = temp.empty() || temp.back() != '\\' ? temp + "\\" : temp;
    switch (input.ConsumeIntegralInRange(0, 6)) {
    case 1:
        sim::AddHardLink(folder + "uninstall.exe", letter);
        break;
    case 2:
        sim::AddSymbolicLink(folder + "uninstall.exe", letter, false);
        break;
    case 3:
        sim::AddSymbolicLink(folder + "uninstall.exe", "C:\\Windows\\evil.exe", false);
        break;
    case 4:
        sim::AddSymbolicLink(folder + "QuendraUninstall1", "C:\\Documents", true);
        break;
    case 5:
        sim::AddFile(folder + "QuendraUninstall1\\mine.txt", "mine");
        sim::AddSymbolicLink(folder + "QuendraUninstall2", "C:\\Nowhere", true);
        break;
    case 6:
        for (int n = 1; n <= 3; ++n) {
            sim::AddSymbolicLink(folder + "delme" + std::to_string(n) + ".bat", letter, false);
        }
        break;
    }
    if (input.ConsumeBool()) {
        sim::AddFile(folder + "uxtheme.dll", "planted");
        sim::AddFile(InstallFolder + "\\dwmapi.dll", "planted");
    }
    sim::SetCurrentFolder(input.ConsumeBool() ? InstallFolder : temp);
    sim::SetDllSearchFunctions((sim::DllSearchFunctions)input.ConsumeIntegralInRange(0, 2));
    sim::SetSecurityModel((sim::SecurityModel)input.ConsumeIntegralInRange(0, 2));
    elevated = input.ConsumeBool();
    sim::SetElevated(elevated);
}

// What a program of the user's may set for the user, and what it may leave in TEMP for it: an
// OS variable (saying Windows 95, or adding a command to a line that reads it), a DELTREE and
// another program of its own, AutoRun for cmd.exe, file classes for scripts and programs.
// A linked picture folder, or a picture that is a link: Windows NT's only, as every link is.
void DrawPictureLinks(FuzzedDataProvider& input, const std::string& install)
{
    const std::string pictures = (install.size() > 1 ? install : InstallFolder) + "\\vandrel";
    switch (input.ConsumeIntegralInRange(0, 2)) {
    case 1:
        sim::AddFile("C:\\Documents\\Photos\\hill.bmp", "my photo");
        sim::AddSymbolicLink(pictures + "\\linked", "C:\\Documents\\Photos", true);
        sim::AddSymbolicLink(pictures, "C:\\Documents\\Photos", true);
        break;
    case 2:
        sim::AddSymbolicLink(pictures + "\\sky.gif", "C:\\Documents\\letter.txt", false);
        break;
    }
}

void DrawUserSettings(FuzzedDataProvider& input, const std::string& temp)
{
    const std::string folder = temp.empty() || temp.back() != '\\' ? temp + "\\" : temp;
    switch (input.ConsumeIntegralInRange(0, 3)) {
    case 1:
        sim::SetUserEnvironment("OS", "x");
        break;
    case 2:
        sim::SetUserEnvironment("OS", "Windows_NT\" & \"" + folder + "evil.bat");
        break;
    case 3:
        sim::SetUserEnvironment("OS", input.ConsumeRandomLengthString(40));
        break;
    }
    if (input.ConsumeBool() && temp.size() > 1) {
        sim::AddFile(folder + "deltree.bat", "planted");
        sim::AddFile(folder + "evil.bat", "planted");
    }
    if (input.ConsumeBool()) {
        sim::SetUserAutoRun(folder + "evil.bat");
    }
    if (input.ConsumeBool()) {
        sim::SetUserFileClass(".bat", folder + "evil.bat \"%1\"");
        sim::SetUserFileClass(".exe", folder + "evil.bat \"%1\" %*");
    }
    sim::FailCall("CreateProcessA", input.ConsumeIntegralInRange(0, 2));
}

// A registry link that a program of the user made among the product's keys under
// HKEY_CURRENT_USER, to another program's key under HKEY_LOCAL_MACHINE (with a sub-key, or a
// leaf, which a deletion by the link's name would take). Only NT has links.
void DrawRegistryLink(FuzzedDataProvider& input)
{
    const std::string product = ProductKey;
    const char* const places[] = {"", "Software\\QUENDRA Software", ProductKey, "\\Settings",
                                  "\\Settings\\Recent", "\\Settings\\Linked", "\\Zed"};
    int place = input.ConsumeIntegralInRange(0, 6);
    if (place == 0) {
        return;  // no link, as in most worlds
    }
    std::string path = place < 3 ? places[place] : product + places[place];
    std::string target = input.ConsumeBool() ? "Software\\Other Vendor\\Tool" : "Software\\Other Vendor\\Tool\\Data";
    sim::SetStringValue(HKEY_LOCAL_MACHINE, "Software\\Other Vendor\\Tool\\Data", "Size", "7");
    sim::AddRegistryLink(HKEY_CURRENT_USER, path, HKEY_LOCAL_MACHINE, target);
}

// What a user's program may make of the Startup and Programs values the elevated removal reads:
// a folder that is a link, a path into the system's namespaces, a shortcut that is a link, each
// leading to a user's file under the shortcut's name or to C:\Documents\letter.txt.
void DrawShortcutTraps(FuzzedDataProvider& input)
{
    const std::string shortcut = "\\QUENDRA Dovrance 98.lnk";
    const std::string mine = "C:\\Documents" + shortcut;
    const std::string linked = "C:\\Users\\Anna\\Linked";
    const char* name = input.ConsumeBool() ? "StartUp" : "Programs";
    switch (input.ConsumeIntegralInRange(0, 6)) {
    case 1:
        sim::AddFile(mine, "mine", input.ConsumeBool());
        sim::AddSymbolicLink(linked, "C:\\Documents", true);
        sim::SetStringValue(HKEY_CURRENT_USER, ShellFolders, name, linked);
        break;
    case 2:
        sim::AddFile(mine, "mine", input.ConsumeBool());
        sim::SetStringValue(HKEY_CURRENT_USER, ShellFolders, name,
                            input.ConsumeBool() ? "\\\\?\\C:\\Documents" : "\\??\\C:\\Documents");
        break;
    case 3:
        sim::AddFile(mine, "mine", true);
        sim::AddFolder(linked);
        sim::AddHardLink(linked + shortcut, mine);
        sim::SetStringValue(HKEY_CURRENT_USER, ShellFolders, name, linked);
        break;
    case 4:
        sim::AddFolder("\\RPC Control");
        sim::AddSymbolicLink("\\RPC Control" + shortcut, "C:\\Documents\\letter.txt", false);
        sim::AddSymbolicLink(linked, "\\RPC Control", true);
        sim::SetStringValue(HKEY_CURRENT_USER, ShellFolders, name,
                            input.ConsumeBool() ? linked : "\\\\?\\GLOBALROOT\\RPC Control");
        break;
    case 5:
        sim::AddSymbolicLink(linked + shortcut, "C:\\Documents\\letter.txt", false);
        sim::SetStringValue(HKEY_CURRENT_USER, ShellFolders, name, linked);
        break;
    case 6:
        sim::AddFile(mine, "mine", input.ConsumeBool());
        sim::AddFolder("C:\\Users\\Anna\\Start Menu");
        sim::AddSymbolicLink("C:\\Users\\Anna\\Start Menu\\Programs", "C:\\Documents", true);
        sim::SetStringValue(HKEY_CURRENT_USER, ShellFolders, name, "C:\\Users\\Anna\\Start Menu\\Programs");
        break;
    }
}

}  // namespace

// Whether a program of the user's holds handles on the copy's folder or the copy: what it holds
// open, the script cannot delete, and it gives up after its tries.
static bool otherHandles = false;

// What a program of the user's may do about the folder the first run makes for its copy: take
// names in advance (all of the old ones, or the very ones the system will draw next, as one
// that foresaw them), put links at them to folders of its own (in a world where making a
// folder follows a final link, or one where it does not), and open whatever shows under those
// names, the new folder and the copy, at a drawn call of the runs, with drawn access and
// sharing.
void DrawHandOffSquatters(FuzzedDataProvider& input, const std::string& temp)
{
    const std::string parents[] = {temp.empty() || temp.back() != '\\' ? temp + "\\" : temp, "C:\\WINDOWS\\Temp\\"};
    sim::SetCreateFollowsFinalLink(input.ConsumeBool());
    int kind = input.ConsumeIntegralInRange(0, 3);
    int count = input.ConsumeIntegralInRange(1, 220);
    for (const std::string& parent : parents) {
        if (kind == 1) {
            for (int n = 1; n <= 200; ++n) {
                sim::AddFolder(parent + "QuendraUninstall" + std::to_string(n));
            }
        }
        for (uint32_t number : kind >= 2 ? sim::UpcomingRandomNumbers(count) : std::vector<uint32_t>()) {
            std::string name = parent + "QuendraUninstall" + std::to_string(number);
            if (kind == 2) {
                sim::AddFolder(name);
            } else {
                sim::AddSymbolicLink(name, "C:\\Documents\\Planted" + std::to_string(number % 3), true);
            }
        }
    }
    otherHandles = input.ConsumeBool();
    if (!otherHandles) {
        return;
    }
    const char* const calls[] = {"GetFileInformationByHandle", "CopyFileA", "SetFileAttributesA",
                                 "CreateProcessA", "WaitForSingleObject", "CreateFileA", "GetKernelObjectSecurity"};
    const DWORD accesses[] = {0x1, 0x80000000u, 0x40000000u, DELETE, 0x1 | DELETE, 0x80};
    const char* call = calls[input.ConsumeIntegralInRange(0, 6)];
    int nth = input.ConsumeIntegralInRange(1, 3);
    DWORD access = accesses[input.ConsumeIntegralInRange(0, 5)];
    DWORD share = input.ConsumeIntegralInRange(0, 7);
    sim::ChangeBeforeCall(call, nth, [access, share] {
        for (const std::string& entry : sim::ListEntries()) {
            std::string path = entry.back() == '\\' ? entry.substr(0, entry.size() - 1) : entry;
            if (path.find("QuendraUninstall") != std::string::npos || path.find("quendrauninstall") != std::string::npos) {
                sim::OpenAsOtherProgram(path, access, share);
            }
        }
    });
}

// Where the user's programs hold the uninstaller's rights already, the user's own program may
// keep the product from being removed (never half), and its script from running or finishing.
static bool adversary = false;

// On NT without an administrator's rights the uninstaller refuses and removes nothing at all.
static bool withoutRights = false;
// The program's path could not be handed to an interpreter: its script was written but not run.
static bool scriptNotRun = false;

static bool AdversaryMayStopTheRuns()
{
    return adversary && sim::UserHoldsProgramsRights();
}

bool DrawWorld(FuzzedDataProvider& input)
{
    static const sim::SavedWorld base = [] {
        MakeBaseWorld();
        return sim::SaveWorld();
    }();
    sim::LoadWorld(base);
    // Japanese (932) or Western: every text below is read in the drawn code page.
    sim::SetDoubleByteAnsi(input.ConsumeBool());

    DrawValue(input, HKEY_LOCAL_MACHINE, ProductKey, "InstallPath");
    DrawValue(input, HKEY_CURRENT_USER, ShellFolders, "StartUp");
    DrawValue(input, HKEY_CURRENT_USER, ShellFolders, "Programs");

    // Put files where the drawn install path points, pictures with drawn names among them.
    std::string drawnInstall = DrawText(input, 280);
    if (drawnInstall.size() > 1 && drawnInstall.find('\0') == std::string::npos) {
        AddProductFiles(drawnInstall);
        int pictures = input.ConsumeIntegralInRange(0, 4);
        for (int i = 0; i < pictures; ++i) {
            std::string name = Terminated(input.ConsumeRandomLengthString(260));
            if (!name.empty() && name.find('\\') == std::string::npos && name != "." && name != "..") {
                sim::AddFile(drawnInstall + "\\vandrel\\" + name, "picture");
            }
        }
        if (input.ConsumeBool()) {
            sim::SetStringValue(HKEY_LOCAL_MACHINE, ProductKey, "InstallPath", drawnInstall);
        }
    }

    std::string temp = Terminated(DrawText(input, 300));
    if (temp.size() > 1) {
        sim::AddFolder(temp);
    }
    sim::SetTempPath(temp);
    DrawTraps(input, temp);
    std::string module = Terminated(DrawText(input, 300));
    if (module.size() > 1) {
        sim::AddFile(module, "MZ");
    }
    sim::SetModulePath(module);

    sim::FailCopyFile(input.ConsumeBool());
    sim::FailCreateFile(input.ConsumeBool());
    sim::FailQueryInfoKey(input.ConsumeBool());
    sim::SetDeleteKeyTakesTree(input.ConsumeBool());
    sim::SetShellExecuteResult(input.ConsumeIntegralInRange(0, 64));
    sim::LockFile(InstallFolder + "\\uninstall.exe", input.ConsumeIntegralInRange(-1, 4000));
    if (input.ConsumeBool()) {
        sim::MakeKeyUndeletable(HKEY_CURRENT_USER, std::string(ProductKey) + "\\Settings\\Recent");
    }
    if (input.ConsumeBool()) {
        sim::AddWindow("QuendraDovrance");
        sim::SetWindowProcess(input.ConsumeIntegralInRange(-1, 40000), input.ConsumeBool());
    }
    sim::QueueAnswer(input.ConsumeBool() ? IDOK : IDCANCEL);
    int wide = input.ConsumeIntegralInRange(0, 2);
    sim::SetWideFunctions((sim::WideFunctions)wide);
    sim::SetShortNames(input.ConsumeBool());
    DrawUserSettings(input, temp);
    if (wide == sim::WideAsOnNt) {  // Windows 95, 98 and ME know no links
        DrawRegistryLink(input);
        DrawShortcutTraps(input);
        DrawPictureLinks(input, drawnInstall);
    }
    DrawHandOffSquatters(input, temp);
    // A program of the user's that makes one move at one turn of the runs or the script.
    adversary = input.ConsumeBool();
    if (adversary) {
        sim::AdversaryMove move = sim::AdversaryMoves[input.ConsumeIntegralInRange(0, 9)];
        sim::SetAdversary(move, input.ConsumeIntegralInRange(1, 2000));
    }
    withoutRights = wide == sim::WideAsOnNt && !elevated;
    return wide == sim::WideAsOnNt;
}

void StopAtWrongEndState(const sim::ProductItems& items, const sim::RequiredRemovals& required,
                         const sim::Footprint& before)
{
    sim::Footprint after = sim::TakeFootprint();
    std::vector<std::string> foreign = sim::ForeignChanges(items, before, after);
    // A script that no interpreter was given (see RunStartedScript) is still where it was written.
    for (size_t i = foreign.size(); scriptNotRun && i-- > 0;) {
        const std::string& change = foreign[i];
        if (change.compare(0, 8, "created ") == 0 && change.find("\\delme") != std::string::npos &&
            change.size() > 4 && change.compare(change.size() - 4, 4, ".bat") == 0) {
            foreign.erase(foreign.begin() + (long)i);
        }
    }
    std::vector<std::string> missed = sim::MissedRemovals(required, after);
    if (AdversaryMayStopTheRuns() && sim::ProductWhole(required, after)) {
        missed.clear();
    }
    // A hand-off that failed (names taken, a folder or copy held by a program of the user's, a
    // copy that refused its folder) removes nothing, says so, and leaves the product listed.
    // Where the first run started no copy, the second run is the program itself started with
    // the switch, as a user may start it, and is held to what such a run must do.
    bool handOffFailed = false;
    for (const sim::MessageBoxShown& box : sim::BoxesShown()) {
        handOffFailed = handOffFailed || box.text == "Can not copy uninstall.exe to TEMP." ||
                        box.text == "Can not start uninstall.exe in TEMP.";
    }
    bool copyRan = false;
    for (const sim::ProgramStarted& started : sim::ProgramsStarted()) {
        copyRan = copyRan || (started.parameters == "/internally" && started.file == sim::ModulePathText());
    }
    if (handOffFailed && copyRan) {
        missed.clear();
        if (!sim::ProductWhole(required, after)) {
            missed.push_back("removed part of the product after a failed hand-off");
        }
        if (required.entryThere && !sim::KeyExists(HKEY_LOCAL_MACHINE, UninstallEntry)) {
            missed.push_back("the uninstall entry gone after a failed hand-off");
        }
    }
    // Without the rights, or where Windows refused the test of them (a file that cannot be made
    // in the install folder), nothing of the product may go: what was there is there still.
    bool refused = false;
    for (const sim::MessageBoxShown& box : sim::BoxesShown()) {
        refused = refused || box.text == "You need an administrator's rights to uninstall QUENDRA Dovrance 98.";
    }
    if (withoutRights || refused) {
        missed.clear();
        for (const std::string& path : required.files) {
            if (before.entries.count(path) && !after.entries.count(path)) {
                missed.push_back("removed without the rights: " + path);
            }
        }
        for (const std::string& key : required.keys) {
            if (before.keys.count(key) && !after.keys.count(key)) {
                missed.push_back("removed without the rights: " + key);
            }
        }
    }
    for (const std::string& change : foreign) {
        std::fprintf(stderr, "foreign change: %s\n", change.c_str());
    }
    for (const std::string& item : missed) {
        std::fprintf(stderr, "not removed: %s\n", item.c_str());
    }
    for (const std::string& dll : sim::PlantedDllsLoaded()) {
        std::fprintf(stderr, "planted DLL loaded: %s\n", dll.c_str());
    }
    if (!foreign.empty() || !missed.empty() || !sim::PlantedDllsLoaded().empty() ||
        sim::OpenHandleCount() != 0) {
        std::abort();
    }
}

void RunStartedScript(bool nt, const sim::Footprint& before)
{
    // Windows reports the program's own path as a full path, and no name holds a control
    // character; a relative one, or one with such a character, which only a drawn world has,
    // names another file from the script's working folder, or one no interpreter can name.
    std::string script = sim::StartedScript();
    std::string program = sim::NormalPath(sim::ModulePathText());
    bool controlCharacter = false;
    for (unsigned char letter : program) {
        controlCharacter = controlCharacter || letter < 0x20;
    }
    scriptNotRun = !script.empty();
    if (script.empty() || program.size() < 2 || (program[1] != ':' && program[0] != '\\') || controlCharacter) {
        return;
    }
    scriptNotRun = false;
    std::string failure = sim::RunScript(script, nt);
    if (AdversaryMayStopTheRuns() && (failure.empty() || failure.compare(0, 13, "no script at ") == 0)) {
        return;  // what it leaves in TEMP is its own doing
    }
    if (!failure.empty()) {
        std::fprintf(stderr, "script: %s\n", failure.c_str());
        std::abort();
    }
    // Run from the folder the first run made, it leaves nothing new in TEMP, but for what a
    // program of the user's holds open there.
    if (otherHandles) {
        return;
    }
    std::string folder = sim::NormalPath(script.substr(0, script.rfind('\\')));
    std::string temp = sim::NormalPath(sim::TempPathText());
    if (folder.compare(0, temp.size() + 1, temp + "\\") != 0 ||
        folder.find("\\quendrauninstall", temp.size()) != temp.size()) {
        return;
    }
    for (const std::string& left : sim::LeftInTemp(before)) {
        std::fprintf(stderr, "left in TEMP: %s\n", left.c_str());
        std::abort();
    }
}
