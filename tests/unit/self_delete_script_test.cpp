#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "removal/removal_steps.h"
#include "sample_world.h"

namespace {

// The tries that the script's arguments give its loop: the "x" after its name.
size_t CountTries(const std::string& parameters)
{
    size_t tries = 0;
    for (size_t at = parameters.size(); at >= 2 && parameters.compare(at - 2, 2, " x") == 0; at -= 2) {
        ++tries;
    }
    return tries;
}

// The second run from the copy at module, its folder there; TEMP as reported.
void StartFrom(const std::string& module, const std::string& reportedTemp)
{
    MakeSecondRunWorld();
    sim::AddFile(module, ProgramBytes);
    sim::SetModulePath(module);
    sim::SetTempPath(reportedTemp);
}

}  // namespace

TEST(SelfDeleteScript, BesideTheCopyFirstFreeNumberExactBytesStartedHidden)
{
    struct ScriptCase {
        const char* name;
        std::string module;
        std::string reportedTemp;
        int existing;  // delme1.bat .. delmeN.bat already beside the copy
        std::string script;
        bool ownFolder;
    };
    for (bool nt : {true, false}) {
        // The first run's folder: in the system's Temp under a drawn number on NT, in TEMP under a
        // counted one on Windows 95, which has no random numbers to draw.
        const std::string own = nt ? HandOffFolder : CountedTempHandOffFolder;
        const ScriptCase cases[] = {
            {"the first run's folder", own + "\\uninstall.exe", "C:\\TEMP\\", 0, own + "\\delme1.bat", true},
            {"two earlier scripts", own + "\\uninstall.exe", "C:\\TEMP\\", 2, own + "\\delme3.bat", true},
            {"199 earlier scripts", own + "\\uninstall.exe", "C:\\TEMP\\", 199, own + "\\delme200.bat", true},
            {"folder number 200", "C:\\TEMP\\QuendraUninstall200\\uninstall.exe", "C:\\TEMP", 0,
             "C:\\TEMP\\QuendraUninstall200\\delme1.bat", true},
            {"folder number 9", "C:\\TEMP\\QuendraUninstall9\\uninstall.exe", "C:\\TEMP\\", 0,
             "C:\\TEMP\\QuendraUninstall9\\delme1.bat", true},
            {"folder number 19", "C:\\TEMP\\QuendraUninstall19\\uninstall.exe", "C:\\TEMP\\", 0,
             "C:\\TEMP\\QuendraUninstall19\\delme1.bat", true},
            {"folder number 90", "C:\\TEMP\\QuendraUninstall90\\uninstall.exe", "C:\\TEMP\\", 0,
             "C:\\TEMP\\QuendraUninstall90\\delme1.bat", true},
            {"folder number 199", "C:\\TEMP\\QuendraUninstall199\\uninstall.exe", "C:\\TEMP\\", 0,
             "C:\\TEMP\\QuendraUninstall199\\delme1.bat", true},
            {"the largest number drawn", "C:\\TEMP\\QuendraUninstall4294967295\\uninstall.exe", "C:\\TEMP\\", 0,
             "C:\\TEMP\\QuendraUninstall4294967295\\delme1.bat", true},
            {"number 0 drawn", "C:\\TEMP\\QuendraUninstall0\\uninstall.exe", "C:\\TEMP\\", 0,
             "C:\\TEMP\\QuendraUninstall0\\delme1.bat", true},
            {"started by hand from TEMP", "C:\\TEMP\\uninstall.exe", "C:\\TEMP\\", 0,
             "C:\\TEMP\\delme1.bat", false},
            {"a folder named almost like the first run's", "C:\\TEMP\\QuendraUninstall\\uninstall.exe",
             "C:\\TEMP\\", 0, "C:\\TEMP\\QuendraUninstall\\delme1.bat", false},
            {"a number with a letter after it", "C:\\TEMP\\QuendraUninstall1x\\uninstall.exe",
             "C:\\TEMP\\", 0, "C:\\TEMP\\QuendraUninstall1x\\delme1.bat", false},
            {"the root of a drive", "C:\\uninstall.exe", "C:\\TEMP\\", 0, "C:\\delme1.bat", false},
        };
        for (const ScriptCase& row : cases) {
            SCOPED_TRACE(std::string(row.name) + (nt ? ", Windows NT" : ", Windows 95"));
            StartFrom(row.module, row.reportedTemp);
            sim::SetWideFunctions(nt ? sim::WideAsOnNt : sim::WideMissing);
            std::string folder = row.script.substr(0, row.script.rfind('\\') + 1);
            for (int n = 1; n <= row.existing; ++n) {
                sim::AddFile(folder + "delme" + std::to_string(n) + ".bat", "earlier");
            }

            ScheduleSelfDelete();

            std::string text = sim::FileContents(row.script);
            EXPECT_EQ(ExpectedScript(row.module, row.script, row.ownFolder, nt), text);
            EXPECT_EQ(0, text.compare(0, 11, "\r\n@echo off"));
            EXPECT_EQ(std::string::npos, text.find('\0'));
            for (int n = 1; n <= row.existing; ++n) {
                EXPECT_EQ("earlier", sim::FileContents(folder + "delme" + std::to_string(n) + ".bat"));
            }
            ASSERT_EQ(1u, sim::ProgramsStarted().size());
            const sim::ProgramStarted& started = sim::ProgramsStarted()[0];
            EXPECT_EQ(row.script, sim::StartedScript());
            EXPECT_EQ("", started.verb);
            EXPECT_EQ(!nt, started.throughShell);
            if (nt) {
                // The system's interpreter by its full path, without the user's AutoRun or delayed
                // expansion, given the script by a name relative to the folder it runs in: the one
                // above the first run's folder, else the script's own.
                std::string above = folder.substr(0, folder.rfind('\\', folder.size() - 2) + 1);
                std::string runsIn = row.ownFolder ? above : folder;
                // Then as many tries as fill a path's room: about two minutes of one-second pauses.
                std::string named = "/d /v:off /c .\\" + row.script.substr(runsIn.size());
                size_t tries = CountTries(started.parameters);
                EXPECT_EQ("C:\\WINDOWS\\SYSTEM32\\cmd.exe", started.file);
                EXPECT_EQ(named, started.parameters.substr(0, started.parameters.size() - 2 * tries));
                EXPECT_GE(started.parameters.size(), 258u);
                EXPECT_LE(started.parameters.size(), 259u);
                EXPECT_EQ(runsIn, started.directory);
                EXPECT_EQ(0u, started.flags);
            } else {
                // command.com takes 127 characters after its name, "/c" and the quoted script among
                // them: as many tries as fit, about two minutes of three-second pauses.
                size_t tries = CountTries(started.parameters);
                size_t tail = 3 + row.script.size() + 2 + started.parameters.size();
                EXPECT_EQ(row.script, started.file);
                EXPECT_EQ(2 * tries, started.parameters.size());
                EXPECT_LE(tail, 126u);
                EXPECT_GE(tail, 123u);
                EXPECT_GE(tries, 35u);
                EXPECT_EQ(row.reportedTemp, started.directory) << "outside the folder DELTREE removes";
            }
            EXPECT_EQ(SW_HIDE, started.showCommand);
            EXPECT_EQ(0, sim::OpenHandleCount());
        }
    }
}

