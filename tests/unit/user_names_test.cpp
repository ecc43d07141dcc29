// Profiles named in letters beyond plain ASCII: accented letters that both code pages hold, letters
// only the ANSI code page holds, and letters it lacks; with the wide functions as on NT, missing
// as on Windows 95, or only failing; with short names on and off.
#include <gtest/gtest.h>

#include "confirm/confirm_phase.h"
#include "removal/removal_steps.h"
#include "sample_world.h"
#include "sim/code_pages.h"

namespace {

const std::string Zoe = "C:\\Users\\Zoé";        // é: in the ANSI and the OEM code page
const std::string Simon = "C:\\Users\\Šimon";     // Š: in the ANSI code page only
const std::string Lukasz = "C:\\Users\\Łukasz";   // Ł: in neither
const std::string LukaszShort = "C:\\Users\\_UKASZ~1";
const std::string SimonShort = "C:\\Users\\_IMON~1";
// A Japanese name of 130 kana: 130 wide characters, 260 bytes in a double-byte ANSI code page, so
// that a TEMP below it fits as wide text and not as ANSI.
std::string KanaName(int count)
{
    const std::string kana = "あいうえお";  // three UTF-8 bytes each
    std::string name;
    for (int i = 0; i < count; ++i) {
        name += kana.substr(3 * (i % 5), 3);
    }
    return name;
}
const std::string Aoi = "C:\\Users\\" + KanaName(130);
const std::string AoiShort = "C:\\Users\\______~1";

std::string Oem(const std::string& text)
{
    return sim::AnsiToOem(sim::TextToAnsi(text));
}

// The file that the script's first line deletes, as the command interpreter reads its name.
std::string ScriptTarget(const std::string& script)
{
    size_t start = script.find("del \"") + 5;
    std::string oemPath = script.substr(start, script.find('"', start) - start);
    return sim::TextFromAnsi(sim::OemToAnsi(oemPath));
}

void SetProfile(const std::string& profile)
{
    sim::AddFolder(profile + "\\Temp");
    sim::SetTempPath(profile + "\\Temp\\");
}

// The second run from its copy in the folder the first run made in the profile's TEMP.
void RunFromProfile(const std::string& profile)
{
    SetProfile(profile);
    sim::AddFile(profile + "\\Temp\\QuendraUninstall1\\uninstall.exe", ProgramBytes);
    sim::SetModulePath(profile + "\\Temp\\QuendraUninstall1\\uninstall.exe");
}

}  // namespace

TEST(UserNames, ScriptNamesItsPathsAsTheInterpreterReadsThem)
{
    struct ScriptCase {
        const char* name;
        std::string profile;
        sim::WideFunctions wide;
        bool shortNames;
        std::string written;  // the copy's folder as the script names it, "" for no script
    };
    const ScriptCase cases[] = {
        {"accented letters, converted", Zoe, sim::WideAsOnNt, true, Oem(Zoe + "\\Temp\\QuendraUninstall1\\")},
        {"accented letters, Windows 95", Zoe, sim::WideMissing, false,
         Oem(Zoe + "\\Temp\\QuendraUninstall1\\")},
        {"letter only in ANSI, short form", Simon, sim::WideAsOnNt, true, SimonShort + "\\Temp\\QUENDR~1\\"},
        {"letter only in ANSI, Windows 95", Simon, sim::WideMissing, true, SimonShort + "\\Temp\\QUENDR~1\\"},
        {"letter only in ANSI, no short names", Simon, sim::WideAsOnNt, false, ""},
        {"letter in neither, short form", Lukasz, sim::WideAsOnNt, true, LukaszShort + "\\Temp\\QUENDR~1\\"},
        {"letter in neither, stubs fail", Lukasz, sim::WideStubs, true, ""},
        {"letter in neither, no short names", Lukasz, sim::WideAsOnNt, false, ""},
    };
    for (const ScriptCase& row : cases) {
        SCOPED_TRACE(row.name);
        MakeSecondRunWorld();
        sim::SetWideFunctions(row.wide);
        sim::SetShortNames(row.shortNames);
        RunFromProfile(row.profile);
        std::vector<std::string> before = sim::ListEntries();

        ScheduleSelfDelete();

        const std::string script = row.profile + "\\Temp\\QuendraUninstall1\\delme1.bat";
        if (row.written.empty()) {
            EXPECT_EQ(before, sim::ListEntries());
            EXPECT_TRUE(sim::ProgramsStarted().empty());
        } else {
            std::string text = sim::FileContents(script);
            // A path named in its short form names the copy by its short name too.
            std::string program = row.written.find('~') != std::string::npos ? "UNINST~1.EXE" : "uninstall.exe";
            EXPECT_EQ(ExpectedScript(row.written + program, row.written + "delme1.bat", true,
                                     row.wide == sim::WideAsOnNt),
                      text);
            EXPECT_EQ(sim::NormalPath(row.profile + "\\Temp\\QuendraUninstall1\\uninstall.exe"),
                      sim::LongNormalPath(ScriptTarget(text)));
            ASSERT_EQ(1u, sim::ProgramsStarted().size());
            EXPECT_TRUE(sim::FileExists(sim::StartedScript()));
            EXPECT_EQ("", sim::RunScript(sim::StartedScript(), row.wide == sim::WideAsOnNt));
            EXPECT_FALSE(sim::FolderExists(row.profile + "\\Temp\\QuendraUninstall1"));
        }
        EXPECT_EQ(0, sim::OpenHandleCount());
    }
}

