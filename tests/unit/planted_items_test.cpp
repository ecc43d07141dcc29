// What a user's other programs, running without an administrator's rights, can leave in TEMP and
// beside the uninstaller before it runs: links at the names it used to write, a link for its
// picture folder, DLLs under the names of system DLLs, registry links among the product's keys.
// Both runs and the script go through; no file or key outside the product changes, the product
// goes (but for what a link keeps), no planted DLL is loaded and TEMP ends as it began.
#include <gtest/gtest.h>

#include <functional>

#include "removal/removal_steps.h"
#include "sample_world.h"

namespace {

const std::string Letter = "C:\\Documents\\letter.txt";
const std::string Photos = "C:\\Documents\\Photos";
const std::string OtherProgramKey = "Software\\Other Vendor\\Tool";

struct TrapCase {
    const char* name;
    std::function<void()> plant;
    std::vector<std::string> kept;  // items of the product that the trap keeps in place
    bool ntOnly = false;            // a trap that only Windows NT has
};

void PlantDll(const std::string& folder)
{
    sim::AddFile(folder + "\\uxtheme.dll", "planted");
    sim::AddFile(folder + "\\dwmapi.dll", "planted");
    sim::AddFile(folder + "\\propsys.dll", "planted");
}

const std::vector<std::string> PictureFolderKept = {
    sim::NormalPath(InstallFolder), sim::NormalPath(InstallFolder + "\\vandrel"),
    sim::NormalPath(CompanyFolder)};

const TrapCase TrapCases[] = {
    {"TEMP\\uninstall.exe a hard link to a user's file",
     [] { sim::AddHardLink("C:\\TEMP\\uninstall.exe", Letter); }, {}},
    {"TEMP\\uninstall.exe a link to a user's file",
     [] { sim::AddSymbolicLink("C:\\TEMP\\uninstall.exe", Letter, false); }, {}},
    {"TEMP\\uninstall.exe a link to a missing file",
     [] { sim::AddSymbolicLink("C:\\TEMP\\uninstall.exe", "C:\\Windows\\evil.exe", false); }, {}},
    // A program of the user's that foresaw the number drawn next, or counted on the names
    // counted before.
    {"the name drawn next a link to a user's folder, in both temporary folders", [] {
         std::string name = "QuendraUninstall" + std::to_string(sim::UpcomingRandomNumbers(1)[0]);
         sim::AddSymbolicLink(SystemTempFolder + name, "C:\\Documents", true);
         sim::AddSymbolicLink(TempFolder + name, "C:\\Documents", true); },
     {}},
    {"the first name counted a link to a user's folder, in both temporary folders", [] {
         sim::AddSymbolicLink(SystemTempFolder + "QuendraUninstall1", "C:\\Documents", true);
         sim::AddSymbolicLink(TempFolder + "QuendraUninstall1", "C:\\Documents", true); },
     {}},
    {"the picture folder a link to a user's folder", [] {
         sim::AddFile(Photos + "\\hill.bmp", "my photo");
         for (const char* name : {"hill.bmp", "lake.jpg"}) {
             DeleteFileA((InstallFolder + "\\vandrel\\" + name).c_str());
         }
         RemoveDirectoryA((InstallFolder + "\\vandrel").c_str());
         sim::AddSymbolicLink(InstallFolder + "\\vandrel", Photos, true); },
     PictureFolderKept, true},
    {"a picture a link to a user's file",
     [] { sim::AddSymbolicLink(InstallFolder + "\\vandrel\\sky.gif", Letter, false); },
     PictureFolderKept},
    {"links at delme1.bat to delme5.bat", [] {
         for (int n = 1; n <= 5; ++n) {
             sim::AddSymbolicLink("C:\\TEMP\\delme" + std::to_string(n) + ".bat", Letter, false);
         } },
     {}},
    // What a program of the user's may set for the user, which the elevated runs must not obey.
    {"the user's OS variable says Windows 95, a deltree.bat in TEMP", [] {
         sim::SetUserEnvironment("OS", "x");
         sim::AddFile("C:\\TEMP\\deltree.bat", "planted"); },
     {}},
    {"the user's OS variable adds a command", [] {
         sim::SetUserEnvironment("OS", "Windows_NT\" & \"C:\\TEMP\\evil.bat");
         sim::AddFile("C:\\TEMP\\evil.bat", "planted"); },
     {}},
    {"the user's AutoRun for cmd.exe", [] { sim::SetUserAutoRun("C:\\TEMP\\evil.bat"); }, {}},
    {"the user's file classes for scripts and programs", [] {
         sim::SetUserFileClass(".bat", "C:\\TEMP\\evil.exe \"%1\"");
         sim::SetUserFileClass(".exe", "C:\\TEMP\\evil.exe \"%1\" %*"); },
     {}},
    // Registry links, which a program of the user can make under HKEY_CURRENT_USER: the link and
    // the keys that hold it stay, the key it leads to is another program's.
    {"a product's registry key a link to another program's key", [] {
         sim::SetStringValue(HKEY_LOCAL_MACHINE, OtherProgramKey + "\\Data", "Size", "7");
         sim::AddRegistryLink(HKEY_CURRENT_USER, ProductKey + "\\Settings\\Linked", HKEY_LOCAL_MACHINE,
                              OtherProgramKey); },
     {}, true},
    {"the company's registry key a link to another program's key", [] {
         sim::SetStringValue(HKEY_LOCAL_MACHINE, OtherProgramKey, "Size", "7");
         sim::AddRegistryLink(HKEY_CURRENT_USER, CompanyKey, HKEY_LOCAL_MACHINE, OtherProgramKey); },
     {}, true},
    // A compatibility layer that the user sets for the uninstaller's paths (the installed one
    // and TEMP\QuendraUninstallN\uninstall.exe) under the user's AppCompatFlags\Layers:
    // GetVersion then says Windows 98 to both elevated runs, on an NT whose links and merged
    // file classes stay.
    {"a compatibility layer of the user's says Windows 98, the user's file classes", [] {
         sim::SetUserVersionLie(true);
         sim::SetUserFileClass(".bat", "C:\\TEMP\\evil.exe \"%1\"");
         sim::SetUserFileClass(".exe", "C:\\TEMP\\evil.exe \"%1\" %*"); },
     {}, true},
    {"a compatibility layer of the user's says Windows 98, a product key a registry link", [] {
         sim::SetUserVersionLie(true);
         sim::SetStringValue(HKEY_LOCAL_MACHINE, OtherProgramKey + "\\Data", "Size", "7");
         sim::AddRegistryLink(HKEY_CURRENT_USER, ProductKey + "\\Settings\\Linked", HKEY_LOCAL_MACHINE,
                              OtherProgramKey); },
     {}, true},
    {"system DLL names in TEMP and in the install folder", [] {
         PlantDll("C:\\WINDOWS\\Temp");
         PlantDll(InstallFolder); },
     {sim::NormalPath(InstallFolder), sim::NormalPath(CompanyFolder)}},
};

// Both runs as Windows would run them, the second from the copy the first started, and the
// script after them, as the given Windows runs it.
void RunUninstall(bool nt)
{
    sim::SetCommandLine("\"" + InstalledUninstaller + "\"");
    WinMain(nullptr, nullptr, nullptr, 0);
    ASSERT_TRUE(RunStartedCopy());
    ASSERT_EQ(2u, sim::ProgramsStarted().size());
    for (const sim::ProgramStarted& started : sim::ProgramsStarted()) {
        EXPECT_EQ(!nt, started.throughShell) << "Windows NT starts nothing through the file classes";
    }
    EXPECT_EQ("", sim::RunScript(sim::StartedScript(), nt));
}

void CheckEndState(const sim::ProductItems& items, const sim::RequiredRemovals& required,
                   const sim::Footprint& before, const std::vector<std::string>& kept)
{
    sim::Footprint after = sim::TakeFootprint();
    for (const std::string& change : sim::ForeignChanges(items, before, after)) {
        ADD_FAILURE() << change;
    }
    for (const std::string& item : sim::MissedRemovals(required, after)) {
        ADD_FAILURE() << item;
    }
    for (const std::string& item : kept) {
        EXPECT_TRUE(after.entries.count(item)) << "kept: " << item;
    }
    // The product's own items go, but for what the trap keeps.
    for (const auto& entry : before.entries) {
        bool product = entry.first.rfind(sim::NormalPath(InstallFolder), 0) == 0;
        bool keptHere = std::find(kept.begin(), kept.end(), entry.first) != kept.end();
        if (product && !keptHere && after.entries.count(entry.first)) {
            bool planted = entry.second.rfind("<link to ", 0) == 0 || entry.second == "planted";
            EXPECT_TRUE(planted) << "left: " << entry.first;
        }
    }
    for (const auto& entry : after.entries) {
        EXPECT_TRUE(before.entries.count(entry.first)) << "new: " << entry.first;
    }
    EXPECT_TRUE(sim::PlantedDllsLoaded().empty()) << sim::PlantedDllsLoaded()[0];
    EXPECT_EQ(0, sim::OpenHandleCount());
}

}  // namespace