// Run by either interpreter once the second run has ended, the script leaves TEMP as it was
// before the first run made its folder; started by hand elsewhere, it takes the copy and itself.
TEST(SelfDeleteScript, LeavesTempAsItWasUnderEitherInterpreter)
{
    struct InterpreterCase {
        const char* name;
        std::string module;
        bool nt;
        std::vector<std::string> gone;
    };
    const InterpreterCase cases[] = {
        {"cmd.exe", TempCopy, true, {TempCopy, HandOffScript, HandOffFolder}},
        {"command.com", TempCopy, false, {TempCopy, HandOffScript, HandOffFolder}},
        {"cmd.exe, by hand from TEMP", "C:\\TEMP\\uninstall.exe", true,
         {"C:\\TEMP\\uninstall.exe", "C:\\TEMP\\delme1.bat"}},
        {"command.com, by hand from TEMP", "C:\\TEMP\\uninstall.exe", false,
         {"C:\\TEMP\\uninstall.exe", "C:\\TEMP\\delme1.bat"}},
    };
    for (const InterpreterCase& row : cases) {
        SCOPED_TRACE(row.name);
        StartFrom(row.module, "C:\\TEMP\\");
        sim::SetWideFunctions(row.nt ? sim::WideAsOnNt : sim::WideMissing);
        sim::AddFile("C:\\TEMP\\draft.txt", "draft");
        std::vector<std::string> before = Snapshot();

        ScheduleSelfDelete();
        ASSERT_EQ(1u, sim::ProgramsStarted().size());
        EXPECT_EQ("", sim::RunScript(sim::StartedScript(), row.nt));

        std::vector<std::string> after = Snapshot();
        for (const std::string& path : row.gone) {
            EXPECT_FALSE(sim::FileExists(path) || sim::FolderExists(path)) << path;
        }
        EXPECT_TRUE(sim::FolderExists("C:\\TEMP"));
        EXPECT_EQ("draft", sim::FileContents("C:\\TEMP\\draft.txt"));
        for (const std::string& entry : after) {
            EXPECT_NE(before.end(), std::find(before.begin(), before.end(), entry)) << "new: " << entry;
        }
    }
}

