#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "removal/removal_steps.h"
#include "sample_world.h"
#include "sim/code_pages.h"

namespace {

struct ShortcutCase {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> noticed;  // the shortcuts that went, each noticed, in order
};

void SetFolderValue(const char* name, const std::string& folder)
{
    sim::SetStringValue(HKEY_CURRENT_USER, ShellFoldersPath, name, folder);
}

const std::string StartupLink = StartupFolder + "\\" + ShortcutName;
const std::string ProgramsLink = ProgramsFolder + "\\" + ShortcutName;
const std::string LongFolder = "C:\\" + std::string(232, 'f');  // 235 + "\" + 23 = 259
const std::string LongNetworkFolder = "\\\\server\\share\\" + std::string(220, 'f');

const ShortcutCase ShortcutCases[] = {
    {"both folders, both shortcuts", [] {}, {StartupLink, ProgramsLink}},
    {"values end with a backslash", [] {
         SetFolderValue("StartUp", StartupFolder + "\\");
         SetFolderValue("Programs", ProgramsFolder + "\\"); },
     {StartupLink, ProgramsLink}},
    {"Startup value missing",
     [] { sim::RemoveValue(HKEY_CURRENT_USER, ShellFoldersPath, "StartUp"); }, {ProgramsLink}},
    {"shortcut files missing", [] {
         DeleteFileA(StartupLink.c_str());
         DeleteFileA(ProgramsLink.c_str()); },
     {}},
    {"Startup shortcut missing", [] { DeleteFileA(StartupLink.c_str()); }, {ProgramsLink}},
    {"no shell-folders key", [] { sim::RemoveKey(HKEY_CURRENT_USER, ShellFoldersPath); }, {}},
    // An empty value names the shortcut at the root of the current drive, a form of path that NT
    // reaches through the user's links: refused there, and not handed to the shell either.
    {"empty value", [] { SetFolderValue("StartUp", ""); }, {ProgramsLink}},
    // No bytes at all: the read writes nothing, and the path must start empty all the same.
    {"empty value of no bytes", [] {
         sim::SetRawValue(HKEY_CURRENT_USER, ShellFoldersPath, "StartUp", REG_SZ, "");
         sim::SetRawValue(HKEY_CURRENT_USER, ShellFoldersPath, "Programs", REG_SZ, ""); },
     {}},
    {"empty value of no bytes, Windows 95", [] {
         sim::SetWideFunctions(sim::WideMissing);
         sim::SetRawValue(HKEY_CURRENT_USER, ShellFoldersPath, "StartUp", REG_SZ, ""); },
     {"\\" + ShortcutName, ProgramsLink}},
    {"260 bytes, the first a terminator", [] {
         sim::SetRawValue(HKEY_CURRENT_USER, ShellFoldersPath, "StartUp", REG_SZ, '\0' + std::string(259, 'f')); },
     {ProgramsLink}},
    {"260 bytes, the first a terminator, Windows 95", [] {
         sim::SetWideFunctions(sim::WideMissing);
         sim::SetRawValue(HKEY_CURRENT_USER, ShellFoldersPath, "StartUp", REG_SZ, '\0' + std::string(259, 'f')); },
     {"\\" + ShortcutName, ProgramsLink}},
    {"path exactly fits", [] {
         SetFolderValue("StartUp", LongFolder);
         sim::AddFile(LongFolder + "\\" + ShortcutName); },
     {LongFolder + "\\" + ShortcutName, ProgramsLink}},
    // Windows names a network path it reached through a handle with \\?\UNC before it.
    {"network path exactly fits", [] {
         SetFolderValue("StartUp", LongNetworkFolder);
         sim::AddFile(LongNetworkFolder + "\\" + ShortcutName); },
     {LongNetworkFolder + "\\" + ShortcutName, ProgramsLink}},
    {"path one past the limit", [] { SetFolderValue("StartUp", LongFolder + "f"); }, {ProgramsLink}},
    {"value fills its buffer without a terminator", [] {
         sim::SetRawValue(HKEY_CURRENT_USER, ShellFoldersPath, "StartUp", REG_SZ, std::string(260, 'f')); },
     {ProgramsLink}},
    {"value longer than its buffer", [] { SetFolderValue("StartUp", std::string(400, 'f')); },
     {ProgramsLink}},
};

}  // namespace