TEST(PlantedItems, NoTrapChangesAnythingOutsideTheProduct)
{
    for (bool nt : {true, false}) {
        for (const TrapCase& row : TrapCases) {
            if (row.ntOnly && !nt) {
                continue;  // Windows 95, 98 and ME have no links, in the registry or among files
            }
            SCOPED_TRACE(std::string(row.name) + (nt ? ", cmd.exe" : ", command.com"));
            MakeFirstRunWorld();
            sim::SetWideFunctions(nt ? sim::WideAsOnNt : sim::WideStubs);
            if (!nt) {
                sim::SetSecurityModel(sim::SecurityMissing);  // Windows 95, 98 and ME have none
            }
            InstallFiles(InstallFolder);
            InstallKeysAndShortcuts();
            sim::AddFile(Letter, "mine");
            sim::SetCurrentFolder(InstallFolder);
            row.plant();
            sim::ProductItems items = sim::ReadProductItems();
            sim::RequiredRemovals required = sim::ReadRequiredRemovals();
            sim::Footprint before = sim::TakeFootprint();

            RunUninstall(nt);

            CheckEndState(items, required, before, row.kept);
            EXPECT_EQ("mine", sim::FileContents(Letter));
            EXPECT_EQ(1u, sim::BoxesShown().size()) << "the question only";
        }
    }
}

