// The hand-off against a program of the user's that acts before it and between its calls: names
// taken in advance (the old ones, and the very ones the system will draw next), a link at the
// folder's name in worlds where creating an item follows a final link and where it does not,
// and handles opened sharing nothing on the new folder or on the copy. Whatever it does, the
// product goes whole, or nothing of it goes and it stays listed, with the reason shown; nothing
// is made where the user's link leads, and nothing of the user's runs.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/platform_services.h"
#include "sample_world.h"

namespace {

const std::string UsersTarget = "C:\\Documents\\Mine\\Planted";
const std::string ProductFile = InstallFolder + "\\Dovrance.exe";
const std::string CopyFailedText = "Can not copy uninstall.exe to TEMP.";
const std::string StartFailedText = "Can not start uninstall.exe in TEMP.";

// The folder's name for a number the system draws.
std::string FolderNamed(const std::string& parent, uint32_t number)
{
    return parent + "QuendraUninstall" + std::to_string(number);
}

struct RaceCase {
    const char* name;
    std::function<void()> before;   // once the world is made, before the first run
    std::function<void()> between;  // once the first run has ended, before the copy runs
    bool removed;                   // the product goes; else nothing of it does
    std::string message;            // the box either run shows, "" for none
};

// Runs both runs and the script; the end state as a user would check it.
void RunRace(const RaceCase& row)
{
    SCOPED_TRACE(row.name);
    MakeFirstRunWorld();
    InstallFiles(InstallFolder);
    InstallKeysAndShortcuts();
    row.before();
    WinMain(nullptr, nullptr, nullptr, 0);
    if (sim::BecomeStartedProgram()) {
        row.between();
        WinMain(nullptr, nullptr, nullptr, 0);
        if (!sim::StartedScript().empty()) {
            sim::RunScript(sim::StartedScript(), true);
        }
    }
    std::string shown;
    for (const sim::MessageBoxShown& box : sim::BoxesShown()) {
        shown += box.text == "This will uninstall QUENDRA Dovrance 98." ? "" : box.text;
    }
    EXPECT_EQ(row.message, shown);
    EXPECT_EQ(!row.removed, sim::FileExists(ProductFile));
    EXPECT_EQ(!row.removed, sim::KeyExists(HKEY_LOCAL_MACHINE, UninstallEntryPath))
        << "the uninstall entry goes with the product, and only with it";
    EXPECT_FALSE(sim::FolderExists(UsersTarget)) << "made where the user's link leads";
    EXPECT_TRUE(sim::UserProgramsRun().empty());
}

// Links at the names the system will draw next, to folders of the user's that do not exist yet.
void PlantLinksAtNextNames(const std::string& parent, int count)
{
    sim::AddFolder("C:\\Documents\\Mine");
    for (uint32_t number : sim::UpcomingRandomNumbers(count)) {
        sim::AddSymbolicLink(FolderNamed(parent, number), UsersTarget, true);
    }
}

void TakeNextNames(const std::string& parent, int count)
{
    for (uint32_t number : sim::UpcomingRandomNumbers(count)) {
        sim::AddFolder(FolderNamed(parent, number));
    }
}

void TakeOldNames(const std::string& parent, int last = 200)
{
    for (int n = 1; n <= last; ++n) {
        sim::AddFolder(parent + "QuendraUninstall" + std::to_string(n));
    }
}

// A program of the user's opens whatever shows at the first name drawn, sharing nothing, at the
// first moment it can: before the run's next call once the folder is made.
void OpenFolderTheMomentItShows(const std::string& parent, const char* nextCall)
{
    std::string folder = FolderNamed(parent, sim::UpcomingRandomNumbers(1)[0]);
    sim::ChangeBeforeCall(nextCall, 1, [folder] {
        EXPECT_TRUE(sim::FolderExists(folder));
        EXPECT_FALSE(sim::OpenAsOtherProgram(folder, 0x1, 0)) << "the folder was not held from its making";
    });
}

// An administrator on XP: the folder goes into TEMP, where the user's programs hold the same
// rights as the run.
void AsOnXp()
{
    sim::SetSecurityModel(sim::SecurityWithoutLabels);
}

TEST(HandOffRaces, NamesTakenInAdvanceNeverStopTheUninstall)
{
    const RaceCase cases[] = {
        {"all 200 of the old names taken in both temporary folders",
         [] { TakeOldNames(SystemTempFolder); TakeOldNames(TempFolder); }, [] {}, true, ""},
        {"the next names the system will draw taken in the system's Temp",
         [] { TakeNextNames(SystemTempFolder, 5); }, [] {}, true, ""},
        {"the next names taken in TEMP, XP", [] { AsOnXp(); TakeNextNames(TempFolder, 5); }, [] {}, true, ""},
        {"every name of 200 tries taken: the uninstall stops, listed", [] { TakeNextNames(SystemTempFolder, 200); },
         [] {}, false, CopyFailedText},
        {"Windows without random numbers: 1 to 199 taken, 200 free",
         [] { sim::SetSecurityModel(sim::SecurityMissing); TakeOldNames(TempFolder, 199); },
         [] {}, true, ""},
    };
    for (const RaceCase& row : cases) {
        RunRace(row);
    }
}

TEST(HandOffRaces, ALinkAtTheNameIsNeverFollowed)
{
    for (bool follows : {false, true}) {
        SCOPED_TRACE(follows ? "creation follows a final link" : "creation takes a link as a taken name");
        const RaceCase cases[] = {
            {"links at the next names in the system's Temp",
             [follows] { sim::SetCreateFollowsFinalLink(follows); PlantLinksAtNextNames(SystemTempFolder, 3); },
             [] {}, true, ""},
            {"links at the next names in TEMP, XP",
             [follows] { sim::SetCreateFollowsFinalLink(follows); AsOnXp(); PlantLinksAtNextNames(TempFolder, 3); },
             [] {}, true, ""},
        };
        for (const RaceCase& row : cases) {
            RunRace(row);
        }
    }
}

TEST(HandOffRaces, AHandleOpenedSharingNothingStopsNothingUnnoticed)
{
    const RaceCase cases[] = {
        // Held from its making: there is no moment to open it in, and no right to.
        {"the new folder opened the moment it shows, in the system's Temp",
         [] { OpenFolderTheMomentItShows(SystemTempFolder, "GetFileInformationByHandle"); }, [] {}, true, ""},
        {"the new folder opened before the copy is written, in the system's Temp",
         [] { OpenFolderTheMomentItShows(SystemTempFolder, "CopyFileA"); }, [] {}, true, ""},
        {"the new folder opened the moment it shows, in TEMP, XP",
         [] { AsOnXp(); OpenFolderTheMomentItShows(TempFolder, "GetFileInformationByHandle"); }, [] {}, true, ""},
        // In TEMP the user's programs may open the copy: the start fails, and says so.
        {"the copy opened sharing nothing before it starts, in TEMP, XP",
         [] {
             AsOnXp();
             std::string copy = FolderNamed(TempFolder, sim::UpcomingRandomNumbers(1)[0]) + "\\uninstall.exe";
             sim::ChangeBeforeCall("CreateProcessA", 1, [copy] { EXPECT_TRUE(sim::OpenAsOtherProgram(copy, 0x1, 0)); });
         },
         [] {}, false, StartFailedText},
        // The copy's own folder, once it runs: no user may open it in the system's Temp.
        {"the copy's folder opened sharing nothing before the copy runs",
         [] {},
         [] {
             std::string copy = sim::ProgramsStarted().back().file;
             EXPECT_FALSE(sim::OpenAsOtherProgram(copy.substr(0, copy.rfind('\\')), 0x1, 0));
         },
         true, ""},
    };
    for (const RaceCase& row : cases) {
        RunRace(row);
    }
}

}  // namespace