// The shell is told of each shortcut that went, and of no other path: a missing file or a path
// that was refused is not handed to it, to be parsed with this run's rights.
TEST(Shortcuts, StartupThenProgramsEachNoticedWhereItWent)
{
    for (const ShortcutCase& row : ShortcutCases) {
        SCOPED_TRACE(row.name);
        MakeSecondRunWorld();
        sim::AddFile(ProgramsFolder + "\\QUENDRA\\" + ShortcutName);  // a start-menu sub-folder
        sim::AddFile("C:\\All Users\\Start Menu\\Programs\\" + ShortcutName);
        sim::AddFile(LongFolder + "\\" + ShortcutName.substr(0, 22));  // the cut-off name
        sim::AddFile("\\" + ShortcutName, "a user's file at the root of the current drive");
        row.arrange();
        bool startupThere = sim::FileExists(StartupLink);

        RemoveShortcuts();

        ASSERT_EQ(row.noticed.size(), sim::ShellNotices().size());
        for (size_t i = 0; i < row.noticed.size(); ++i) {
            EXPECT_EQ(row.noticed[i], sim::ShellNotices()[i].path);
            EXPECT_EQ(SHCNE_DELETE, sim::ShellNotices()[i].eventId);
            EXPECT_EQ((unsigned)SHCNF_PATH, sim::ShellNotices()[i].flags);
            EXPECT_FALSE(sim::FileExists(row.noticed[i]));
        }
        bool startupGone = !row.noticed.empty() && row.noticed[0] == StartupLink;
        EXPECT_EQ(startupThere && !startupGone, sim::FileExists(StartupLink));
        bool rootGone = std::find(row.noticed.begin(), row.noticed.end(), "\\" + ShortcutName) != row.noticed.end();
        EXPECT_NE(rootGone, sim::FileExists("\\" + ShortcutName));
        EXPECT_TRUE(sim::FileExists(ProgramsFolder + "\\QUENDRA\\" + ShortcutName));
        EXPECT_TRUE(sim::FileExists("C:\\All Users\\Start Menu\\Programs\\" + ShortcutName));
        EXPECT_TRUE(sim::FileExists(LongFolder + "\\" + ShortcutName.substr(0, 22)));
        EXPECT_EQ(0, sim::OpenHandleCount());
    }
}

// A folder value of each type, under a plain profile and one named outside the ANSI code page
// (its wide text, the short form the program reaches it by): which shortcut goes, and nothing
// else of anyone's.
TEST(Shortcuts, EachTypeOfFolderValueNamesItsShortcut)
{
    const std::string plain = "C:\\Users\\Anna\\Start Menu\\Programs";
    const std::string outside = "C:\\Users\\Łukasz\\Start Menu\\Programs";
    const std::string bestFit = "C:\\Users\\Lukasz\\Start Menu\\Programs";  // another user's
    struct TypeCase {
        const char* name;
        std::string folder;  // the folder the Programs value names
        DWORD type;
        bool asString;       // stored as a string (wide text kept), else as its ANSI bytes
        std::string removed;  // the folder whose shortcut goes, "" for none
    };
    const TypeCase cases[] = {
        {"string", plain, REG_SZ, true, plain},
        {"expandable string", plain, REG_EXPAND_SZ, true, plain},
        {"binary holding the path", plain, REG_BINARY, false, plain},
        {"number: four bytes naming a drive's root", "C:\\", REG_DWORD, false, "C:\\"},
        {"string outside ANSI", outside, REG_SZ, true, outside},
        {"expandable string outside ANSI", outside, REG_EXPAND_SZ, true, outside},
        {"binary outside ANSI: its bytes name the best fit", outside, REG_BINARY, false, bestFit},
    };
    for (const TypeCase& row : cases) {
        SCOPED_TRACE(row.name);
        MakeSecondRunWorld();
        sim::RemoveValue(HKEY_CURRENT_USER, ShellFoldersPath, "StartUp");
        if (row.asString) {
            sim::SetStringValue(HKEY_CURRENT_USER, ShellFoldersPath, "Programs", row.folder, row.type);
        } else {
            std::string bytes = sim::TextToAnsi(row.folder) + '\0';
            sim::SetRawValue(HKEY_CURRENT_USER, ShellFoldersPath, "Programs", row.type,
                             row.type == REG_DWORD ? bytes.substr(0, 4) : bytes);
        }
        for (const std::string& folder : {plain, outside, bestFit, std::string("C:")}) {
            sim::AddFile(folder + "\\" + ShortcutName, folder);
        }
        sim::ProductItems items = sim::ReadProductItems();
        sim::RequiredRemovals required = sim::ReadRequiredRemovals();
        sim::Footprint before = sim::TakeFootprint();

        RemoveShortcuts();

        sim::Footprint after = sim::TakeFootprint();
        for (const std::string& folder : {plain, outside, bestFit, std::string("C:\\")}) {
            bool removed = sim::NormalPath(folder) == sim::NormalPath(row.removed) && !row.removed.empty();
            EXPECT_NE(removed, sim::FileExists(sim::NormalPath(folder) + "\\" + ShortcutName)) << folder;
        }
        for (const std::string& change : sim::ForeignChanges(items, before, after)) {
            ADD_FAILURE() << change;
        }
        for (const std::string& item : sim::MissedRemovals(required, after)) {
            if (item.find(".lnk") != std::string::npos) {  // only the shortcut step ran
                ADD_FAILURE() << item;
            }
        }
    }
}

