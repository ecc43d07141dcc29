// A run without an administrator's rights says so once and changes nothing: a limited user on
// NT 4.0, 2000 and XP, a run that was not elevated on Vista and later. Windows 95, 98 and ME
// give every user every right.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "confirm/confirm_phase.h"
#include "platform/removal_rights.h"
#include "sample_world.h"

namespace {

const char MissingRights[] = "You need an administrator's rights to uninstall QUENDRA Dovrance 98.";
// The name the check gives its test file in the first run. The tests below need it to recognise
// the file's deletion and to occupy the name beforehand.
const std::string TestFile = InstallFolder + "\\QuendraDovrance";

// nt decides the expected result: without administrator's rights a run is refused where it is true
// and goes ahead where it is false.
struct WindowsCase {
    const char* name;
    std::function<void()> arrange;
    bool nt;
};

// Each row sets only what differs from the world MakeFirstRunWorld builds, which is why the last
// row changes nothing. The order counts: OnlyARefusalCounts picks XP by its index, 5.
const WindowsCase WindowsCases[] = {
    {"95", [] {
         sim::SetSecurityModel(sim::SecurityMissing);
         sim::SetWideFunctions(sim::WideMissing);
         sim::SetDllSearchFunctions(sim::DllSearchAsOn95); }, false},
    {"98", [] {
         sim::SetSecurityModel(sim::SecurityMissing);
         sim::SetWideFunctions(sim::WideStubs);
         sim::SetDllSearchFunctions(sim::DllSearchAsOn95); }, false},
    {"ME", [] {
         sim::SetSecurityModel(sim::SecurityMissing);
         sim::SetWideFunctions(sim::WideStubs);
         sim::SetDllSearchFunctions(sim::DllSearchAsOn95); }, false},
    {"NT 4.0", [] {
         // Shares the missing security functions with 95, 98 and ME but leaves the wide functions
         // as they are, so it must still be refused without the rights, unlike those three.
         sim::SetSecurityModel(sim::SecurityMissing);
         sim::SetDllSearchFunctions(sim::DllSearchAsOn95); }, true},
    {"2000", [] {
         sim::SetSecurityModel(sim::SecurityWithoutLabels);
         sim::SetDllSearchFunctions(sim::DllSearchAsOn95); }, true},
    {"XP", [] {
         sim::SetSecurityModel(sim::SecurityWithoutLabels);
         sim::SetDllSearchFunctions(sim::DllDirectoryAsOnXp); }, true},
    {"Vista", [] { sim::SetDllSearchFunctions(sim::DllDirectoryAsOnXp); }, true},
    {"7", [] { sim::SetDllSearchFunctions(sim::DllDirectoryAsOnXp); }, true},
    {"10 and 11", [] {}, true},
};

// Every key, value, file with its contents and attribute, folder and shortcut.
std::vector<std::string> WholeState()
{
    std::vector<std::string> state = Snapshot();
    for (const std::string& value : sim::ListValues(HKEY_LOCAL_MACHINE)) {
        state.push_back("HKLM\\" + value);
    }
    for (const std::string& value : sim::ListValues(HKEY_CURRENT_USER)) {
        state.push_back("HKCU\\" + value);
    }
    for (const std::string& entry : sim::ListEntries()) {
        // The attribute becomes part of the entry's text, so a file that merely lost its read-only
        // flag makes the before and after lists differ.
        state.push_back(entry + (sim::IsReadOnly(entry) ? " read-only" : ""));
    }
    return state;
}

// The installed product, its uninstaller started from the install folder, the product running.
void MakeInstalledWorld(const WindowsCase& windows, bool administrator)
{
    // Starts from a new base world each time, so nothing carries over between combinations. The
    // Windows row is applied after it to override its settings, and the rights are set last.
    MakeFirstRunWorld();
    InstallFiles(InstallFolder);
    InstallKeysAndShortcuts();
    sim::AddFile(InstallFolder + "\\Tessily.htm", "read-only", true);
    // Gives the first run a product window to close; without it, the single posted message
    // expected after an accepted first run would have no receiver.
    sim::AddWindow("QuendraDovrance");
    windows.arrange();
    sim::SetElevated(administrator);
}

// Runs the check in a new world for each of the 9 Windows rows with and without the rights, 18 in
// all, and hands it whether a refusal is expected. That holds for 6 of them: the limited runs on
// the rows from NT 4.0 on.
template <typename Check>
void ForEachWindowsAndRights(Check check)
{
    for (const WindowsCase& windows : WindowsCases) {
        for (bool administrator : {true, false}) {
            SCOPED_TRACE(std::string(windows.name) + (administrator ? ", administrator" : ", limited"));
            MakeInstalledWorld(windows, administrator);
            check(windows.nt && !administrator);
        }
    }
}

void ExpectRightsMessage(const sim::MessageBoxShown& box)
{
    EXPECT_EQ(MissingRights, box.text);
    EXPECT_EQ("QUENDRA Dovrance 98", box.caption);
    EXPECT_EQ(0x10u, box.style);
}

}  // namespace

