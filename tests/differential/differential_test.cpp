// The same world, run once through the host build of the program and once through the shipped
// 32-bit uninstall.exe on the CPU emulator: both must make the same calls, in the same order,
// with the same arguments, and leave the same world behind.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "differential/outcome.h"
#include "emulator/pe_runner.h"
#include "hostile_worlds.h"
#include "sample_world.h"

namespace {

// Both builds call arrange once each, so it runs twice for one world. It must set up everything
// itself and give the same world both times, as nothing else puts the world back between the two
// builds. The name goes into the trace and is what tells a failing world from the others.
struct NamedWorld {
    std::string name;
    std::function<void()> arrange;
};

// Every world in CommonWorlds starts from this one, directly or through another arranger, and then
// changes a few facts. It has to come first in an arranger, because the later steps overwrite or
// remove what it installs.
void Installed()
{
    MakeFirstRunWorld();
    InstallFiles(InstallFolder);
    InstallKeysAndShortcuts();
}

void InstalledAndRunning()
{
    Installed();
    sim::AddWindow("QuendraDovrance");
}

// Sets the attribute on files only: an entry that ends with a backslash is a folder and is passed
// over. The search text is in lower case and find minds the case, so this relies on ListEntries
// giving paths in lower case.
void AllReadOnly()
{
    Installed();
    for (const std::string& entry : sim::ListEntries()) {
        if (entry.back() != '\\' && entry.find("quendra software") != std::string::npos) {
            SetFileAttributesA(entry.c_str(), FILE_ATTRIBUTE_READONLY);
        }
    }
}

// Moves the user's Temp folder and both shell folders below the profile, on top of an installed
// product. The shortcuts are added at the new places too, so that the run has something to find
// there when it builds its paths from the changed values.
void InProfile(const std::string& profile, sim::WideFunctions wide, bool shortNames)
{
    Installed();
    sim::SetWideFunctions(wide);
    sim::SetShortNames(shortNames);
    sim::AddFolder(profile + "\\Temp");
    sim::SetTempPath(profile + "\\Temp\\");
    // Each name serves both as the registry value and as the last part of the folder. The program
    // asks for "Startup"; Windows ignores case in value names, so "StartUp" is the same value.
    for (const char* folder : {"StartUp", "Programs"}) {
        std::string path = profile + "\\Start Menu\\" + folder;
        sim::SetStringValue(HKEY_CURRENT_USER, ShellFoldersPath, folder, path);
        sim::AddFile(path + "\\" + ShortcutName);
    }
}

// Returns the rows written out below, followed by 18 generated ones: 3 profiles, each with 3
// states of the wide functions, each with and without short names.
std::vector<NamedWorld> CommonWorlds()
{
    std::vector<NamedWorld> worlds = {
        {"the product running, OK", InstalledAndRunning},
        {"Cancel", [] { InstalledAndRunning(); sim::QueueAnswer(IDCANCEL); }},
        {"a failed box counts as OK", [] { Installed(); sim::QueueAnswer(0); }},
        {"two product windows", [] { InstalledAndRunning(); sim::AddWindow("QuendraDovrance"); }},
        {"the product closes after 1.5 s", [] { InstalledAndRunning(); sim::SetWindowProcess(1500, true); }},
        {"the product never closes", [] { InstalledAndRunning(); sim::SetWindowProcess(-1, true); }},
        {"the product cannot be opened", [] { InstalledAndRunning(); sim::SetWindowProcess(800, false); }},
        {"every product file read-only", AllReadOnly},
        {"read-only uninstaller locked for good", [] {
             // The last argument of LockFile is a time in milliseconds, and -1 is a lock that does
             // not end. SetWindowProcess takes its first argument in the same way.
             AllReadOnly();
             sim::LockFile(InstalledUninstaller, -1); }},
        {"uninstaller locked for 200 ms", [] { Installed(); sim::LockFile(InstalledUninstaller, 200); }},
        {"a user's read-only file", [] { Installed(); sim::AddFile(InstallFolder + "\\notes.txt", "mine", true); }},
        {"another product of the company", [] {
             // The company's folder and its keys in both hives hold something that is not the
             // product's. The outcome lists files and keys, so a neighbour removed by only one of
             // the builds shows up as a difference.
             Installed();
             sim::AddFile(CompanyFolder + "\\Kelvar\\kelvar.exe", "other");
             sim::AddKey(HKEY_CURRENT_USER, "Software\\QUENDRA Software\\Kelvar");
             sim::AddKey(HKEY_LOCAL_MACHINE, "Software\\QUENDRA Software\\Kelvar"); }},
        {"no InstallPath", [] { Installed(); sim::RemoveValue(HKEY_LOCAL_MACHINE, ProductKey, "InstallPath"); }},
        {"no product key", [] { Installed(); sim::RemoveKey(HKEY_LOCAL_MACHINE, ProductKey); }},
        {"no shell folders", [] { Installed(); sim::RemoveKey(HKEY_CURRENT_USER, ShellFoldersPath); }},
        {"install path ends with a backslash", [] {
             Installed();
             sim::SetStringValue(HKEY_LOCAL_MACHINE, ProductKey, "InstallPath", InstallFolder + "\\"); }},
        {"a sub-folder in the pictures", [] { Installed(); sim::AddFolder(InstallFolder + "\\vandrel\\mine"); }},
        {"copy fails", [] { Installed(); sim::FailCopyFile(true); }},
        {"earlier copy still running", [] { Installed(); sim::AddFile(TempCopy, "old"); sim::LockFile(TempCopy, -1); }},
        {"earlier copy in TEMP still running", [] {
             Installed();
             sim::AddFile("C:\\TEMP\\uninstall.exe", "old");
             sim::LockFile("C:\\TEMP\\uninstall.exe", -1); }},
        {"start fails", [] { Installed(); sim::SetShellExecuteResult(2); }},
        {"start result 32", [] { Installed(); sim::SetShellExecuteResult(32); }},
        {"script cannot be created", [] { Installed(); sim::FailCreateFile(true); }},
        {"two earlier scripts", [] {
             Installed();
             sim::AddFile("C:\\TEMP\\delme1.bat", "one");
             sim::AddFile("C:\\TEMP\\delme2.bat", "two"); }},
        {"all 200 script numbers taken", [] {
             // The count includes 200: with one number left free, the run would still find a name
             // and the case of running out would not be reached.
             Installed();
             for (int n = 1; n <= 200; ++n) {
                 sim::AddFile("C:\\TEMP\\delme" + std::to_string(n) + ".bat", "taken");
             } }},
        {"TEMP without backslash", [] { Installed(); sim::SetTempPath("C:\\TEMP"); }},
        {"TEMP missing", [] { Installed(); sim::SetTempPath("C:\\NEWTEMP\\"); }},
        {"percent signs in TEMP", [] {
             // In a batch file a single percent sign starts a variable, so a script that wrote
             // this path unchanged would name another folder. Here the percent signs are part of
             // real folder names.
             Installed();
             sim::AddFolder("C:\\50%off\\%TEMP%");
             sim::SetTempPath("C:\\50%off\\%TEMP%\\"); }},
        {"Windows 95 deletes key trees", [] { Installed(); sim::SetDeleteKeyTakesTree(true); }},
        {"the key count fails", [] { Installed(); sim::FailQueryInfoKey(true); }},
        {"an undeletable sub-key", [] {
             // On NT a key that still has a sub-key cannot be deleted, so this one key also holds
             // up Settings and the product's key above it.
             Installed();
             sim::MakeKeyUndeletable(HKEY_CURRENT_USER, ProductKey + "\\Settings\\Recent"); }},
        {"TEMP\\uninstall.exe a hard link to a user's file", [] {
             Installed();
             sim::AddFile("C:\\Documents\\letter.txt", "mine");
             sim::AddHardLink("C:\\TEMP\\uninstall.exe", "C:\\Documents\\letter.txt"); }},
        {"TEMP\\uninstall.exe a link to a missing file", [] {
             // The target does not exist, so creating a file through the link would make one in
             // the Windows folder. The last argument is false for a link to a file and true for a
             // link to a folder.
             Installed();
             sim::AddSymbolicLink("C:\\TEMP\\uninstall.exe", "C:\\Windows\\evil.exe", false); }},
        {"the picture folder a link", [] {
             // Covers both kinds of link inside the pictures: sky leads to a whole folder, sun.gif
             // to a single file. Following either one would reach the user's own photo.
             Installed();
             sim::AddFile("C:\\Documents\\Photos\\hill.bmp", "mine");
             sim::AddSymbolicLink(InstallFolder + "\\vandrel\\sky", "C:\\Documents\\Photos", true);
             sim::AddSymbolicLink(InstallFolder + "\\vandrel\\sun.gif", "C:\\Documents\\Photos\\hill.bmp", false); }},
        {"the next folder names drawn taken", [] {
             // The names depend on random numbers, so they are asked from the simulation in
             // advance instead of being fixed here. The first name is taken by a link to a folder
             // and the second by a plain file, two different ways for a name to be in use.
             Installed();
             std::vector<uint32_t> next = sim::UpcomingRandomNumbers(2);
             sim::AddSymbolicLink(SystemTempFolder + "QuendraUninstall" + std::to_string(next[0]), "C:\\Documents", true);
             sim::AddFile(SystemTempFolder + "QuendraUninstall" + std::to_string(next[1]), "mine"); }},
        {"the next 200 folder names drawn taken", [] {
             Installed();
             for (uint32_t number : sim::UpcomingRandomNumbers(200)) {
                 sim::AddFolder(SystemTempFolder + "QuendraUninstall" + std::to_string(number));
             } }},
        {"the first folder names counted taken", [] {
             Installed();
             sim::AddSymbolicLink(SystemTempFolder + "QuendraUninstall1", "C:\\Documents", true);
             sim::AddFile(SystemTempFolder + "QuendraUninstall2", "mine"); }},
        {"NT 4.0: the first folder names counted taken", [] {
             Installed();
             sim::SetSecurityModel(sim::SecurityMissing);
             sim::AddSymbolicLink("C:\\TEMP\\QuendraUninstall1", "C:\\Documents", true);
             sim::AddFile("C:\\TEMP\\QuendraUninstall2", "mine"); }},
        {"NT 4.0: every folder name taken", [] {
             // Without the security functions the names are counted in C:\TEMP, not drawn at
             // random, so the numbers 1 to 200 can be written down directly.
             Installed();
             sim::SetSecurityModel(sim::SecurityMissing);
             for (int n = 1; n <= 200; ++n) {
                 sim::AddFolder("C:\\TEMP\\QuendraUninstall" + std::to_string(n));
             } }},
        {"no random number for the system's Temp", [] { Installed(); sim::FailCall("SystemFunction036", 1); }},
        {"planted DLLs, Windows 7 without the update", [] {
             Installed();
             sim::SetDllSearchFunctions(sim::DllDirectoryAsOnXp);
             sim::AddFile("C:\\TEMP\\uxtheme.dll", "planted"); }},
        {"Windows 95: no DLL search functions", [] {
             Installed();
             sim::SetDllSearchFunctions(sim::DllSearchAsOn95);
             sim::SetSecurityModel(sim::SecurityMissing); }},
        {"no administrator's rights", [] { Installed(); sim::SetElevated(false); }},
        {"Windows XP refuses the label", [] { Installed(); sim::SetSecurityModel(sim::SecurityWithoutLabels); }},
        {"a product's registry key a link to another program's key", [] {
             // The link sits in the user's hive and leads into the machine's hive. The target has
             // a sub-key with a value, so a removal that walked through the link would have
             // something to destroy there.
             Installed();
             sim::SetStringValue(HKEY_LOCAL_MACHINE, "Software\\Other Vendor\\Tool\\Data", "Size", "7");
             sim::AddRegistryLink(HKEY_CURRENT_USER, ProductKey + "\\Settings\\Linked", HKEY_LOCAL_MACHINE,
                                  "Software\\Other Vendor\\Tool"); }},
        {"the company's registry key a link", [] {
             Installed();
             sim::AddKey(HKEY_LOCAL_MACHINE, "Software\\Other Vendor\\Tool");
             sim::AddRegistryLink(HKEY_CURRENT_USER, CompanyKey, HKEY_LOCAL_MACHINE, "Software\\Other Vendor\\Tool"); }},
        {"the App Paths entry a registry link", [] {
             Installed();
             sim::AddKey(HKEY_LOCAL_MACHINE, "Software\\Other Vendor\\Tool");
             sim::AddRegistryLink(HKEY_LOCAL_MACHINE, AppPathsEntryPath, HKEY_LOCAL_MACHINE,
                                  "Software\\Other Vendor\\Tool"); }},
        {"a product's registry key swapped for a link between two calls", [] {
             // At the start Scores is no link. The change is made while the run is under way, at
             // an NtDeleteKey call, so whatever the run learned about the key earlier no longer
             // holds.
             Installed();
             sim::AddKey(HKEY_LOCAL_MACHINE, "Software\\Other Vendor\\Tool");
             sim::ChangeBeforeCall("NtDeleteKey", 3, [] {
                 sim::AddRegistryLink(HKEY_CURRENT_USER, ProductKey + "\\Scores", HKEY_LOCAL_MACHINE,
                                      "Software\\Other Vendor\\Tool"); }); }},
        {"program started from a profile outside ANSI", [] {
             Installed();
             sim::AddFile("C:\\Users\\Łukasz\\Desktop\\uninstall.exe", ProgramBytes);
             sim::SetModulePath("C:\\Users\\Łukasz\\Desktop\\uninstall.exe"); }},
    };
    const char* const wideNames[] = {"as on NT", "missing", "stubs"};
    // The three letters differ in kind: é has the same code in Latin-1 and in Windows code page
    // 1252, Š has a code only in 1252, and Ł is in neither. In 1252 the best fit for Ł is L, which
    // would name the folder of a different user, Lukasz.
    for (std::string profile : {"C:\\Users\\Zoé", "C:\\Users\\Šimon", "C:\\Users\\Łukasz"}) {
        // The enum value is also the index into wideNames, so the enum must start at 0 and keep
        // the order of those names.
        for (int wide = sim::WideAsOnNt; wide <= sim::WideStubs; ++wide) {
            for (bool shortNames : {true, false}) {
                // The lambda is called long after the loops have ended, so it captures profile,
                // wide and shortNames by copy; references would dangle.
                worlds.push_back({profile + ", wide functions " + wideNames[wide] +
                                      (shortNames ? "" : ", no short names"),
                                  [=] { InProfile(profile, (sim::WideFunctions)wide, shortNames); }});
            }
        }
    }
    return worlds;
}

// Compares the two builds only with each other: a mistake that both make alike goes unnoticed
// here. EXPECT is used and not ASSERT, so one differing world does not keep the remaining ones
// from being compared.
void ExpectSameOutcome(const std::string& name, const std::function<void()>& arrange)
{
    SCOPED_TRACE(name);
    std::vector<std::string> host = RunHostBuild(arrange);
    std::vector<std::string> shipped = RunShippedProgram(arrange);
    std::string difference = FirstDifference(host, shipped);
    EXPECT_TRUE(difference.empty()) << difference;
}

}  // namespace

