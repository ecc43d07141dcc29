/*
 * Runs the uninstaller's first run in a simulated Windows and checks everything it leaves behind.
 * A table row prepares a world and an answer; the main test records files and registry keys, calls
 * RunConfirmationPhase, then compares message boxes, posted messages, files, keys and the started
 * program with the row. Where a copy should remain, that copy is run too, to show that the
 * uninstall entry goes only then. Smaller tests cover return values and the wait for the product
 * to close. The simulated world is shared global state, so it is reset before each case, and
 * faults are set before the call they should hit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "confirm/confirm_phase.h"
#include "sample_world.h"

namespace {

const char Question[] = "This will uninstall QUENDRA Dovrance 98.";
const char CopyFailed[] = "Can not copy uninstall.exe to TEMP.";
const char StartFailed[] = "Can not start uninstall.exe in TEMP.";

// One row of the table. copyPath and started are separate because a start through the shell can be
// recorded and still fail: then started is set while copyPath is empty, as the copy must be gone
// again.
struct FirstRunCase {
    const char* name;
    // Called after the default world and security model are set, so what a row sets here wins.
    std::function<void()> arrange;
    int answer;
    const char* error;      // the box after the question, or nullptr
    int closesPosted;       // WM_CLOSE messages posted
    std::string copyPath;   // where the copy must be, "" for no copy
    std::string started;    // the program started, "" for none
};

// Length must be at least 4, since the root and the closing backslash are always there.
// LongTemp(60) gives "C:\", 46 letters, a backslash at index 49, 9 letters and the last backslash:
// 3 + 46 + 1 + 9 + 1 = 60.
std::string LongTemp(int length)  // a folder path of exactly length characters
{
    std::string path = "C:\\";
    // Stops one character short, which leaves room for the closing backslash.
    while ((int)path.size() < length - 1) {
        // A separator falls at index 49, 99, 149 and so on, which keeps each folder name to 49
        // characters at most. The total length is then the only thing about the path that can be
        // too long.
        path += (path.size() % 50 == 49) ? '\\' : 't';
    }
    return path + "\\";
}

void Windows95()
{
    sim::SetWideFunctions(sim::WideMissing);
}

// NT 4.0: no random numbers, so the folder's number is counted.
void Nt4()
{
    sim::SetSecurityModel(sim::SecurityMissing);
}

// The copy in TEMP's folder with the nth number the system draws in a new world (from 1), or
// the nth counted.
std::string DrawnCopy(int n)
{
    // Worked out while the table is built, before a test runs. It matches a row's run only as long
    // as preparing the world draws no random numbers of its own.
    return "C:\\TEMP\\QuendraUninstall" + std::to_string(sim::FirstRandomNumbers(n).back()) + "\\uninstall.exe";
}

std::string CountedCopy(int n)
{
    return "C:\\TEMP\\QuendraUninstall" + std::to_string(n) + "\\uninstall.exe";
}

// The names a program of the user's that foresaw the system's next count numbers would take.
std::vector<std::string> NamesDrawnNext(int count)
{
    std::vector<std::string> names;
    // This has to look ahead without using the numbers up: the first run must still draw the same
    // ones, and a row may call this function twice and expect the same names.
    for (uint32_t number : sim::UpcomingRandomNumbers(count)) {
        names.push_back("C:\\TEMP\\QuendraUninstall" + std::to_string(number));
    }
    return names;
}

// TEMP, the folder's name with its number and a backslash, and uninstall.exe: 259 at most.
const int LongestTemp = MAX_PATH - 1 - (int)std::string("QuendraUninstall" + HandOffNumber + "\\uninstall.exe").size();
const int LongestTempCounted = MAX_PATH - 1 - (int)std::string("QuendraUninstall1\\uninstall.exe").size();

// The expected paths are fixed when the table is built, while the arrange functions run later, one
// per pass of the loop. The last two rows exceed MAX_PATH on purpose: a TEMP of 300 characters,
// and a module path of 280 + 13 = 293.
const FirstRunCase FirstRunCases[] = {
    {"cancel", [] { sim::AddWindow("QuendraDovrance"); }, IDCANCEL, nullptr, 0, "", ""},
    {"ok, product running", [] { sim::AddWindow("QuendraDovrance"); }, IDOK, nullptr, 1,
     TempHandOffCopy, TempHandOffCopy},
    {"ok, two product windows", [] {
         // Three windows, one message: it must go to the first product window, though another
         // program's window was added earlier.
         sim::AddWindow("Other");
         sim::AddWindow("QuendraDovrance");
         sim::AddWindow("QuendraDovrance");
     }, IDOK, nullptr, 1, TempHandOffCopy, TempHandOffCopy},
    {"ok, product not running", [] { sim::AddWindow("Other"); }, IDOK, nullptr, 0,
     TempHandOffCopy, TempHandOffCopy},
    {"failed box counts as ok", [] {}, 0, nullptr, 0, TempHandOffCopy, TempHandOffCopy},
    {"no uninstall list", [] { sim::RemoveKey(HKEY_LOCAL_MACHINE, UninstallListPath); }, IDOK,
     nullptr, 0, TempHandOffCopy, TempHandOffCopy},
    {"no uninstall entry", [] { sim::RemoveKey(HKEY_LOCAL_MACHINE, UninstallEntryPath); }, IDOK,
     nullptr, 0, TempHandOffCopy, TempHandOffCopy},
    {"running file has another name", [] {
         // The copy is expected under the same path as in the other rows, so its name does not
         // follow that of the running file.
         sim::AddFile("C:\\Setup\\remove dovrance.exe", ProgramBytes);
         sim::SetModulePath("C:\\Setup\\remove dovrance.exe"); },
     IDOK, nullptr, 0, TempHandOffCopy, TempHandOffCopy},
    {"read-only running file", [] { sim::AddFile(InstalledUninstaller, ProgramBytes, true); },
     IDOK, nullptr, 0, TempHandOffCopy, TempHandOffCopy},
    {"temp without trailing backslash", [] { sim::SetTempPath("C:\\TEMP"); }, IDOK, nullptr, 0,
     TempHandOffCopy, TempHandOffCopy},
    {"temp folder missing is made", [] { sim::SetTempPath("C:\\NEWTEMP\\"); }, IDOK, nullptr, 0,
     FirstHandOffFolderIn("C:\\NEWTEMP\\") + "\\uninstall.exe",
     FirstHandOffFolderIn("C:\\NEWTEMP\\") + "\\uninstall.exe"},
    {"earlier copy in TEMP left as it is", [] { sim::AddFile("C:\\TEMP\\uninstall.exe", "old copy"); },
     IDOK, nullptr, 0, TempHandOffCopy, TempHandOffCopy},
    {"earlier copy in TEMP still running", [] {
         // The old copy lies directly in TEMP, while the new one goes into a folder of its own
         // below it, so a locked old file is not in the way.
         sim::AddFile("C:\\TEMP\\uninstall.exe", "old copy");
         sim::LockFile("C:\\TEMP\\uninstall.exe", -1); },
     IDOK, nullptr, 0, TempHandOffCopy, TempHandOffCopy},
    // A program of the user's that foresaw the numbers the system draws next, and took the names.
    {"folder name drawn taken: the next one drawn",
     [] { sim::AddFile(NamesDrawnNext(1)[0] + "\\mine.txt", "mine"); }, IDOK, nullptr, 0, DrawnCopy(2), DrawnCopy(2)},
    {"folder name drawn taken by a file", [] { sim::AddFile(NamesDrawnNext(1)[0], "mine"); },
     IDOK, nullptr, 0, DrawnCopy(2), DrawnCopy(2)},
    {"folder names drawn taken by links, one pointing nowhere", [] {
         // A link counts as taken even when its target does not exist. With the first two names
         // used up, the third number drawn gives the folder.
         sim::AddSymbolicLink(NamesDrawnNext(2)[0], "C:\\Documents", true);
         sim::AddSymbolicLink(NamesDrawnNext(2)[1], "C:\\Nowhere", true); },
     IDOK, nullptr, 0, DrawnCopy(3), DrawnCopy(3)},
    {"the next 199 names drawn taken: the last try", [] {
         // 199 taken names leave exactly one try, the 200th, which must still succeed; the next
         // row takes that one as well.
         for (const std::string& name : NamesDrawnNext(199)) {
             sim::AddFolder(name);
         } },
     IDOK, nullptr, 0, DrawnCopy(200), DrawnCopy(200)},
    {"the next 200 names drawn taken", [] {
         // With all 200 tries used up the first run gives up, reports the failed copy and leaves
         // nothing new behind.
         for (const std::string& name : NamesDrawnNext(200)) {
             sim::AddFolder(name);
         } },
     IDOK, CopyFailed, 0, "", ""},
    // The names counted before no longer tell anyone where the folder goes.
    {"the counted names taken by a folder and links: they no longer matter", [] {
         sim::AddFile("C:\\TEMP\\QuendraUninstall1\\mine.txt", "mine");
         sim::AddSymbolicLink("C:\\TEMP\\QuendraUninstall2", "C:\\Documents", true); },
     IDOK, nullptr, 0, TempHandOffCopy, TempHandOffCopy},
    {"every counted name taken: it no longer matters", [] {
         for (int n = 1; n <= 200; ++n) {
             sim::AddFolder("C:\\TEMP\\QuendraUninstall" + std::to_string(n));
         } },
     IDOK, nullptr, 0, TempHandOffCopy, TempHandOffCopy},
    // Where Windows draws no numbers, they are counted as before.
    {"NT 4.0: the first folder name taken: the next one", [] {
         // Replaces the security model the test has just set, which is why the arrange function
         // has to run after it.
         Nt4();
         sim::AddFile(CountedTempHandOffFolder + "\\mine.txt", "mine"); },
     IDOK, nullptr, 0, CountedCopy(2), CountedCopy(2)},
    {"NT 4.0: every folder name taken", [] {
         Nt4();
         // Counting ends at 200 as drawing does, so these folders block every try.
         for (int n = 1; n <= 200; ++n) {
             sim::AddFolder("C:\\TEMP\\QuendraUninstall" + std::to_string(n));
         } },
     IDOK, CopyFailed, 0, "", ""},
    {"Windows 95: folder names taken by a folder and a file: the next one", [] {
         // Both a folder and a plain file block a name: 1 and 2 are taken here, so the copy goes
         // into folder 3.
         Windows95();
         sim::AddFolder(CountedTempHandOffFolder);
         sim::AddFile("C:\\TEMP\\QuendraUninstall2", "mine"); },
     IDOK, nullptr, 0, CountedCopy(3), CountedCopy(3)},
    {"folder cannot be made: TEMP is a file", [] {
         sim::AddFile("C:\\FILETEMP", "not a folder");
         sim::SetTempPath("C:\\FILETEMP\\"); },
     IDOK, CopyFailed, 0, "", ""},
    // A server's name alone: a folder there would be a share, which no program makes.
    {"folder cannot be made: TEMP a server without a share", [] {
         sim::AddFolder("\\\\server");
         sim::SetTempPath("\\\\server\\"); },
     IDOK, CopyFailed, 0, "", ""},
    {"copy fails", [] { sim::FailCopyFile(true); }, IDOK, CopyFailed, 0, "", ""},
    {"start fails", [] { sim::FailCall("CreateProcessA", 1); }, IDOK, StartFailed, 0, "", ""},
    // Windows 95, 98 and ME start the copy through the shell.
    {"start fails, Windows 95", [] { Windows95(); sim::SetShellExecuteResult(2); }, IDOK, StartFailed,
     0, "", CountedTempHandOffCopy},
    {"start result 32 is a failure, Windows 95", [] { Windows95(); sim::SetShellExecuteResult(32); },
     IDOK, StartFailed, 0, "", CountedTempHandOffCopy},
    {"start result 33 is a start, Windows 95", [] { Windows95(); sim::SetShellExecuteResult(33); }, IDOK,
     nullptr, 0, CountedTempHandOffCopy, CountedTempHandOffCopy},
    {"temp path at the limit", [] { sim::AddFolder(LongTemp(LongestTemp)); sim::SetTempPath(LongTemp(LongestTemp)); },
     IDOK, nullptr, 0, FirstHandOffFolderIn(LongTemp(LongestTemp)) + "\\uninstall.exe",
     FirstHandOffFolderIn(LongTemp(LongestTemp)) + "\\uninstall.exe"},
    {"temp path one past the limit", [] {
         // The folder exists, so only the length can be the reason for the failure: the copy's
         // path would have 260 characters, and with its null it no longer fits MAX_PATH.
         sim::AddFolder(LongTemp(LongestTemp + 1));
         sim::SetTempPath(LongTemp(LongestTemp + 1)); },
     IDOK, CopyFailed, 0, "", ""},
    {"NT 4.0: temp path at the limit of a counted name", [] {
         Nt4();
         sim::AddFolder(LongTemp(LongestTempCounted));
         sim::SetTempPath(LongTemp(LongestTempCounted)); },
     IDOK, nullptr, 0, FirstHandOffFolderIn(LongTemp(LongestTempCounted), false) + "\\uninstall.exe",
     FirstHandOffFolderIn(LongTemp(LongestTempCounted), false) + "\\uninstall.exe"},
    {"temp path longer than its buffer", [] { sim::SetTempPath(LongTemp(300)); }, IDOK, CopyFailed,
     0, "", ""},
    {"module path cut off", [] { sim::SetModulePath(LongTemp(280) + "uninstall.exe"); }, IDOK,
     CopyFailed, 0, "", ""},
};

}  // namespace

// The ASSERT checks guard the indexing that follows them. When one fails it ends the whole test,
// so the later rows do not run; a failed EXPECT lets the loop go on.
TEST(ConfirmationPhase, EachPathChangesWhatItMustAndNothingElse)
{
    for (const FirstRunCase& row : FirstRunCases) {
        SCOPED_TRACE(row.name);
        MakeFirstRunWorld();
        // The rows are about TEMP: an administrator on XP and 2000 makes the folder there.
        sim::SetSecurityModel(sim::SecurityWithoutLabels);
        row.arrange();
        sim::QueueAnswer(row.answer);
        // Taken after the row's own changes, so files the row added count as having been there
        // before.
        std::vector<std::string> filesBefore = sim::ListEntries();
        std::vector<std::string> contentsBefore;
        // contentsBefore runs parallel to filesBefore: the same index means the same entry.
        for (const std::string& entry : filesBefore) {
            contentsBefore.push_back(sim::FileContents(entry));
        }
        const std::string otherEntry = UninstallListPath + "\\OtherProgram";
        // Read from the world and not assumed, because some rows remove the uninstall entry or the
        // whole list before the run.
        bool otherEntryBefore = sim::KeyExists(HKEY_LOCAL_MACHINE, otherEntry);
        bool entryBefore = sim::KeyExists(HKEY_LOCAL_MACHINE, UninstallEntryPath);

        RunConfirmationPhase();

        const auto& boxes = sim::BoxesShown();
        ASSERT_GE(boxes.size(), 1u);
        EXPECT_EQ(Question, boxes[0].text);
        EXPECT_EQ("QUENDRA Dovrance 98", boxes[0].caption);
        EXPECT_EQ(0x21u, boxes[0].style);
        // A box too many fails as well as one too few, and boxes[1] is read only once two are
        // known to exist.
        ASSERT_EQ(row.error ? 2u : 1u, boxes.size());
        if (row.error) {
            EXPECT_EQ(row.error, boxes[1].text);
            EXPECT_EQ("QUENDRA Dovrance 98", boxes[1].caption);
            EXPECT_EQ(0x10u, boxes[1].style);
        }

        ASSERT_EQ(row.closesPosted, (int)sim::MessagesPosted().size());
        for (const sim::PostedMessage& posted : sim::MessagesPosted()) {
            EXPECT_EQ("QuendraDovrance", posted.windowClass);
            EXPECT_EQ(0, posted.windowIndex);
            EXPECT_EQ((unsigned)WM_CLOSE, posted.message);
            EXPECT_EQ(0u, posted.wParam);
            EXPECT_EQ(0, posted.lParam);
        }

        // The entry is the copy's to take away, once it has passed its checks: after a failed
        // hand-off the product is still listed.
        EXPECT_EQ(entryBefore, sim::KeyExists(HKEY_LOCAL_MACHINE, UninstallEntryPath));
        EXPECT_EQ(otherEntryBefore, sim::KeyExists(HKEY_LOCAL_MACHINE, otherEntry));

        if (!row.copyPath.empty()) {
            EXPECT_EQ(ProgramBytes, sim::FileContents(row.copyPath));
            // Matters for the row whose running file is read-only: the copy must not inherit that
            // attribute.
            EXPECT_FALSE(sim::IsReadOnly(row.copyPath));
        } else {
            // Without a copy the list must be exactly the old one. After a failed start this means
            // that both the copy and the folder made for it were taken back.
            EXPECT_EQ(filesBefore, sim::ListEntries());
        }
        // The first run itself never deletes or changes a file that was there.
        std::vector<std::string> filesAfter = sim::ListEntries();
        // Searched by name, since a new folder and file can shift the positions in the list.
        for (size_t i = 0; i < filesBefore.size(); ++i) {
            EXPECT_NE(filesAfter.end(), std::find(filesAfter.begin(), filesAfter.end(), filesBefore[i]))
                << filesBefore[i];
            EXPECT_EQ(contentsBefore[i], sim::FileContents(filesBefore[i])) << filesBefore[i];
        }

        // A failing CreateProcessA leaves no record, so "start fails" expects 0. The shell's start
        // is recorded even when its result, such as 2 or 32, means failure, so those rows expect
        // 1.
        ASSERT_EQ(row.started.empty() ? 0u : 1u, sim::ProgramsStarted().size());
        if (!row.started.empty()) {
            const sim::ProgramStarted& started = sim::ProgramsStarted()[0];
            EXPECT_EQ(row.started, started.file);
            EXPECT_EQ("/internally", started.parameters);
            EXPECT_EQ("", started.verb);
            EXPECT_EQ(SW_MINIMIZE, started.showCommand);
            char reported[MAX_PATH] = {0};
            GetTempPathA(MAX_PATH, reported);
            // TEMP, the folder that holds the copy's own, with the backslash the path was built with.
            std::string expected = reported;
            // One row sets TEMP without its trailing backslash; adding one only where it is
            // missing lets a single comparison serve both forms.
            expected += expected.back() == '\\' ? "" : "\\";
            // The copy starts in TEMP and not in its own folder: Windows does not remove a folder
            // that is a running program's current directory.
            EXPECT_EQ(expected, started.directory);
        }
        EXPECT_EQ(0, sim::OpenHandleCount());
        // The copy that stayed to run takes the entry away.
        if (!row.copyPath.empty()) {
            // Comes last because running the copy changes the world the checks above look at. The
            // condition is copyPath and not started, as a failed shell start has a program
            // recorded but no copy left to run.
            ASSERT_TRUE(RunStartedCopy());
            EXPECT_FALSE(sim::KeyExists(HKEY_LOCAL_MACHINE, UninstallEntryPath));
            EXPECT_EQ(otherEntryBefore, sim::KeyExists(HKEY_LOCAL_MACHINE, otherEntry));
        }
    }
}

TEST(ConfirmationPhase, CloseRunningApplicationReturnsOneWhetherOrNotTheProductRuns)
{
    sim::ResetWorld();
    EXPECT_EQ(1, CloseRunningApplication());
    sim::AddWindow("QuendraDovrance");
    EXPECT_EQ(1, CloseRunningApplication());
    // One message after two calls: the first call, with no product window, posted none. The return
    // value alone does not tell the two cases apart.
    EXPECT_EQ(1u, sim::MessagesPosted().size());
}

TEST(ConfirmationPhase, RelaunchReportsItsOutcome)
{
    MakeFirstRunWorld();
    EXPECT_EQ(1, RelaunchFromTemp());
    sim::FailCopyFile(true);
    EXPECT_EQ(0, RelaunchFromTemp());
    // The copy failure stays on until it is switched off. Left on, it would end the third call
    // before CreateProcessA, and the failing start would go untested.
    sim::FailCopyFile(false);
    sim::FailCall("CreateProcessA", 1);  // counted from here
    EXPECT_EQ(0, RelaunchFromTemp());
}

// The first run waits, for a bounded time, until the process of the product's first window has
// ended, and only then copies itself and goes on.
TEST(ConfirmationPhase, WaitsForTheProductToEndAfterAskingItToClose)
{
    struct WaitCase {
        const char* name;
        std::function<void()> arrange;
        long long clockMs;  // how long the first run waited
        // Kept apart from clockMs because a process that ends at once is waited for in 0 ms: the
        // clock then reads the same as with no wait at all.
        bool waited;
    };
    // A product window whose process ends closesAfterMs after it is asked to close (-1: never).
    auto productWindow = [](long long closesAfterMs, bool openable) {
        sim::AddWindow("QuendraDovrance");
        // Names no window, so it has to follow the AddWindow call it belongs to.
        sim::SetWindowProcess(closesAfterMs, openable);
    };
    const WaitCase cases[] = {
        {"not running", [] {}, 0, false},
        {"ends at once", [=] { productWindow(0, true); }, 0, true},
        {"ends after 1.5 s", [=] { productWindow(1500, true); }, 1500, true},
        {"never ends: gives up after 30 s", [=] { productWindow(-1, true); }, 30000, true},
        {"cannot be opened: no wait", [=] { productWindow(1500, false); }, 0, false},
        {"two windows: only the first one's process", [=] {
             // The second window's process never ends, so waiting for both would take the clock to
             // 30000 and not 2000.
             productWindow(2000, true);
             productWindow(-1, true); },
         2000, true},
    };
    for (const WaitCase& row : cases) {
        SCOPED_TRACE(row.name);
        MakeFirstRunWorld();
        row.arrange();

        // No answer is queued in this test, yet each case must get as far as copying and starting.
        RunConfirmationPhase();

        EXPECT_EQ(row.clockMs, sim::ClockMs());
        const std::vector<std::string>& events = sim::Events();
        // rfind with position 0 can match only at the start of the text, so this finds the first
        // event that begins with "waited".
        auto waited = std::find_if(events.begin(), events.end(), [](const std::string& e) {
            return e.rfind("waited", 0) == 0;
        });
        EXPECT_EQ(row.waited, waited != events.end());
        if (waited != events.end()) {
            // 16 is WM_CLOSE. The event directly before the wait must be the request to close, or
            // the wait would be for a product nobody had asked to end.
            EXPECT_EQ("posted 16 to QuendraDovrance", *(waited - 1)) << "asked first, then waited";
            // Exactly one wait, so the 30 seconds limit the whole delay and do not start again.
            EXPECT_EQ(1, std::count_if(events.begin(), events.end(), [](const std::string& e) {
                          return e.rfind("waited", 0) == 0;
                      }));
        }
        auto copied = std::find(events.begin(), events.end(), "copied to " + sim::NormalPath(TempCopy));
        EXPECT_NE(events.end(), copied);
        if (waited != events.end()) {
            // Events are stored in the order they happened, so comparing positions compares times.
            EXPECT_LT(waited, copied) << "copied only after the wait";
        }
        // Holds for every case: neither a product that never ends nor a process that cannot be
        // opened stops the uninstall.
        EXPECT_EQ(1u, sim::ProgramsStarted().size());
        EXPECT_EQ(0, sim::OpenHandleCount());
    }
}