// A script that cannot be deleted (another program holds it) leaves the folder; cmd.exe then
// runs nothing else, DELTREE least of all, which it would look for in TEMP first.
TEST(SelfDeleteScript, AScriptThatStaysRunsNothingElse)
{
    StartFrom(TempCopy, "C:\\TEMP\\");
    sim::AddFile("C:\\TEMP\\deltree.bat", "planted");
    ScheduleSelfDelete();
    sim::LockFile(HandOffScript, -1);
    EXPECT_EQ("", sim::RunScript(HandOffScript, true));
    EXPECT_FALSE(sim::FileExists(TempCopy));
    EXPECT_TRUE(sim::FileExists(HandOffScript));
    EXPECT_TRUE(sim::FolderExists(HandOffFolder));
    EXPECT_EQ("planted", sim::FileContents("C:\\TEMP\\deltree.bat"));
}

// cmd.exe reads the script again by its path for each line. Once its last line has freed the
// folder's name, a program of the user's may make the folder and a script of its own there
// again: the interpreter has ended by then and reads nothing more.
TEST(SelfDeleteScript, NothingIsReadAfterTheLastLine)
{
    StartFrom(TempCopy, "C:\\TEMP\\");
    sim::AddFile("C:\\TEMP\\evil.bat", "planted");
    ScheduleSelfDelete();
    // The reads: the empty first line, "@echo off", the label, the test of the tries left,
    // shift, del, the pause, the goto, the last line; the tenth would read a line after the last.
    sim::ChangeBeforeCall("ReadScriptLine", 10, [] {
        std::string lines;
        for (int n = 0; n < 9; ++n) {
            lines += "\r\n";
        }
        sim::AddFile(HandOffScript, lines + "C:\\TEMP\\evil.bat\r\n");
    });
    EXPECT_EQ("", sim::RunScript(sim::StartedScript(), true));
    EXPECT_TRUE(sim::UserProgramsRun().empty()) << sim::UserProgramsRun()[0];
    EXPECT_FALSE(sim::FolderExists(HandOffFolder));
}

TEST(SelfDeleteScript, PercentSignsAreDoubledForTheCommandInterpreter)
{
    StartFrom("C:\\50%off\\%TEMP%\\QuendraUninstall1\\uninstall.exe", "C:\\50%off\\%TEMP%\\");
    ScheduleSelfDelete();
    EXPECT_EQ(ExpectedScript("C:\\50%%off\\%%TEMP%%\\QuendraUninstall1\\uninstall.exe",
                             "C:\\50%%off\\%%TEMP%%\\QuendraUninstall1\\delme1.bat", true),
              sim::FileContents("C:\\50%off\\%TEMP%\\QuendraUninstall1\\delme1.bat"));
    EXPECT_EQ("", sim::RunScript("C:\\50%off\\%TEMP%\\QuendraUninstall1\\delme1.bat", true));
    EXPECT_FALSE(sim::FolderExists("C:\\50%off\\%TEMP%\\QuendraUninstall1"));
}