TEST(ShippedProgram, MakesTheSameCallsAndLeavesTheSameWorldAsTheHostBuild)
{
    if (!ShippedProgramExists()) {
        GTEST_SKIP() << ShippedProgramPath() << " is missing; it comes from the win32 build"
                     << " (bash scripts/build.sh win32)";
    }
    for (const NamedWorld& world : CommonWorlds()) {
        ExpectSameOutcome(world.name, world.arrange);
    }
}

TEST(ShippedProgram, SameOverTheHostileInputs)
{
    if (!ShippedProgramExists()) {
        GTEST_SKIP() << ShippedProgramPath() << " is missing; it comes from the win32 build"
                     << " (bash scripts/build.sh win32)";
    }
    // The targets are walked as plain numbers, and the same number picks the name from
    // TargetNames. A new target must lie between the two ends of this range and have its name at
    // the same position.
    for (int target = InstallPathValue; target <= ModulePath; ++target) {
        for (const Variant& variant : Variants()) {
            if (Applies((Target)target, variant)) {
                // Capturing by reference is enough here, because ExpectSameOutcome calls the
                // lambda only before it returns, while target and variant are still alive.
                ExpectSameOutcome(std::string(TargetNames[target]) + ": " + variant.name,
                                  [&] { ArrangeWorld((Target)target, variant); });
            }
        }
    }
}

