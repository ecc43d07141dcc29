// The folder the first run makes in TEMP for its copy and script: its security follows the
// rights the run holds and what this Windows knows, and a program of the user without an
// administrator's rights can change nothing in it where the run holds them.
#include <gtest/gtest.h>

#include <functional>

#include "confirm/confirm_phase.h"
#include "sample_world.h"

TEST(HandOffFolder, SecurityFollowsTheRightsAndTheWindows)
{
    const std::string withoutLabel = AdministratorsOnly.substr(0, AdministratorsOnly.find("S:"));
    struct SecurityCase {
        const char* name;
        std::function<void()> arrange;
        std::string security;  // as the folder was created, "" for what TEMP passes on
        bool userMayWrite;     // a program of the same user without an administrator's rights
    };
    const SecurityCase cases[] = {
        {"administrator, Vista and later", [] {}, AdministratorsOnly, false},
        {"administrator, XP refuses the label", [] { sim::SetSecurityModel(sim::SecurityWithoutLabels); },
         withoutLabel, false},
        {"administrator, the label refused once", [] { sim::FailCall("CreateDirectoryA", 1); },
         withoutLabel, false},
        {"administrator, every descriptor refused", [] {
             sim::FailCall("CreateDirectoryA", 2);
             sim::SetSecurityModel(sim::SecurityWithoutLabels); },
         "", true},
        {"no administrator's rights", [] { sim::SetElevated(false); }, "", true},
        {"Windows 95, 98 and NT 4.0", [] { sim::SetSecurityModel(sim::SecurityMissing); }, "", true},
    };
    for (const SecurityCase& row : cases) {
        SCOPED_TRACE(row.name);
        MakeFirstRunWorld();
        row.arrange();

        EXPECT_EQ(1, RelaunchFromTemp());

        EXPECT_TRUE(sim::BoxesShown().empty());
        EXPECT_EQ(ProgramBytes, sim::FileContents(TempCopy));
        EXPECT_EQ(row.security, sim::SecurityOf(HandOffFolder));
        EXPECT_EQ("", sim::SecurityOf(TempCopy)) << "the copy takes the folder's";
        // The copy cannot be replaced before it starts or made read-only and its script
        // rewritten while it loops.
        EXPECT_EQ(row.userMayWrite, sim::UserMayWriteIn(HandOffFolder));
        EXPECT_TRUE(sim::UserMayWriteIn(TempFolder));
    }
}

// A failed hand-off takes back what it made: TEMP is left as it was, the entry stays.
TEST(HandOffFolder, FailedHandOffLeavesTempAsItWas)
{
    for (bool copyFails : {true, false}) {
        SCOPED_TRACE(copyFails ? "copy fails" : "start fails");
        MakeFirstRunWorld();
        sim::FailCopyFile(copyFails);
        sim::SetShellExecuteResult(copyFails ? 42 : 5);
        std::vector<std::string> before = sim::ListEntries();

        RunConfirmationPhase();

        EXPECT_EQ(before, sim::ListEntries());
        EXPECT_TRUE(sim::KeyExists(HKEY_LOCAL_MACHINE, UninstallEntryPath));
    }
}