TEST(SelfDeleteScript, NoScriptWhenNoneCanBeWrittenWhole)
{
    struct NoScriptCase {
        const char* name;
        std::string module;
        int existing;
        bool failCreate;
        std::string failingCall = "";  // its first call fails
    };
    // A copy named u.exe: its path fits where the script's beside it does not.
    const std::string atLimit = "C:\\" + std::string(245, 't') + "\\";  // 249 + "delme1.bat" = 259
    const NoScriptCase cases[] = {
        {"all 200 numbers taken", TempCopy, 200, false},
        {"files cannot be created", TempCopy, 0, true},
        {"script path one past the limit", "C:\\" + std::string(246, 't') + "\\u.exe", 0, false},
        {"own path cut off", "C:\\" + std::string(300, 't') + "\\uninstall.exe", 0, false},
        {"text past its buffer", "C:\\" + std::string(227, '%') + "\\QuendraUninstall1\\u.exe", 0, false},
        // A script cut inside its last line would run that line on part of a path.
        {"the disk full while it is written", TempCopy, 0, false, "WriteFile"},
        {"a short write", TempCopy, 0, false, "WriteFile short"},
    };
    for (const NoScriptCase& row : cases) {
        SCOPED_TRACE(row.name);
        StartFrom(row.module.size() < 260 ? row.module : TempCopy, "C:\\TEMP\\");
        sim::SetModulePath(row.module);
        std::string folder = row.module.substr(0, row.module.rfind('\\') + 1);
        for (int n = 1; n <= row.existing; ++n) {
            sim::AddFile(folder + "delme" + std::to_string(n) + ".bat", "earlier");
        }
        sim::FailCreateFile(row.failCreate);
        if (!row.failingCall.empty()) {
            sim::FailCall(row.failingCall, 1);
        }
        std::vector<std::string> before = sim::ListEntries();

        ScheduleSelfDelete();

        EXPECT_EQ(before, sim::ListEntries());
        EXPECT_TRUE(sim::ProgramsStarted().empty());
        EXPECT_EQ(0, sim::OpenHandleCount());
    }
    // One character shorter and the script fits.
    StartFrom(atLimit + "u.exe", "C:\\TEMP\\");
    ScheduleSelfDelete();
    EXPECT_TRUE(sim::FileExists(atLimit + "delme1.bat"));
}

// A copy that cannot be deleted (another program holds it open, or makes it read-only or hidden
// again once the script runs) is tried once for each of the script's arguments, with a pause
// after each try that takes no processor time, for about two minutes; then the script leaves
// the copy, its folder and itself as they are, and runs nothing else. A copy held for a few
// seconds, or whose attributes were set before the script was written, goes with the rest.
TEST(SelfDeleteScript, TheLoopEndsWithinItsBoundPausingBetweenTries)
{
    // Each given the copy's path.
    struct BoundCase {
        const char* name;
        std::function<void(const std::string&)> beforeScript;
        std::function<void(const std::string&)> afterStart;
        bool copyGoes;
    };
    const std::function<void(const std::string&)> nothing = [](const std::string&) {};
    const BoundCase cases[] = {
        {"held open for good", nothing, [](const std::string& copy) { sim::LockFile(copy, -1); }, false},
        {"made read-only again", nothing,
         [](const std::string& copy) { sim::AddFile(copy, ProgramBytes, true); }, false},
        {"made hidden again", nothing,
         [](const std::string& copy) { SetFileAttributesA(copy.c_str(), FILE_ATTRIBUTE_HIDDEN); }, false},
        {"held open for five seconds", nothing, [](const std::string& copy) { sim::LockFile(copy, 5000); }, true},
        {"read-only, hidden and system before the script", [](const std::string& copy) {
             SetFileAttributesA(copy.c_str(),
                                FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM); },
         nothing, true},
    };
    for (bool nt : {true, false})
    for (const BoundCase& row : cases) {
        SCOPED_TRACE(std::string(row.name) + (nt ? ", cmd.exe" : ", command.com"));
        // The first run's folder: a drawn number on NT, a counted one on Windows 95.
        const std::string folder = nt ? HandOffFolder : CountedTempHandOffFolder;
        const std::string copy = folder + "\\uninstall.exe";
        StartFrom(copy, "C:\\TEMP\\");
        sim::SetWideFunctions(nt ? sim::WideAsOnNt : sim::WideMissing);
        sim::AddFile("C:\\TEMP\\deltree.bat", "planted");
        row.beforeScript(copy);
        ScheduleSelfDelete();
        ASSERT_EQ(1u, sim::ProgramsStarted().size());
        size_t tries = CountTries(sim::ProgramsStarted()[0].parameters);
        row.afterStart(copy);
        std::vector<std::string> before = Snapshot();

        EXPECT_EQ("", sim::RunScript(sim::StartedScript(), nt));

        const std::vector<unsigned>& pauses = sim::Pauses();
        const unsigned pause = nt ? 1000 : 3000;
        EXPECT_TRUE(sim::UserProgramsRun().empty());
        for (unsigned each : pauses) {
            EXPECT_EQ(pause, each);
        }
        if (row.copyGoes) {
            EXPECT_LE(pauses.size(), 5u);
            for (const std::string& gone : {copy, folder + "\\delme1.bat", folder}) {
                EXPECT_FALSE(sim::FileExists(gone) || sim::FolderExists(gone)) << gone;
            }
            continue;
        }
        EXPECT_EQ(tries, pauses.size()) << "a pause after every try";
        EXPECT_GE(tries * pause, 100000u);
        EXPECT_LE(tries * pause, 180000u);
        EXPECT_EQ(before, Snapshot()) << "the copy, its folder and the script stay, nothing else runs";
    }
}