// In both runs of the shipped file, the DLL search is limited before any call that may load a
// DLL: only the look-ups of the functions that limit it come first.
TEST(ShippedProgram, LimitsTheDllSearchBeforeAnyCallThatMayLoadADll)
{
    if (!ShippedProgramExists()) {
        GTEST_SKIP() << ShippedProgramPath() << " is missing; it comes from the win32 build"
                     << " (bash scripts/build.sh win32)";
    }
    struct SearchCase {
        const char* name;
        sim::DllSearchFunctions functions;
        const char* limit;  // the call that limits the search, nullptr for none
        size_t loads;       // DLLs loaded from the system folder by full path
    };
    // The limit is compared with the whole logged call, so its arguments must be spelled as the
    // log writes them.
    const SearchCase cases[] = {
        {"Windows 8 and later", sim::DllDirectoriesAsOnWindows8, "SetDefaultDllDirectories(2048)", 0},
        {"Windows XP SP1 to 7", sim::DllDirectoryAsOnXp, "SetDllDirectoryA(\"\")", 10},
        {"Windows 95 to 2000: nothing changes", sim::DllSearchAsOn95, nullptr, 0},
    };
    for (const SearchCase& row : cases) {
        SCOPED_TRACE(row.name);
        Installed();
        sim::SetDllSearchFunctions(row.functions);
        // The log is switched on after the world is arranged, so that it starts with the program's
        // own first call.
        sim::SetCallLog(true);
        sim::SetCommandLine("uninstall.exe");
        emu::RunResult first = emu::RunProgram(ShippedProgramPath());
        // Marks where the log is to be split. If the first run made 120 calls, its part is 0 to
        // 119 and the second run's part starts at 120.
        size_t firstCalls = sim::Calls().size();
        sim::BecomeSecondRun();
        emu::RunResult second = emu::RunProgram(ShippedProgramPath());
        // A run that broke off leaves a log that ends too early, and the checks below would say
        // nothing about the order of its calls.
        ASSERT_TRUE(first.exited && second.exited) << first.failure << second.failure;
        std::vector<std::string> all = sim::Calls();
        for (auto run : {std::vector<std::string>(all.begin(), all.begin() + firstCalls),
                         std::vector<std::string>(all.begin() + firstCalls, all.end())}) {
            size_t at = 0;
            // rfind with position 0 can match only at the start of the text, so each of these
            // tests asks whether the call begins with that name.
            while (at < run.size() && (run[at].rfind("GetModuleHandleA(", 0) == 0 ||
                                       run[at].rfind("GetProcAddress(", 0) == 0)) {
                ++at;
            }
            // The look-ups may have used up the whole log; this stops the test before run[at]
            // reads past the end.
            ASSERT_LT(at, run.size());
            if (row.limit) {
                EXPECT_EQ(row.limit, run[at]);
                ++at;
            }
            size_t loads = 0;
            // Passes over the calls that build a system path and the loads that use one. A load by
            // bare name or from another folder does not match, ends the loop, and then fails the
            // check for GetCommandLineA below.
            while (at < run.size() && (run[at].rfind("GetSystemDirectoryA(", 0) == 0 ||
                                       run[at].rfind("lstrlenA(", 0) == 0 ||
                                       run[at].rfind("CharNextA(", 0) == 0 ||
                                       run[at].rfind("LoadLibraryA(\"C:\\WINDOWS\\SYSTEM32\\", 0) == 0)) {
                // Adds 1 for a load and 0 for the other calls, then moves on to the next call.
                loads += run[at++].rfind("LoadLibraryA(", 0) == 0;
            }
            EXPECT_EQ(row.loads, loads);
            ASSERT_LT(at, run.size());
            EXPECT_EQ("GetCommandLineA()", run[at]) << "the program's own work starts here";
        }
        sim::SetCallLog(false);
    }
}