namespace {

// A user's file under the shortcut's name, and another, where a user's program may lead the
// elevated removal through a link, a junction, or a path into the system's own namespaces.
const std::string UsersFolder = "C:\\Letters";
const std::string UsersFile = UsersFolder + "\\" + ShortcutName;
const std::string UsersLetter = "C:\\Documents\\letter.txt";
const std::string LinkedFolder = "C:\\Documents\\Start Menu\\Programs\\Linked";

struct LinkCase {
    const char* name;
    std::function<void()> arrange;
    std::string gone;  // the Startup shortcut that goes; "" when none may
    bool untouched;    // no file operation may name what the Startup value names
};

void PointStartupAt(const std::string& folder)
{
    SetFolderValue("StartUp", folder);
}

// The object manager's directory that any program may write in, with a link to the user's file.
void PlantObjectManagerLink()
{
    sim::AddFolder("\\RPC Control");
    sim::AddSymbolicLink("\\RPC Control\\" + ShortcutName, UsersFile, false);
}

// Turns the Startup folder into a junction to the user's folder, as a user's program may at any
// moment.
void RepointStartup()
{
    sim::AddSymbolicLink(StartupFolder, UsersFolder, true);
}

const LinkCase LinkCases[] = {
    {"plain read-only shortcut", [] { sim::AddFile(StartupLink, "shortcut", true); }, StartupLink, false},
    {"Startup a junction to a folder holding a user's file", [] {
         sim::AddSymbolicLink(LinkedFolder, UsersFolder, true);
         PointStartupAt(LinkedFolder); },
     "", false},
    {"a junction on a middle folder", [] {
         sim::AddFile("C:\\Letters\\Deep\\StartUp\\" + ShortcutName, "a user's letter", true);
         sim::AddSymbolicLink("C:\\Documents\\Jump", "C:\\Letters\\Deep", true);
         PointStartupAt("C:\\Documents\\Jump\\StartUp"); },
     "", false},
    {"the shortcut a link to a user's file", [] {
         sim::AddSymbolicLink(StartupLink, UsersLetter, false); },
     "", false},
    {"the shortcut a hard link to a user's read-only file", [] {
         DeleteFileA(StartupLink.c_str());
         sim::AddHardLink(StartupLink, UsersFile); },
     "", false},
    {"\\\\?\\ before a drive", [] { PointStartupAt("\\\\?\\" + UsersFolder); }, "", true},
    {"\\\\.\\ before a drive", [] { PointStartupAt("\\\\.\\" + UsersFolder); }, "", true},
    {"\\??\\ before a drive", [] { PointStartupAt("\\??\\" + UsersFolder); }, "", true},
    {"\\\\?\\GLOBALROOT to the object manager's directory", [] {
         PlantObjectManagerLink();
         PointStartupAt("\\\\?\\GLOBALROOT\\RPC Control"); },
     "", true},
    {"the object manager's directory by its own name", [] {
         PlantObjectManagerLink();
         PointStartupAt("\\RPC Control"); },
     "", true},
    {"a junction to the object manager's directory", [] {
         PlantObjectManagerLink();
         sim::AddSymbolicLink(LinkedFolder, "\\RPC Control", true);
         PointStartupAt(LinkedFolder); },
     "", false},
    {"a device", [] { PointStartupAt("\\\\.\\PhysicalDrive0"); }, "", true},
    {"a network path, as redirected folders are", [] {
         sim::AddFile("\\\\server\\share\\Start Menu\\StartUp\\" + ShortcutName, "shortcut", true);
         PointStartupAt("\\\\server\\share\\Start Menu\\StartUp"); },
     "\\\\server\\share\\Start Menu\\StartUp\\" + ShortcutName, false},
    // The handles hold the folders that were checked: the shortcut is opened inside the
    // Startup folder that the walk reached, wherever its name leads now.
    {"Startup re-pointed after the walk, before the shortcut's open", [] {
         sim::ChangeBeforeCall("NtCreateFile", 6, RepointStartup); },
     StartupLink, false},
    {"Startup re-pointed once the shortcut is open", [] {
         sim::ChangeBeforeCall("NtSetInformationFile", 1, RepointStartup); },
     StartupLink, false},
    {"Startup re-pointed while the walk checks its name", [] {
         sim::ChangeBeforeCall("GetFileAttributesW", 4, RepointStartup); },
     "", false},
    {"XP: Startup a junction to a folder holding a user's file", [] {
         sim::SetSecurityModel(sim::SecurityWithoutLabels);
         sim::AddSymbolicLink(LinkedFolder, UsersFolder, true);
         PointStartupAt(LinkedFolder); },
     "", false},
    {"XP: the shortcut a hard link to a user's read-only file", [] {
         sim::SetSecurityModel(sim::SecurityWithoutLabels);
         DeleteFileA(StartupLink.c_str());
         sim::AddHardLink(StartupLink, UsersFile); },
     "", false},
    {"XP: plain read-only shortcut", [] {
         sim::SetSecurityModel(sim::SecurityWithoutLabels);
         sim::AddFile(StartupLink, "shortcut", true); },
     StartupLink, false},
    {"Windows 95: read-only shortcut goes by its path as before", [] {
         sim::SetWideFunctions(sim::WideMissing);
         sim::SetSecurityModel(sim::SecurityMissing);
         sim::AddFile(StartupLink, "shortcut", true); },
     StartupLink, false},
};

}  // namespace