// Where Windows lacks SetDefaultDllDirectories, the DLLs that the program's later calls load by
// name are loaded from the system folder first, and the current folder is no longer searched:
// a DLL that this Windows lacks is not taken from TEMP either. The program's own folder is still
// searched first there: the first run's is the install folder, which only administrators may
// write, the second run's the folder it made.
TEST(PlantedItems, PlantedDllsStayOutOnEveryWindowsThatCanKeepThemOut)
{
    struct DllCase {
        const char* name;
        sim::DllSearchFunctions functions;
        const char* missing;  // a system DLL this Windows lacks
        bool inInstallFolder;
    };
    const DllCase cases[] = {
        {"Windows 8 and later", sim::DllDirectoriesAsOnWindows8, nullptr, true},
        {"Windows 8 and later, a DLL it lacks", sim::DllDirectoriesAsOnWindows8, "dwmapi.dll", true},
        {"Windows 7 without the update", sim::DllDirectoryAsOnXp, nullptr, true},
        {"Windows XP, a DLL it lacks", sim::DllDirectoryAsOnXp, "dwmapi.dll", false},
    };
    for (const DllCase& row : cases) {
        SCOPED_TRACE(row.name);
        MakeFirstRunWorld();
        InstallFiles(InstallFolder);
        sim::SetDllSearchFunctions(row.functions);
        if (row.missing) {
            sim::RemoveSystemDll(row.missing);
        }
        sim::SetCurrentFolder(InstallFolder);
        PlantDll("C:\\WINDOWS\\Temp");
        if (row.inInstallFolder) {
            PlantDll(InstallFolder);
        }

        RunUninstall(true);

        EXPECT_TRUE(sim::PlantedDllsLoaded().empty()) << sim::PlantedDllsLoaded()[0];
        EXPECT_FALSE(sim::FolderExists(InstallFolder + "\\vandrel"));
    }
}

// The check above must see a planted DLL that is loaded: where nothing limits the search and
// the system lacks a DLL that a call loads, the current folder's is.
TEST(PlantedItems, APlantedDllThatLoadsIsSeen)
{
    MakeSecondRunWorld();
    sim::RemoveSystemDll("uxtheme.dll");
    PlantDll("C:\\WINDOWS\\Temp");
    sim::QueueAnswer(IDOK);
    MessageBoxA(0, "x", "y", 0);
    ASSERT_EQ(1u, sim::PlantedDllsLoaded().size());
    EXPECT_EQ("c:\\windows\\temp\\uxtheme.dll", sim::PlantedDllsLoaded()[0]);
}

// Elevated on Vista and later the copy removes nothing unless it runs from a folder the first
// run made: a plain folder or a link at the copy's folder, as a user's program would leave one.
TEST(PlantedItems, CopyOutsideItsOwnFolderRemovesNothing)
{
    struct FolderCase {
        const char* name;
        std::function<void()> arrange;
        bool removes;
    };
    const std::string plain = "C:\\WINDOWS\\Temp\\QuendraUninstall7";
    const FolderCase cases[] = {
        {"the folder the first run made", [] {}, true},
        {"a plain folder", [plain] {
             sim::AddFile(plain + "\\uninstall.exe", ProgramBytes);
             sim::SetModulePath(plain + "\\uninstall.exe"); }, false},
        {"a link to the folder the first run made", [] {
             sim::AddSymbolicLink("C:\\WINDOWS\\Temp\\QuendraUninstall8", HandOffFolder, true);
             sim::SetModulePath("C:\\WINDOWS\\Temp\\QuendraUninstall8\\uninstall.exe"); }, false},
    };
    for (const FolderCase& row : cases) {
        SCOPED_TRACE(row.name);
        MakeSecondRunWorld();
        row.arrange();

        RunRemovalPhase();

        EXPECT_EQ(!row.removes, sim::FolderExists(InstallFolder));
        EXPECT_EQ(row.removes, !sim::StartedScript().empty());
        EXPECT_TRUE(sim::UserProgramsRun().empty());
        EXPECT_EQ(0, sim::OpenHandleCount());
    }
}