// Where the script is not gone the moment it is deleted (Wine's interpreter holds it until it
// ends; a scanner may hold it a moment), its folder stays until the last hold lets go: the
// second interpreter goes on trying a second apart, and takes the folder once the script has
// gone, for as long as half a minute; then it ends, and runs nothing else.
TEST(SelfDeleteScript, TheFolderGoesOnceTheScriptIsLetGoWithinHalfAMinute)
{
    struct HoldCase {
        const char* name;
        long long heldMs;  // -1: for good
        bool folderGoes;
    };
    const HoldCase cases[] = {
        {"let go during the first pause", 0, true},
        {"held for three seconds", 3000, true},
        {"held for 25 seconds", 25000, true},
        {"held for good", -1, false},
    };
    for (const HoldCase& row : cases) {
        SCOPED_TRACE(row.name);
        StartFrom(TempCopy, "C:\\TEMP\\");
        sim::SetWideFunctions(sim::WideAsOnNt);
        sim::AddFile("C:\\TEMP\\deltree.bat", "planted");
        ScheduleSelfDelete();
        ASSERT_EQ(1u, sim::ProgramsStarted().size());
        sim::HoldOpenAsUser(HandOffScript);
        if (row.heldMs >= 0) {
            sim::ReleaseUserHandlesAt(sim::ClockMs() + row.heldMs);
        }
        long long start = sim::ClockMs();

        EXPECT_EQ("", sim::RunScript(sim::StartedScript(), true));

        EXPECT_TRUE(sim::UserProgramsRun().empty());
        EXPECT_FALSE(sim::FileExists(TempCopy));
        EXPECT_EQ(!row.folderGoes, sim::FolderExists(HandOffFolder));
        // A pause after each try that leaves the folder, none after the one that takes it: held
        // for good, thirty.
        EXPECT_EQ(row.folderGoes ? std::max(1000LL, row.heldMs) : 30000LL, sim::ClockMs() - start);
        sim::ReleaseUserHandles();
    }
}

// A removal run started by hand from an install that was read-only gives its own file the
// attribute back where it cannot delete it (it runs); del passes over a read-only file, so
// the script would only have waited. The program clears the attribute before it starts the
// script, which takes the file once the run has ended, and then itself. (On Vista and later an
// elevated run removes nothing from a folder that is not its own: here XP, and Windows 98.)
TEST(SelfDeleteScript, ARunStartedByHandFromAReadOnlyInstallTakesItsOwnFile)
{
    for (bool nt : {true, false}) {
        SCOPED_TRACE(nt ? "cmd.exe" : "command.com");
        MakeSecondRunWorld();
        sim::SetWideFunctions(nt ? sim::WideAsOnNt : sim::WideMissing);
        sim::SetSecurityModel(nt ? sim::SecurityWithoutLabels : sim::SecurityMissing);
        sim::AddFile(InstalledUninstaller, ProgramBytes, true);
        sim::SetModulePath(InstalledUninstaller);
        sim::SetCommandLine("\"" + InstalledUninstaller + "\" /internally");
        sim::SetCurrentFolder(TempFolder);

        WinMain(nullptr, nullptr, nullptr, 0);
        size_t pausesOfTheRun = sim::Pauses().size();
        EXPECT_EQ(InstallFolder + "\\delme1.bat", sim::StartedScript());
        EXPECT_FALSE(sim::IsReadOnly(InstalledUninstaller));
        EXPECT_EQ("", sim::RunScript(sim::StartedScript(), nt));

        EXPECT_FALSE(sim::FileExists(InstalledUninstaller));
        EXPECT_FALSE(sim::FileExists(InstallFolder + "\\delme1.bat"));
        EXPECT_EQ(pausesOfTheRun, sim::Pauses().size()) << "taken at the first try";
    }
}
