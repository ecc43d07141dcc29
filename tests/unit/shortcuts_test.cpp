#include <gtest/gtest.h>

#include <functional>

#include "removal/removal_steps.h"
#include "sample_world.h"
#include "sim/code_pages.h"

namespace {

struct ShortcutCase {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> noticed;  // deletion notices, in order
};

void SetFolderValue(const char* name, const std::string& folder)
{
    sim::SetStringValue(HKEY_CURRENT_USER, ShellFoldersPath, name, folder);
}

const std::string StartupLink = StartupFolder + "\\" + ShortcutName;
const std::string ProgramsLink = ProgramsFolder + "\\" + ShortcutName;
const std::string LongFolder = "C:\\" + std::string(232, 'f');  // 235 + "\" + 23 = 259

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
     {StartupLink, ProgramsLink}},
    {"no shell-folders key", [] { sim::RemoveKey(HKEY_CURRENT_USER, ShellFoldersPath); }, {}},
    {"empty value", [] { SetFolderValue("StartUp", ""); }, {"\\" + ShortcutName, ProgramsLink}},
    // No bytes at all: the read writes nothing, and the path must start empty all the same.
    {"empty value of no bytes", [] {
         sim::SetRawValue(HKEY_CURRENT_USER, ShellFoldersPath, "StartUp", REG_SZ, "");
         sim::SetRawValue(HKEY_CURRENT_USER, ShellFoldersPath, "Programs", REG_SZ, ""); },
     {"\\" + ShortcutName, "\\" + ShortcutName}},
    {"empty value of no bytes, Windows 95", [] {
         sim::SetWideFunctions(sim::WideMissing);
         sim::SetRawValue(HKEY_CURRENT_USER, ShellFoldersPath, "StartUp", REG_SZ, ""); },
     {"\\" + ShortcutName, ProgramsLink}},
    {"260 bytes, the first a terminator", [] {
         sim::SetRawValue(HKEY_CURRENT_USER, ShellFoldersPath, "StartUp", REG_SZ, '\0' + std::string(259, 'f')); },
     {"\\" + ShortcutName, ProgramsLink}},
    {"path exactly fits", [] { SetFolderValue("StartUp", LongFolder); },
     {LongFolder + "\\" + ShortcutName, ProgramsLink}},
    {"path one past the limit", [] { SetFolderValue("StartUp", LongFolder + "f"); }, {ProgramsLink}},
    {"value fills its buffer without a terminator", [] {
         sim::SetRawValue(HKEY_CURRENT_USER, ShellFoldersPath, "StartUp", REG_SZ, std::string(260, 'f')); },
     {ProgramsLink}},
    {"value longer than its buffer", [] { SetFolderValue("StartUp", std::string(400, 'f')); },
     {ProgramsLink}},
};

}  // namespace

TEST(Shortcuts, StartupThenProgramsNoticedWhetherOrNotTheFileWasThere)
{
    for (const ShortcutCase& row : ShortcutCases) {
        SCOPED_TRACE(row.name);
        MakeSecondRunWorld();
        sim::AddFile(ProgramsFolder + "\\QUENDRA\\" + ShortcutName);  // a start-menu sub-folder
        sim::AddFile("C:\\All Users\\Start Menu\\Programs\\" + ShortcutName);
        sim::AddFile(LongFolder + "\\" + ShortcutName.substr(0, 22));  // the cut-off name
        row.arrange();

        RemoveShortcuts();

        ASSERT_EQ(row.noticed.size(), sim::ShellNotices().size());
        for (size_t i = 0; i < row.noticed.size(); ++i) {
            EXPECT_EQ(row.noticed[i], sim::ShellNotices()[i].path);
            EXPECT_EQ(SHCNE_DELETE, sim::ShellNotices()[i].eventId);
            EXPECT_EQ((unsigned)SHCNF_PATH, sim::ShellNotices()[i].flags);
            EXPECT_FALSE(sim::FileExists(row.noticed[i]));
        }
        bool startupHandled = !row.noticed.empty() && row.noticed[0] == StartupLink;
        EXPECT_EQ(!startupHandled, sim::FileExists(StartupLink));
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