TEST(RemovalRights, FirstRunWithoutTheRightsSaysSoAndChangesNothing)
{
    // The body is a lambda, so a failed ASSERT inside it leaves only the current combination, and
    // ForEachWindowsAndRights goes on with the next.
    ForEachWindowsAndRights([](bool refused) {
        const std::vector<std::string> before = WholeState();
        // The path is quoted and no switch follows, which makes this the first run. WinMain gets a
        // null command line below, so this call is what supplies the text.
        sim::SetCommandLine("\"" + InstalledUninstaller + "\"");

        WinMain(nullptr, nullptr, nullptr, 0);

        const auto& boxes = sim::BoxesShown();
        // The confirmation comes first in both cases; a refusal adds the rights message as the
        // second box, after the user has agreed but before anything is changed.
        ASSERT_EQ(refused ? 2u : 1u, boxes.size());
        EXPECT_EQ("This will uninstall QUENDRA Dovrance 98.", boxes[0].text);
        if (refused) {
            ExpectRightsMessage(boxes[1]);
            EXPECT_EQ(before, WholeState());
            EXPECT_TRUE(sim::MessagesPosted().empty());  // the product is not asked to close
            EXPECT_TRUE(sim::ProgramsStarted().empty());
        } else {
            EXPECT_EQ(1u, sim::MessagesPosted().size());
            EXPECT_EQ(1u, sim::ProgramsStarted().size());
            // The copy takes the entry away once it has passed its own checks.
            EXPECT_TRUE(sim::KeyExists(HKEY_LOCAL_MACHINE, UninstallEntryPath));
            ASSERT_TRUE(RunStartedCopy());
            EXPECT_FALSE(sim::KeyExists(HKEY_LOCAL_MACHINE, UninstallEntryPath));
            // Still the one confirmation from the first run: the started copy shows no box of its
            // own.
            EXPECT_EQ(1u, sim::BoxesShown().size());
        }
        EXPECT_EQ(0, sim::OpenHandleCount());
    });
}

TEST(RemovalRights, RemovalRunStartedByHandWithoutTheRightsSaysSoAndChangesNothing)
{
    ForEachWindowsAndRights([](bool refused) {
        const std::vector<std::string> before = WholeState();
        sim::SetCommandLine("\"" + InstalledUninstaller + "\" /internally");

        WinMain(nullptr, nullptr, nullptr, 0);

        const auto& boxes = sim::BoxesShown();
        if (refused) {
            ASSERT_EQ(1u, boxes.size());
            ExpectRightsMessage(boxes[0]);
            EXPECT_EQ(before, WholeState());
            EXPECT_TRUE(sim::ProgramsStarted().empty());
        }
        for (const sim::MessageBoxShown& box : boxes) {
            // Where the run is allowed, other boxes may appear, since this test does not fix what
            // they say; only the rights message is ruled out.
            EXPECT_TRUE(refused || box.text != MissingRights);
        }
        EXPECT_EQ(0, sim::OpenHandleCount());
    });
}

// The check itself leaves nothing behind, on every Windows, with the rights or without; where it
// may, it really makes its test file (and so drops it again).
TEST(RemovalRights, TheCheckLeavesNothingBehind)
{
    for (const WindowsCase& windows : WindowsCases) {
        for (bool administrator : {true, false}) {
            // Each run tests with a file of its own: the removal run's ends in the next letter.
            for (int removalRun : {0, 1}) {
                SCOPED_TRACE(std::string(windows.name) + (administrator ? ", administrator" : ", limited") +
                             (removalRun ? ", removal run" : ", first run"));
                MakeInstalledWorld(windows, administrator);
                const bool refused = windows.nt && !administrator;
                const std::vector<std::string> before = WholeState();

                // 1 lets the uninstall go on and 0 stops it. The argument is 0 for the first run
                // and 1 for the removal run.
                EXPECT_EQ(refused ? 0 : 1, ConfirmRemovalRights(removalRun));

                EXPECT_EQ(before, WholeState());
                EXPECT_EQ(0, sim::OpenHandleCount());
                const std::string testFile = removalRun ? InstallFolder + "\\QuendraDovrancf" : TestFile;
                // The deletion must be the last event, so nothing logged may follow it. The empty
                // test comes first because back() must not be called on an empty list.
                const bool madeAndDropped =
                    !sim::Events().empty() && sim::Events().back() == "deleted " + sim::NormalPath(testFile);
                // Only an administrator on NT gets as far as making the file. A limited user there
                // is refused, and on 95, 98 and ME the check passes without a test file being
                // dropped.
                EXPECT_EQ(windows.nt && administrator, madeAndDropped);
            }
        }
    }
}

