/*
 * Runs the whole removal phase, and on its own the reader of the product's registry values,
 * against a simulated installation. Each case builds a fresh second-run world, alters it and only
 * then calls the code, since the expectations describe the altered world. A table varies the
 * stored InstallPath and checks which folder goes, whether a message appears and that the other
 * steps run regardless. The remaining tests fix the order of the steps and the reader's handling
 * of a missing key, bad arguments and data without a terminator.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "removal/removal_steps.h"
#include "sample_world.h"

namespace {

const char NoInstallPath[] = "Can not find install path to remove files.";

// message and folder together tell three outcomes apart: true with "" means no path could be read,
// false with "" means one was read but the file step left the sample's folder alone, and false
// with a folder means that folder was removed.
struct InstallPathCase {
    const char* name;
    std::function<void()> arrange;
    bool message;        // "Can not find install path..." shown
    std::string folder;  // the folder the file step removes; "" when the sample's folder stays
};

// Stores the bytes exactly as given, so each row decides whether a terminator is part of the
// value: InstallFolder alone has none, InstallFolder + '\0' has one.
void SetInstallPathBytes(DWORD type, const std::string& bytes)
{
    sim::SetRawValue(HKEY_LOCAL_MACHINE, ProductKey, "InstallPath", type, bytes);
}

// "C:\" is 3 characters, and 3 + 256 = 259; with its terminator the path takes 260 bytes, which
// just fills a MAX_PATH buffer.
const std::string LongestFolder = "C:\\" + std::string(256, 'x');  // 259 characters

const InstallPathCase InstallPathCases[] = {
    {"stored path", [] {}, false, InstallFolder},
    {"absent", [] { sim::RemoveValue(HKEY_LOCAL_MACHINE, ProductKey, "InstallPath"); }, true, ""},
    {"no product key", [] { sim::RemoveKey(HKEY_LOCAL_MACHINE, ProductKey); }, true, ""},
    {"empty", [] { SetInstallPathBytes(REG_SZ, std::string(1, '\0')); }, false, ""},
    {"one character", [] { SetInstallPathBytes(REG_SZ, std::string("C\0", 2)); }, false, ""},
    {"trailing backslash",
     [] { sim::SetStringValue(HKEY_LOCAL_MACHINE, ProductKey, "InstallPath", InstallFolder + "\\"); },
     false, InstallFolder},
    {"without terminator, short", [] { SetInstallPathBytes(REG_SZ, InstallFolder); }, false,
     InstallFolder},
    {"of another type", [] { SetInstallPathBytes(REG_BINARY, InstallFolder + '\0'); }, false,
     InstallFolder},
    {"259 characters", [] {
         // The folder is made first so that the later check for its absence proves something; a
         // folder that was never there would pass it too.
         sim::AddFolder(LongestFolder);
         SetInstallPathBytes(REG_SZ, LongestFolder + '\0'); },
     false, LongestFolder},
    {"260 bytes, no terminator", [] { SetInstallPathBytes(REG_SZ, std::string(260, 'x')); }, true, ""},
    {"260 bytes, the first a terminator", [] { SetInstallPathBytes(REG_SZ, '\0' + std::string(259, 'x')); },
     false, ""},
    // Files below a one-character path are not the product's: the file step needs two or more.
    {"one character, files below it", [] { InstallFiles("C"); }, false, ""},
    {"two characters: a drive", [] { InstallFiles("C:"); }, false, ""},
    {"three characters: a drive's root", [] { InstallFiles("C:\\"); }, false, ""},
    {"product key without rights", [] { sim::DenyKeyAccess(HKEY_LOCAL_MACHINE, ProductKey); }, true, ""},
    {"over 260 bytes", [] { SetInstallPathBytes(REG_SZ, std::string(300, 'x') + '\0'); }, true, ""},
};

}  // namespace

TEST(RemovalPhase, InstallPathDecidesTheFileStepAndTheMessage)
{
    for (const InstallPathCase& row : InstallPathCases) {
        SCOPED_TRACE(row.name);
        MakeSecondRunWorld();
        row.arrange();
        // Items, required removals and the first footprint are taken after the row's change and
        // before the run, because the run deletes the very keys and files they describe.
        sim::ProductItems items = sim::ReadProductItems();
        sim::RequiredRemovals required = sim::ReadRequiredRemovals();
        sim::Footprint before = sim::TakeFootprint();

        RunRemovalPhase();

        sim::Footprint after = sim::TakeFootprint();
        // The two lists look in opposite directions: this one reports changes to things that are
        // not the product's, the next one reports things that had to go and are still there.
        for (const std::string& change : sim::ForeignChanges(items, before, after)) {
            ADD_FAILURE() << change;
        }
        for (const std::string& item : sim::MissedRemovals(required, after)) {
            ADD_FAILURE() << item;
        }
        const auto& boxes = sim::BoxesShown();
        // An ASSERT, because boxes[0] is read below and would not exist if the message were
        // missing. It ends the whole test, so later rows do not run after a failure here.
        ASSERT_EQ(row.message ? 1u : 0u, boxes.size());
        if (row.message) {
            EXPECT_EQ(NoInstallPath, boxes[0].text);
            EXPECT_EQ("QUENDRA Dovrance 98", boxes[0].caption);
            EXPECT_EQ(0u, boxes[0].style);
        }
        // Shortcuts, keys and the script are handled whatever the install path.
        EXPECT_FALSE(sim::FileExists(StartupFolder + "\\" + ShortcutName));
        EXPECT_FALSE(sim::KeyExists(HKEY_CURRENT_USER, CompanyKey));
        EXPECT_TRUE(sim::FileExists(HandOffScript));
        if (row.folder.empty()) {
            EXPECT_TRUE(sim::FileExists(InstallFolder + "\\Dovrance.exe"));
            EXPECT_TRUE(sim::FileExists(InstalledUninstaller));
        } else {
            EXPECT_FALSE(sim::FolderExists(row.folder));
        }
        EXPECT_EQ(0, sim::OpenHandleCount());
    }
}

TEST(RemovalPhase, StepsRunInTheirOrderWithTheScriptLast)
{
    MakeSecondRunWorld();
    RunRemovalPhase();

    const auto& notices = sim::ShellNotices();
    ASSERT_EQ(3u, notices.size());
    EXPECT_EQ(StartupFolder + "\\" + ShortcutName, notices[0].path);
    EXPECT_EQ(ProgramsFolder + "\\" + ShortcutName, notices[1].path);
    EXPECT_EQ(SHCNE_RMDIR, notices[2].eventId);
    EXPECT_EQ(InstallFolder, notices[2].path);
    ASSERT_EQ(1u, sim::ProgramsStarted().size());
    EXPECT_EQ(HandOffScript, sim::StartedScript());
    // Nothing of the product is left but the running copy, which the script removes.
    EXPECT_FALSE(sim::FolderExists(CompanyFolder));
    // Guards the loop below, which would pass without checking anything if the list of keys came
    // back empty.
    EXPECT_TRUE(sim::ListKeys(HKEY_CURRENT_USER).size() > 0);
    for (const std::string& key : sim::ListKeys(HKEY_CURRENT_USER)) {
        EXPECT_EQ(std::string::npos, key.find("quendra")) << key;
    }
    for (const std::string& key : sim::ListKeys(HKEY_LOCAL_MACHINE)) {
        EXPECT_EQ(std::string::npos, key.find("quendra")) << key;
        // The App Paths entry ends in dovrance.exe and has no "quendra" in its path, so the search
        // above would miss it if it were left behind.
        EXPECT_EQ(std::string::npos, key.find("dovrance")) << key;
    }
}

// The first run reads the product key too: it must not make a key that a failed hand-off would
// leave behind.
TEST(RemovalPhase, ReaderLeavesAMissingProductKeyMissing)
{
    MakeSecondRunWorld();
    // The company key is the parent of the product key. Creating the product key again would bring
    // the parent back as well, so checking the parent at the end covers both.
    sim::RemoveKey(HKEY_LOCAL_MACHINE, CompanyKey);

    char out[MAX_PATH];
    // Filled with a character other than zero, so the empty string expected below can only come
    // from the reader.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(0, QueryProductSzValue(HKEY_LOCAL_MACHINE, "InstallPath", out));
    EXPECT_STREQ("", out);
    EXPECT_FALSE(sim::KeyExists(HKEY_LOCAL_MACHINE, CompanyKey));
}

TEST(RemovalPhase, ReaderRejectsBadArgumentsWithItsOwnMessages)
{
    struct BadArgumentCase {
        const char* valueName;
        bool nullOut;
        const char* message;
    };
    const BadArgumentCase cases[] = {
        {nullptr, false, "Error querying SZ value from registry. Invalid value name."},
        {"", false, "Error querying SZ value from registry. Invalid value name."},
        {"InstallPath", true, "Error querying SZ value from registry. Invalid return value."},
    };
    for (const BadArgumentCase& row : cases) {
        SCOPED_TRACE(row.message);
        MakeSecondRunWorld();
        char out[MAX_PATH];
        EXPECT_EQ(0, QueryProductSzValue(HKEY_LOCAL_MACHINE, row.valueName, row.nullOut ? nullptr : out));
        ASSERT_EQ(1u, sim::BoxesShown().size());
        EXPECT_EQ(row.message, sim::BoxesShown()[0].text);
        EXPECT_EQ(0x10u, sim::BoxesShown()[0].style);
        EXPECT_EQ(0, sim::OpenHandleCount());
    }
}

TEST(RemovalPhase, ReaderEmptiesTheWholeBufferBeforeReading)
{
    MakeSecondRunWorld();
    SetInstallPathBytes(REG_SZ, "C:\\Q");  // no terminator of its own
    char out[MAX_PATH];
    // The stored value is four bytes long. If the reader left the old contents in place, the text
    // would run on into the filler and read as "C:\Qzzz" and so forth.
    std::fill(out, out + MAX_PATH, 'z');
    ASSERT_EQ(1, QueryProductSzValue(HKEY_LOCAL_MACHINE, "InstallPath", out));
    EXPECT_STREQ("C:\\Q", out);
}