TEST(UserNames, PercentSignsAreDoubledAfterTheConversion)
{
    MakeSecondRunWorld();
    RunFromProfile("C:\\Users\\Zoé 100%");
    ScheduleSelfDelete();
    std::string folder = Oem("C:\\Users\\Zoé 100%%\\Temp\\QuendraUninstall1\\");
    EXPECT_EQ(ExpectedScript(folder + "uninstall.exe", folder + "delme1.bat", true),
              sim::FileContents("C:\\Users\\Zoé 100%\\Temp\\QuendraUninstall1\\delme1.bat"));
}

TEST(UserNames, HandOffReachesTheSameTemporaryFolder)
{
    struct HandOffCase {
        const char* name;
        std::string profile;
        std::string module;  // the running program's path, "" for the installed one
        sim::WideFunctions wide;
        bool shortNames;
        std::string started;  // the copy's path as started, "" for a reported failure
        bool doubleByte = false;  // an ANSI code page of two bytes a letter
    };
    const std::string desktopProgram = Lukasz + "\\Desktop\\uninstall.exe";
    // The number is drawn where Windows has random numbers (not 95), and counted else.
    const HandOffCase cases[] = {
        {"accented letters", Zoe, "", sim::WideAsOnNt, true,
         FirstHandOffFolderIn(Zoe + "\\Temp\\") + "\\uninstall.exe"},
        {"accented letters, Windows 95", Zoe, "", sim::WideMissing, true,
         FirstHandOffFolderIn(Zoe + "\\Temp\\", false) + "\\uninstall.exe"},
        {"letter in neither", Lukasz, "", sim::WideAsOnNt, true,
         FirstHandOffFolderIn(LukaszShort + "\\Temp\\") + "\\uninstall.exe"},
        {"letter in neither, no short names", Lukasz, "", sim::WideAsOnNt, false, ""},
        {"letter in neither, Windows 95 reads a best fit", Lukasz, "", sim::WideMissing, true, ""},
        {"letter in neither, stubs fail", Lukasz, "", sim::WideStubs, true, ""},
        {"kana, the ANSI form too long, short form", Aoi, "", sim::WideAsOnNt, true,
         FirstHandOffFolderIn(AoiShort + "\\Temp\\") + "\\uninstall.exe", true},
        {"kana, the ANSI form too long, no short names", Aoi, "", sim::WideAsOnNt, false, "", true},
        {"kana, the ANSI form too long, Windows 95", Aoi, "", sim::WideMissing, true, "", true},
        {"program started from such a profile", "C:\\TEMP", desktopProgram, sim::WideAsOnNt,
         true, TempHandOffCopy},
        {"program started from such a profile, Windows 95", "C:\\TEMP", desktopProgram,
         sim::WideMissing, true, ""},
    };
    for (const HandOffCase& row : cases) {
        SCOPED_TRACE(row.name);
        MakeFirstRunWorld();
        sim::SetElevated(false);  // about TEMP: an unelevated run makes its folder there
        sim::SetWideFunctions(row.wide);
        sim::SetShortNames(row.shortNames);
        sim::SetDoubleByteAnsi(row.doubleByte);
        sim::AddFolder(row.profile);
        sim::SetTempPath(row.profile + (row.profile == "C:\\TEMP" ? "\\" : "\\Temp\\"));
        sim::AddFolder(row.profile + "\\Temp");
        if (!row.module.empty()) {
            sim::AddFile(row.module, ProgramBytes);
            sim::SetModulePath(row.module);
        }
        std::vector<std::string> before = sim::ListEntries();

        EXPECT_EQ(row.started.empty() ? 0 : 1, RelaunchFromTemp());

        if (row.started.empty()) {
            ASSERT_EQ(1u, sim::BoxesShown().size());
            EXPECT_EQ("Can not copy uninstall.exe to TEMP.", sim::BoxesShown()[0].text);
            EXPECT_EQ(before, sim::ListEntries());
            continue;
        }
        EXPECT_TRUE(sim::BoxesShown().empty());
        ASSERT_EQ(1u, sim::ProgramsStarted().size());
        const sim::ProgramStarted& started = sim::ProgramsStarted()[0];
        EXPECT_EQ(row.started, started.file);
        EXPECT_EQ(ProgramBytes, sim::FileContents(started.file));
        // The copy's working folder is TEMP, which holds the folder that holds it.
        const std::string folder = started.file.substr(0, started.file.rfind('\\'));
        EXPECT_EQ(sim::LongNormalPath(started.directory), sim::LongNormalPath(folder.substr(0, folder.rfind('\\'))));
        EXPECT_TRUE(sim::FolderExists(started.directory));
    }
}

