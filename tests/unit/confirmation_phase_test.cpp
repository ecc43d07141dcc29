#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "confirm/confirm_phase.h"
#include "sample_world.h"

namespace {

const char Question[] = "This will uninstall QUENDRA Dovrance 98.";
const char CopyFailed[] = "Can not copy uninstall.exe to TEMP.";
const char StartFailed[] = "Can not start uninstall.exe in TEMP.";

struct FirstRunCase {
    const char* name;
    std::function<void()> arrange;
    int answer;
    const char* error;      // the box after the question, or nullptr
    int closesPosted;       // WM_CLOSE messages posted
    bool entryDeleted;      // only once the copy has started
    std::string copyPath;   // where the copy must be, "" for no copy
    bool started;
};

std::string LongTemp(int length)  // a folder path of exactly length characters
{
    std::string path = "C:\\";
    while ((int)path.size() < length - 1) {
        path += (path.size() % 50 == 49) ? '\\' : 't';
    }
    return path + "\\";
}

void Windows95()
{
    sim::SetWideFunctions(sim::WideMissing);
}

const FirstRunCase FirstRunCases[] = {
    {"cancel", [] { sim::AddWindow("QuendraDovrance"); }, IDCANCEL, nullptr, 0, false, "", false},
    {"ok, product running", [] { sim::AddWindow("QuendraDovrance"); }, IDOK, nullptr, 1, true,
     TempHandOffCopy, true},
    {"ok, two product windows", [] {
         sim::AddWindow("Other");
         sim::AddWindow("QuendraDovrance");
         sim::AddWindow("QuendraDovrance");
     }, IDOK, nullptr, 1, true, TempHandOffCopy, true},
    {"ok, product not running", [] { sim::AddWindow("Other"); }, IDOK, nullptr, 0, true,
     TempHandOffCopy, true},
    {"failed box counts as ok", [] {}, 0, nullptr, 0, true, TempHandOffCopy, true},
    {"no uninstall list", [] { sim::RemoveKey(HKEY_LOCAL_MACHINE, UninstallListPath); }, IDOK,
     nullptr, 0, true, TempHandOffCopy, true},
    {"no uninstall entry", [] { sim::RemoveKey(HKEY_LOCAL_MACHINE, UninstallEntryPath); }, IDOK,
     nullptr, 0, true, TempHandOffCopy, true},
    {"running file has another name", [] {
         sim::AddFile("C:\\Setup\\remove dovrance.exe", ProgramBytes);
         sim::SetModulePath("C:\\Setup\\remove dovrance.exe"); },
     IDOK, nullptr, 0, true, TempHandOffCopy, true},
    {"read-only running file", [] { sim::AddFile(InstalledUninstaller, ProgramBytes, true); },
     IDOK, nullptr, 0, true, TempHandOffCopy, true},
    {"temp without trailing backslash", [] { sim::SetTempPath("C:\\TEMP"); }, IDOK, nullptr, 0,
     true, TempHandOffCopy, true},
    {"temp folder missing is made", [] { sim::SetTempPath("C:\\NEWTEMP\\"); }, IDOK, nullptr, 0,
     true, "C:\\NEWTEMP\\QuendraUninstall1\\uninstall.exe", true},
    {"earlier copy in TEMP left as it is", [] { sim::AddFile("C:\\TEMP\\uninstall.exe", "old copy"); },
     IDOK, nullptr, 0, true, TempHandOffCopy, true},
    {"earlier copy in TEMP still running", [] {
         sim::AddFile("C:\\TEMP\\uninstall.exe", "old copy");
         sim::LockFile("C:\\TEMP\\uninstall.exe", -1); },
     IDOK, nullptr, 0, true, TempHandOffCopy, true},
    {"folder name taken: the next one", [] { sim::AddFile(TempHandOffFolder + "\\mine.txt", "mine"); },
     IDOK, nullptr, 0, true, "C:\\TEMP\\QuendraUninstall2\\uninstall.exe", true},
    {"folder name taken by a file", [] { sim::AddFile(TempHandOffFolder, "mine"); },
     IDOK, nullptr, 0, true, "C:\\TEMP\\QuendraUninstall2\\uninstall.exe", true},
    {"folder names taken by links, one pointing nowhere", [] {
         sim::AddSymbolicLink(TempHandOffFolder, "C:\\Documents", true);
         sim::AddSymbolicLink("C:\\TEMP\\QuendraUninstall2", "C:\\Nowhere", true); },
     IDOK, nullptr, 0, true, "C:\\TEMP\\QuendraUninstall3\\uninstall.exe", true},
    {"every folder name taken", [] {
         for (int n = 1; n <= 200; ++n) {
             sim::AddFolder("C:\\TEMP\\QuendraUninstall" + std::to_string(n));
         } },
     IDOK, CopyFailed, 0, false, "", false},
    {"folder cannot be made: TEMP is a file", [] {
         sim::AddFile("C:\\FILETEMP", "not a folder");
         sim::SetTempPath("C:\\FILETEMP\\"); },
     IDOK, CopyFailed, 0, false, "", false},
    {"copy fails", [] { sim::FailCopyFile(true); }, IDOK, CopyFailed, 0, false, "", false},
    {"start fails", [] { sim::FailCall("CreateProcessA", 1); }, IDOK, StartFailed, 0, false, "", false},
    // Windows 95, 98 and ME start the copy through the shell.
    {"start fails, Windows 95", [] { Windows95(); sim::SetShellExecuteResult(2); }, IDOK, StartFailed,
     0, false, "", true},
    {"start result 32 is a failure, Windows 95", [] { Windows95(); sim::SetShellExecuteResult(32); },
     IDOK, StartFailed, 0, false, "", true},
    {"start result 33 is a start, Windows 95", [] { Windows95(); sim::SetShellExecuteResult(33); }, IDOK,
     nullptr, 0, true,
     TempHandOffCopy, true},
    // TEMP, the folder's name with its number and a backslash, and uninstall.exe: 259 at most.
    {"temp path at the limit", [] { sim::AddFolder(LongTemp(228)); sim::SetTempPath(LongTemp(228)); },
     IDOK, nullptr, 0, true, LongTemp(228) + "QuendraUninstall1\\uninstall.exe", true},
    {"temp path one past the limit", [] { sim::AddFolder(LongTemp(229)); sim::SetTempPath(LongTemp(229)); },
     IDOK, CopyFailed, 0, false, "", false},
    {"temp path longer than its buffer", [] { sim::SetTempPath(LongTemp(300)); }, IDOK, CopyFailed,
     0, false, "", false},
    {"module path cut off", [] { sim::SetModulePath(LongTemp(280) + "uninstall.exe"); }, IDOK,
     CopyFailed, 0, false, "", false},
};

}  // namespace

