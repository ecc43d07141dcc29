// Folders named in a double-byte ANSI code page (932, as on a Japanese Windows) whose last letter's
// second byte is that of "\": ソ 0x83 0x5C, 表 0x95 0x5C, 能 0x94 0x5C. Read a byte at a time,
// such a name seems to end in a separator, and a path built on it loses its own.
#include <gtest/gtest.h>

#include <functional>

#include "removal/removal_steps.h"
#include "sample_world.h"
#include "sim/code_pages.h"

namespace {

const std::string ShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

struct ShortcutFolderCase {
    const char* name;
    std::string startup;   // "" keeps the default folder
    std::string programs;
    sim::WideFunctions wide;
};

// Each value names a folder holding the shortcut; the shortcut goes, and nothing else changes.
TEST(DoubleByteNames, ShortcutsInFoldersEndingInSuchALetterGo)
{
    const std::string profile = "C:\\Users\\ソ";
    const ShortcutFolderCase cases[] = {
        {"Startup ends in ソ", profile + "\\スタートアップソ", "", sim::WideAsOnNt},
        {"Programs ends in 表", "", profile + "\\プログラム表", sim::WideAsOnNt},
        {"both, and a trailing backslash", profile + "\\能\\", profile + "\\表\\", sim::WideAsOnNt},
        {"both, Windows 95", profile + "\\スタートアップソ", profile + "\\プログラム表", sim::WideMissing},
    };
    for (const ShortcutFolderCase& row : cases) {
        SCOPED_TRACE(row.name);
        MakeSecondRunWorld();
        sim::SetDoubleByteAnsi(true);
        sim::SetWideFunctions(row.wide);
        std::vector<std::string> shortcuts;
        for (const auto& [value, folder] : {std::pair{"StartUp", row.startup}, std::pair{"Programs", row.programs}}) {
            if (!folder.empty()) {
                shortcuts.push_back(folder + (folder.back() == '\\' ? "" : "\\") + ShortcutName);
                sim::AddFile(shortcuts.back(), "shortcut");
                sim::SetStringValue(HKEY_CURRENT_USER, ShellFolders, value, folder);
            }
        }
        sim::ProductItems items = sim::ReadProductItems();
        sim::Footprint before = sim::TakeFootprint();

        RemoveShortcuts();

        for (const std::string& shortcut : shortcuts) {
            EXPECT_FALSE(sim::FileExists(shortcut)) << shortcut;
        }
        for (const std::string& change : sim::ForeignChanges(items, before, sim::TakeFootprint())) {
            ADD_FAILURE() << change;
        }
        EXPECT_EQ(0, sim::OpenHandleCount());
    }
}

// The script deletes the running program by its own name and stands beside it, or in the folder
// the first run made.
TEST(DoubleByteNames, ScriptNamesTheRunningProgramInAFolderEndingInSuchALetter)
{
    struct ProgramCase {
        const char* name;
        std::string temp;     // TEMP, without its trailing backslash
        std::string program;  // the running program
        bool ownFolder;       // in the folder the first run made in TEMP
    };
    const ProgramCase cases[] = {
        {"the first run's folder in a TEMP ending in 表", "C:\\Users\\ソ\\Temp表",
         "C:\\Users\\ソ\\Temp表\\QuendraUninstall1\\uninstall.exe", true},
        {"a folder ending in ソ", "C:\\TEMP", "C:\\Tools\\ソ\\uninstall.exe", false},
        {"a program named ending in 能", "C:\\TEMP", "C:\\Tools\\表\\能.exe", false},
    };
    for (const ProgramCase& row : cases) {
        SCOPED_TRACE(row.name);
        MakeSecondRunWorld();
        sim::SetDoubleByteAnsi(true);
        sim::AddFolder(row.temp);
        sim::SetTempPath(row.temp + "\\");
        sim::AddFile(row.program, ProgramBytes);
        sim::SetModulePath(row.program);

        ScheduleSelfDelete();

        std::string folder = row.program.substr(0, row.program.rfind('\\') + 1);
        std::string script = folder + "delme1.bat";
        // A double-byte Windows reads OEM and ANSI in one code page.
        EXPECT_EQ(ExpectedScript(sim::TextToAnsi(row.program), sim::TextToAnsi(script), row.ownFolder),
                  sim::FileContents(script));
        ASSERT_EQ(1u, sim::ProgramsStarted().size());
        EXPECT_EQ("", sim::RunScript(sim::StartedScript(), true));
        EXPECT_FALSE(sim::FileExists(row.program));
        EXPECT_FALSE(sim::FileExists(script));
        EXPECT_EQ(!row.ownFolder, sim::FolderExists(folder));
        EXPECT_EQ(0, sim::OpenHandleCount());
    }
}

}  // namespace