TEST(UserNames, ShortcutsUnderAProfileOutsideTheAnsiCodePage)
{
    struct ShortcutCase {
        const char* name;
        sim::WideFunctions wide;
        bool shortNames;
        bool removed;
    };
    const ShortcutCase cases[] = {
        {"wide functions, short names", sim::WideAsOnNt, true, true},
        {"no short names: skipped, not guessed", sim::WideAsOnNt, false, false},
        {"Windows 95 reads a best fit, as before", sim::WideMissing, true, false},
        {"stubs fail, as before", sim::WideStubs, true, false},
    };
    const std::string startup = Lukasz + "\\Start Menu\\Programs\\StartUp";
    const std::string programs = Lukasz + "\\Start Menu\\Programs";
    for (const ShortcutCase& row : cases) {
        SCOPED_TRACE(row.name);
        MakeSecondRunWorld();
        sim::SetWideFunctions(row.wide);
        sim::SetShortNames(row.shortNames);
        sim::SetStringValue(HKEY_CURRENT_USER, ShellFoldersPath, "StartUp", startup);
        sim::SetStringValue(HKEY_CURRENT_USER, ShellFoldersPath, "Programs", programs);
        sim::AddFile(startup + "\\" + ShortcutName);
        sim::AddFile(programs + "\\" + ShortcutName);
        // The best fit names another user's folders, which must stay as they are where Windows
        // can tell the two apart.
        const std::string his = "C:\\Users\\Lukasz\\Start Menu\\Programs\\StartUp\\" + ShortcutName;
        sim::AddFile(his, "his");

        RemoveShortcuts();

        EXPECT_NE(row.removed, sim::FileExists(startup + "\\" + ShortcutName));
        EXPECT_NE(row.removed, sim::FileExists(programs + "\\" + ShortcutName));
        if (row.wide == sim::WideAsOnNt) {
            EXPECT_EQ("his", sim::FileContents(his));
        }
        // The shell is told of each shortcut that went, by the path the program named it by.
        std::vector<std::string> gone, noticed;
        for (const std::string& path : {startup + "\\" + ShortcutName, programs + "\\" + ShortcutName, his}) {
            if (!sim::FileExists(path)) {
                gone.push_back(sim::NormalPath(path));
            }
        }
        for (const sim::ShellNotice& notice : sim::ShellNotices()) {
            noticed.push_back(sim::LongNormalPath(notice.path));
        }
        EXPECT_EQ(gone, noticed);
        if (row.removed) {
            ASSERT_FALSE(sim::ShellNotices().empty());
            EXPECT_EQ(LukaszShort + "\\STARTM~1\\Programs\\StartUp\\" + ShortcutName,
                      sim::ShellNotices()[0].path);
        }
        EXPECT_EQ(0, sim::OpenHandleCount());
    }
}