TEST(ConfirmationPhase, EachPathChangesWhatItMustAndNothingElse)
{
    for (const FirstRunCase& row : FirstRunCases) {
        SCOPED_TRACE(row.name);
        MakeFirstRunWorld();
        // The rows are about TEMP: an administrator on XP and 2000 makes the folder there.
        sim::SetSecurityModel(sim::SecurityWithoutLabels);
        row.arrange();
        sim::QueueAnswer(row.answer);
        std::vector<std::string> filesBefore = sim::ListEntries();
        std::vector<std::string> contentsBefore;
        for (const std::string& entry : filesBefore) {
            contentsBefore.push_back(sim::FileContents(entry));
        }
        const std::string otherEntry = UninstallListPath + "\\OtherProgram";
        bool otherEntryBefore = sim::KeyExists(HKEY_LOCAL_MACHINE, otherEntry);
        bool entryBefore = sim::KeyExists(HKEY_LOCAL_MACHINE, UninstallEntryPath);

        RunConfirmationPhase();

        const auto& boxes = sim::BoxesShown();
        ASSERT_GE(boxes.size(), 1u);
        EXPECT_EQ(Question, boxes[0].text);
        EXPECT_EQ("QUENDRA Dovrance 98", boxes[0].caption);
        EXPECT_EQ(0x21u, boxes[0].style);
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

        EXPECT_EQ(!row.entryDeleted, sim::KeyExists(HKEY_LOCAL_MACHINE, UninstallEntryPath));
        if (row.entryDeleted && entryBefore) {
            const std::vector<std::string>& events = sim::Events();
            auto started = std::find_if(events.begin(), events.end(), [](const std::string& e) {
                return e.rfind("started ", 0) == 0;
            });
            auto deleted = std::find(events.begin(), events.end(),
                                     "deleted key hklm\\" + sim::NormalPath(UninstallEntryPath));
            EXPECT_NE(events.end(), deleted);
            EXPECT_LT(started, deleted) << "the entry goes after the copy has started";
        }
        EXPECT_EQ(otherEntryBefore, sim::KeyExists(HKEY_LOCAL_MACHINE, otherEntry));

        if (!row.copyPath.empty()) {
            EXPECT_EQ(ProgramBytes, sim::FileContents(row.copyPath));
            EXPECT_FALSE(sim::IsReadOnly(row.copyPath));
        } else {
            EXPECT_EQ(filesBefore, sim::ListEntries());
        }
        // The first run itself never deletes or changes a file that was there.
        std::vector<std::string> filesAfter = sim::ListEntries();
        for (size_t i = 0; i < filesBefore.size(); ++i) {
            EXPECT_NE(filesAfter.end(), std::find(filesAfter.begin(), filesAfter.end(), filesBefore[i]))
                << filesBefore[i];
            EXPECT_EQ(contentsBefore[i], sim::FileContents(filesBefore[i])) << filesBefore[i];
        }

        ASSERT_EQ(row.started ? 1u : 0u, sim::ProgramsStarted().size());
        if (row.started) {
            const sim::ProgramStarted& started = sim::ProgramsStarted()[0];
            EXPECT_EQ(row.copyPath.empty() ? TempHandOffCopy : row.copyPath, started.file);
            EXPECT_EQ("/internally", started.parameters);
            EXPECT_EQ("", started.verb);
            EXPECT_EQ(SW_MINIMIZE, started.showCommand);
            char reported[MAX_PATH] = {0};
            GetTempPathA(MAX_PATH, reported);
            // TEMP, the folder that holds the copy's own, with the backslash the path was built with.
            std::string expected = reported;
            expected += expected.back() == '\\' ? "" : "\\";
            EXPECT_EQ(expected, started.directory);
        }
        EXPECT_EQ(0, sim::OpenHandleCount());
    }
}