// Only a refusal stops the uninstall: what is missing needs no rights, and a name that is taken
// or a path that does not fit says nothing about them. On XP.
TEST(RemovalRights, OnlyARefusalCounts)
{
    struct EdgeCase {
        const char* name;
        bool administrator;
        std::function<void()> arrange;
        bool passes;
    };
    // Takes away the uninstall entry, which can refuse by itself, so that the rows using this
    // depend on the install folder alone.
    const auto noEntry = [] { sim::RemoveKey(HKEY_LOCAL_MACHINE, UninstallEntryPath); };
    const EdgeCase cases[] = {
        {"limited, the entry alone refuses", false, [] {
             // Points InstallPath at a folder that does not exist while the entry stays, so the
             // refusal can only come from the entry.
             sim::SetStringValue(HKEY_LOCAL_MACHINE, ProductKey, "InstallPath", InstallFolder + "\\Gone"); },
         false},
        {"limited, the install folder alone refuses", false, noEntry, false},
        {"limited, neither the entry nor the install folder there", false, [noEntry] {
             noEntry();
             sim::SetStringValue(HKEY_LOCAL_MACHINE, ProductKey, "InstallPath", InstallFolder + "\\Gone"); },
         true},
        {"limited, neither the entry nor InstallPath there", false, [noEntry] {
             noEntry();
             sim::RemoveValue(HKEY_LOCAL_MACHINE, ProductKey, "InstallPath"); },
         true},
        {"limited, neither the entry nor the product key there", false, [noEntry] {
             noEntry();
             sim::RemoveKey(HKEY_LOCAL_MACHINE, ProductKey); },
         true},
        {"limited, no entry, installed where the user may write", false, [noEntry] {
             noEntry();
             InstallFiles("C:\\Games\\Dovrance"); },
         true},
        {"limited, no entry, InstallPath of one character", false, [noEntry] {
             noEntry();
             sim::SetStringValue(HKEY_LOCAL_MACHINE, ProductKey, "InstallPath", "C"); },
         true},
        {"limited, no entry, the test file's name taken", false, [noEntry] {
             noEntry();
             // The file belongs to someone else, so the check must neither count the taken name as
             // a refusal nor delete the file; the comparison with the state before would show it
             // gone.
             sim::AddFile(TestFile, "someone's"); },
         true},
        {"administrator, the test file's name taken by a folder", true, [] { sim::AddFile(TestFile + "\\x", "x"); }, true},
        {"administrator, the test file's path would not fit", true, [] {
             // The folder has 3 + 245 = 248 characters and fits by itself, but a backslash and the
             // 15 letters of the test file's name bring it to 264, more than the 260 of MAX_PATH.
             const std::string longFolder = "C:\\" + std::string(245, 'd');
             InstallFiles(longFolder); },
         true},
        {"administrator, InstallPath empty", true, [] {
             sim::SetStringValue(HKEY_LOCAL_MACHINE, ProductKey, "InstallPath", ""); }, true},
    };
    for (const EdgeCase& row : cases) {
        SCOPED_TRACE(row.name);
        MakeInstalledWorld(WindowsCases[5], row.administrator);
        // Runs after the world is complete, because the rows remove or overwrite what it set up.
        // The state is recorded only after that, so the row's own changes do not count as the
        // check's.
        row.arrange();
        const std::vector<std::string> before = WholeState();

        EXPECT_EQ(row.passes ? 1 : 0, ConfirmRemovalRights(0));

        EXPECT_EQ(before, WholeState());
        EXPECT_EQ(0, sim::OpenHandleCount());
        // A refusal shows exactly one box; a pass shows none, even when the test file could not be
        // made.
        EXPECT_EQ(row.passes ? 0u : 1u, sim::BoxesShown().size());
    }
}