// Both runs over a whole installation whose user's profile is named outside the ANSI code page:
// everything of the product goes, and the script deletes the copy that the first run made.
TEST(UserNames, WholeUninstallUnderAProfileOutsideTheAnsiCodePage)
{
    for (sim::WideFunctions wide : {sim::WideAsOnNt, sim::WideMissing}) {
        SCOPED_TRACE(wide == sim::WideAsOnNt ? "as on NT" : "as on Windows 95");
        MakeFirstRunWorld();
        sim::SetSecurityModel(sim::SecurityWithoutLabels);  // about TEMP: an administrator on XP makes its folder there
        sim::SetWideFunctions(wide);
        InstallFiles(InstallFolder);
        InstallKeysAndShortcuts();
        const std::string startup = Lukasz + "\\Start Menu\\Programs\\StartUp";
        const std::string programs = Lukasz + "\\Start Menu\\Programs";
        sim::SetStringValue(HKEY_CURRENT_USER, ShellFoldersPath, "StartUp", startup);
        sim::SetStringValue(HKEY_CURRENT_USER, ShellFoldersPath, "Programs", programs);
        sim::AddFile(startup + "\\" + ShortcutName);
        sim::AddFile(programs + "\\" + ShortcutName);
        SetProfile(Lukasz);
        sim::ProductItems items = sim::ReadProductItems();
        sim::RequiredRemovals required = sim::ReadRequiredRemovals();
        sim::Footprint before = sim::TakeFootprint();

        sim::SetCommandLine("uninstall.exe");
        WinMain(nullptr, nullptr, nullptr, 0);
        if (wide == sim::WideMissing) {
            // The best fit names no folder: as before, the copy fails and nothing is removed.
            ASSERT_EQ(2u, sim::BoxesShown().size());
            EXPECT_EQ("Can not copy uninstall.exe to TEMP.", sim::BoxesShown()[1].text);
            EXPECT_TRUE(sim::ProgramsStarted().empty());
            continue;
        }
        ASSERT_TRUE(RunStartedCopy());
        ASSERT_EQ(2u, sim::ProgramsStarted().size());
        std::string script = sim::FileContents(sim::StartedScript());
        const std::string ownFolder = FirstHandOffFolderIn(Lukasz + "\\Temp\\");
        EXPECT_EQ(sim::NormalPath(ownFolder + "\\uninstall.exe"), sim::LongNormalPath(ScriptTarget(script)));
        EXPECT_TRUE(sim::FileExists(ScriptTarget(script)));
        EXPECT_EQ("", sim::RunScript(sim::StartedScript(), true));

        sim::Footprint after = sim::TakeFootprint();
        for (const std::string& change : sim::ForeignChanges(items, before, after)) {
            ADD_FAILURE() << change;
        }
        for (const std::string& item : sim::MissedRemovals(required, after)) {
            ADD_FAILURE() << item;
        }
        EXPECT_EQ(1u, sim::BoxesShown().size());  // the question only
        EXPECT_FALSE(sim::FolderExists(InstallFolder));
        EXPECT_FALSE(sim::FileExists(startup + "\\" + ShortcutName));
        EXPECT_FALSE(sim::FileExists(programs + "\\" + ShortcutName));
        EXPECT_EQ(before.entries.count(sim::NormalPath(ownFolder)), after.entries.count(sim::NormalPath(ownFolder)));
    }
}

// The temporary folder is read for the working folder on Windows 95. Where that read fails (the
// wide read and the ANSI one after it, or the ANSI one alone on Windows 95), the script is still
// started, from no working folder at all; on Windows NT it runs from the folder above its own,
// and TEMP is not read for it. The first run reads TEMP once: its copy's working folder is the
// one that holds the copy's own, so a second read that would fail changes nothing.
TEST(UserNames, TemporaryFolderReadThatFailsTheSecondTime)
{
    struct SecondReadCase {
        const char* name;
        bool handOff;  // the first run's copy, else the second run's script
        sim::WideFunctions wide;
    };
    const SecondReadCase cases[] = {
        {"hand-off, as on NT", true, sim::WideAsOnNt},
        {"hand-off, as on Windows 95", true, sim::WideMissing},
        {"script, as on NT", false, sim::WideAsOnNt},
        {"script, as on Windows 95", false, sim::WideMissing},
    };
    for (const SecondReadCase& row : cases) {
        SCOPED_TRACE(row.name);
        if (row.handOff) {
            MakeFirstRunWorld();
            sim::SetElevated(false);  // about TEMP: an unelevated run makes its folder there
        } else {
            MakeSecondRunWorld();
        }
        sim::SetWideFunctions(row.wide);
        // The first run reads it for the folder, then for the working folder; the second run
        // finds its folder from its own path and reads TEMP only for the working folder.
        int read = row.handOff ? 2 : 1;  // the first run's second read no longer comes
        if (row.wide == sim::WideAsOnNt) {
            sim::FailCall("GetTempPathW", read);
            sim::FailCall("GetTempPathA", 1);  // the fallback after it
        } else {
            sim::FailCall("GetTempPathA", read);
        }

        if (row.handOff) {
            EXPECT_EQ(1, RelaunchFromTemp());
        } else {
            ScheduleSelfDelete();
        }

        EXPECT_TRUE(sim::BoxesShown().empty());
        ASSERT_EQ(1u, sim::ProgramsStarted().size());
        const sim::ProgramStarted& started = sim::ProgramsStarted()[0];
        bool scriptOnNt = !row.handOff && row.wide == sim::WideAsOnNt;
        // Windows 95 has no random numbers: the folder's number is counted there.
        const std::string copy = row.wide == sim::WideAsOnNt ? TempHandOffCopy : CountedTempHandOffCopy;
        EXPECT_EQ(row.handOff ? copy : HandOffScript, row.handOff ? started.file : sim::StartedScript());
        EXPECT_EQ(row.handOff ? TempFolder : scriptOnNt ? SystemTempFolder : "", started.directory);
        if (row.handOff) {
            EXPECT_EQ(ProgramBytes, sim::FileContents(copy));
        } else {
            EXPECT_EQ(ExpectedScript(TempCopy, HandOffScript, true, row.wide == sim::WideAsOnNt),
                      sim::FileContents(HandOffScript));
        }
    }
}