TEST(ConfirmationPhase, CloseRunningApplicationReturnsOneWhetherOrNotTheProductRuns)
{
    sim::ResetWorld();
    EXPECT_EQ(1, CloseRunningApplication());
    sim::AddWindow("QuendraDovrance");
    EXPECT_EQ(1, CloseRunningApplication());
    EXPECT_EQ(1u, sim::MessagesPosted().size());
}

TEST(ConfirmationPhase, RelaunchReportsItsOutcome)
{
    MakeFirstRunWorld();
    EXPECT_EQ(1, RelaunchFromTemp());
    sim::FailCopyFile(true);
    EXPECT_EQ(0, RelaunchFromTemp());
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
        bool waited;
    };
    // A product window whose process ends closesAfterMs after it is asked to close (-1: never).
    auto productWindow = [](long long closesAfterMs, bool openable) {
        sim::AddWindow("QuendraDovrance");
        sim::SetWindowProcess(closesAfterMs, openable);
    };
    const WaitCase cases[] = {
        {"not running", [] {}, 0, false},
        {"ends at once", [=] { productWindow(0, true); }, 0, true},
        {"ends after 1.5 s", [=] { productWindow(1500, true); }, 1500, true},
        {"never ends: gives up after 30 s", [=] { productWindow(-1, true); }, 30000, true},
        {"cannot be opened: no wait", [=] { productWindow(1500, false); }, 0, false},
        {"two windows: only the first one's process", [=] {
             productWindow(2000, true);
             productWindow(-1, true); },
         2000, true},
    };
    for (const WaitCase& row : cases) {
        SCOPED_TRACE(row.name);
        MakeFirstRunWorld();
        row.arrange();

        RunConfirmationPhase();

        EXPECT_EQ(row.clockMs, sim::ClockMs());
        const std::vector<std::string>& events = sim::Events();
        auto waited = std::find_if(events.begin(), events.end(), [](const std::string& e) {
            return e.rfind("waited", 0) == 0;
        });
        EXPECT_EQ(row.waited, waited != events.end());
        if (waited != events.end()) {
            EXPECT_EQ("posted 16 to QuendraDovrance", *(waited - 1)) << "asked first, then waited";
            EXPECT_EQ(1, std::count_if(events.begin(), events.end(), [](const std::string& e) {
                          return e.rfind("waited", 0) == 0;
                      }));
        }
        auto copied = std::find(events.begin(), events.end(), "copied to " + sim::NormalPath(TempCopy));
        EXPECT_NE(events.end(), copied);
        if (waited != events.end()) {
            EXPECT_LT(waited, copied) << "copied only after the wait";
        }
        EXPECT_EQ(1u, sim::ProgramsStarted().size());
        EXPECT_EQ(0, sim::OpenHandleCount());
    }
}