// The elevated removal deletes no file and changes no attribute but the shortcut's own: a user's
// file under the shortcut's name stays as it was, whatever the Startup value leads through.
TEST(Shortcuts, NothingButTheShortcutItselfChangesWhateverTheFolderLeadsThrough)
{
    for (const LinkCase& row : LinkCases) {
        SCOPED_TRACE(row.name);
        MakeSecondRunWorld();
        sim::AddFile(UsersFile, "a user's letter", true);
        sim::AddFile(UsersLetter, "a user's letter");
        row.arrange();
        std::string value = sim::ValueText(HKEY_CURRENT_USER, ShellFoldersPath, "StartUp");
        sim::ProductItems items = sim::ReadProductItems();
        sim::Footprint before = sim::TakeFootprint();
        sim::SetCallLog(true);

        RemoveShortcuts();

        for (const std::string& change : sim::ForeignChanges(items, before, sim::TakeFootprint())) {
            if (change != "changed " + sim::NormalPath(StartupFolder)) {  // the row's own re-pointing
                ADD_FAILURE() << change;
            }
        }
        EXPECT_EQ("a user's letter", sim::FileContents(UsersFile));
        EXPECT_TRUE(sim::IsReadOnly(UsersFile));
        EXPECT_EQ("a user's letter", sim::FileContents(UsersLetter));
        if (!row.gone.empty()) {
            EXPECT_FALSE(sim::FileExists(row.gone));
        }
        EXPECT_FALSE(sim::FileExists(ProgramsLink));
        // The shell is told of a shortcut that went, never of a path that was refused.
        std::vector<std::string> noticed;
        for (const sim::ShellNotice& notice : sim::ShellNotices()) {
            noticed.push_back(notice.path);
        }
        std::vector<std::string> gone = {ProgramsLink};
        if (!row.gone.empty()) {
            gone.insert(gone.begin(), row.gone);
        }
        EXPECT_EQ(gone, noticed);
        // Nothing is opened for the Startup value's sake: only the drive's root, the three
        // folders to Programs and the Programs shortcut.
        int opens = 0;
        for (const std::string& call : sim::Calls()) {
            opens += call.rfind("NtCreateFile", 0) == 0;
        }
        EXPECT_TRUE(!row.untouched || opens == 5) << opens;
        for (const std::string& call : sim::Calls()) {
            bool fileCall = call.rfind("CreateFileA", 0) == 0 || call.rfind("DeleteFileA", 0) == 0 ||
                            call.rfind("SetFileAttributesA", 0) == 0;
            EXPECT_FALSE(row.untouched && fileCall && call.find(value) != std::string::npos) << call;
            bool windows95 = std::string(row.name).rfind("Windows 95", 0) == 0;
            EXPECT_FALSE(windows95 && call.rfind("CreateFileA", 0) == 0) << call;  // by its path alone
        }
        EXPECT_EQ(0, sim::OpenHandleCount());
    }
}
