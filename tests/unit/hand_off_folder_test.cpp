// The folder the first run makes in TEMP for its copy and script: its security follows the
// rights the run holds and what this Windows knows, and a program of the user without an
// administrator's rights can change nothing in it where the run holds them.
#include <gtest/gtest.h>

#include <functional>

#include "confirm/confirm_phase.h"
#include "sample_world.h"

TEST(HandOffFolder, PlaceAndSecurityFollowTheRightsAndTheWindows)
{
    struct SecurityCase {
        const char* name;
        std::function<void()> arrange;
        std::string folder;    // where the folder is made; the copy starts in the one above it
        std::string security;  // as the folder was created, "" for what TEMP passes on
        bool userMayWrite;     // a program of the same user without an administrator's rights
    };
    // Elevated on Vista and later the folder goes into the system's Temp, which the user cannot
    // rename or swap; elsewhere into TEMP. Where Windows refuses the descriptor in TEMP (XP
    // needs a privilege for a label), the folder is a plain one: there the user's programs hold
    // the administrator's rights anyway.
    const SecurityCase cases[] = {
        {"administrator, Vista and later", [] {}, HandOffFolder, AdministratorsOnly, false},
        {"administrator, XP refuses the label", [] { sim::SetSecurityModel(sim::SecurityWithoutLabels); },
         TempHandOffFolder, "", true},
        {"no administrator's rights, Vista and later", [] { sim::SetElevated(false); }, TempHandOffFolder, "", true},
        {"Windows 95, 98 and NT 4.0", [] { sim::SetSecurityModel(sim::SecurityMissing); }, TempHandOffFolder, "", true},
        {"Windows 95, 98 and ME", [] { sim::SetSecurityModel(sim::SecurityMissing); sim::SetWideFunctions(sim::WideMissing); },
         TempHandOffFolder, "", true},
        {"administrator, Vista, folders 1 to 199 taken", [] {
             for (int n = 1; n < 200; ++n) {
                 sim::AddFolder(SystemTempFolder + "QuendraUninstall" + std::to_string(n));
             } },
         SystemTempFolder + "QuendraUninstall200", AdministratorsOnly, false},
    };
    for (const SecurityCase& row : cases) {
        SCOPED_TRACE(row.name);
        MakeFirstRunWorld();
        row.arrange();

        EXPECT_EQ(1, RelaunchFromTemp());

        const std::string copy = row.folder + "\\uninstall.exe";
        EXPECT_TRUE(sim::BoxesShown().empty());
        EXPECT_EQ(ProgramBytes, sim::FileContents(copy));
        ASSERT_EQ(1u, sim::ProgramsStarted().size());
        EXPECT_EQ(copy, sim::ProgramsStarted()[0].file);
        EXPECT_EQ(row.folder.substr(0, row.folder.rfind('\\') + 1), sim::ProgramsStarted()[0].directory);
        EXPECT_EQ(row.security, sim::SecurityOf(row.folder));
        EXPECT_EQ("", sim::SecurityOf(copy)) << "the copy takes the folder's";
        // The copy cannot be replaced before it starts or made read-only and its script
        // rewritten while it loops.
        EXPECT_EQ(row.userMayWrite, sim::UserMayWriteIn(row.folder));
        EXPECT_TRUE(sim::UserMayWriteIn(TempFolder));
    }
}

// A failed hand-off takes back what it made, or made nothing: TEMP is left as it was, the
// entry stays, and the message says the copy or the start failed.
TEST(HandOffFolder, FailedHandOffLeavesTempAsItWas)
{
    struct FailureCase {
        const char* name;
        std::function<void()> arrange;
        const char* message;
    };
    const FailureCase cases[] = {
        {"no folder: Windows refuses the descriptor and the plain one", [] {
             sim::SetSecurityModel(sim::SecurityWithoutLabels);
             sim::FailCall("CreateDirectoryA", 2); },
         "Can not copy uninstall.exe to TEMP."},
        {"elevated on Vista, the descriptor refused: no plain folder in the system's Temp",
         [] { sim::FailCall("CreateDirectoryA", 1); }, "Can not copy uninstall.exe to TEMP."},
        {"copy fails", [] { sim::FailCopyFile(true); }, "Can not copy uninstall.exe to TEMP."},
        {"start fails", [] { sim::FailCall("CreateProcessA", 1); }, "Can not start uninstall.exe in TEMP."},
        {"start fails, Windows 95", [] {
             sim::SetWideFunctions(sim::WideMissing);
             sim::SetShellExecuteResult(5); },
         "Can not start uninstall.exe in TEMP."},
    };
    for (const FailureCase& row : cases) {
        SCOPED_TRACE(row.name);
        MakeFirstRunWorld();
        row.arrange();
        std::vector<std::string> before = sim::ListEntries();

        RunConfirmationPhase();

        EXPECT_EQ(before, sim::ListEntries());
        EXPECT_TRUE(sim::KeyExists(HKEY_LOCAL_MACHINE, UninstallEntryPath));
        ASSERT_EQ(2u, sim::BoxesShown().size());
        EXPECT_EQ(row.message, sim::BoxesShown()[1].text);
    }
}
