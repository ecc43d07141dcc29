// The folder the first run makes in TEMP for its copy and script: its security follows the
// rights the run holds and what this Windows knows, and a program of the user without an
// administrator's rights can change nothing in it where the run holds them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "confirm/confirm_phase.h"
#include "platform/hand_off_folder.h"
#include "sample_world.h"
#include "sim/product_items.h"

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
        {"no administrator's rights, folders 1 to 199 taken in TEMP", [] {
             sim::SetElevated(false);
             for (int n = 1; n < 200; ++n) {
                 sim::AddFolder(TempFolder + "QuendraUninstall" + std::to_string(n));
             } },
         TempFolder + "QuendraUninstall200", "", true},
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
        {"administrator, Vista: folders 1 to 200 taken in the system's Temp", [] {
             for (int n = 1; n <= 200; ++n) {
                 sim::AddFolder(SystemTempFolder + "QuendraUninstall" + std::to_string(n));
             } },
         "Can not copy uninstall.exe to TEMP."},
        {"administrator, XP: folders 1 to 200 taken in TEMP", [] {
             sim::SetSecurityModel(sim::SecurityWithoutLabels);
             for (int n = 1; n <= 200; ++n) {
                 sim::AddFolder(TempFolder + "QuendraUninstall" + std::to_string(n));
             } },
         "Can not copy uninstall.exe to TEMP."},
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

// Both runs as Windows runs them, then the script (whose text goes into script), on a machine
// with the product installed. False when no copy was started or the script did not end by itself.
static bool UninstallAll(sim::ProductItems& items, sim::RequiredRemovals& required, sim::Footprint& before,
                         std::string& script)
{
    InstallFiles(InstallFolder);
    InstallKeysAndShortcuts();
    items = sim::ReadProductItems();
    required = sim::ReadRequiredRemovals();
    before = sim::TakeFootprint();
    WinMain(nullptr, nullptr, nullptr, 0);
    if (!RunStartedCopy()) {
        return false;
    }
    script = sim::FileContents(sim::StartedScript());
    return sim::RunScript(sim::StartedScript(), true).empty();
}

static void ExpectNothingLeft(const sim::ProductItems& items, const sim::RequiredRemovals& required,
                              const sim::Footprint& before)
{
    sim::Footprint after = sim::TakeFootprint();
    for (const std::string& change : sim::ForeignChanges(items, before, after)) {
        ADD_FAILURE() << change;
    }
    for (const std::string& item : sim::MissedRemovals(required, after)) {
        ADD_FAILURE() << item;
    }
    for (const std::string& entry : sim::LeftInTemp(before)) {
        ADD_FAILURE() << "left in TEMP: " << entry;
    }
    EXPECT_EQ(1u, sim::BoxesShown().size());  // the question only
}

// Other folders hold the lower numbers, so that the program's folder has a 9 in its number:
// the script names that folder, and the uninstall removes it and leaves the others.
TEST(HandOffFolder, AFolderNumberWithANineIsRemovedAtTheEnd)
{
    struct NumberCase {
        int number;
        bool elevated;  // the system's Temp on Vista and later, else TEMP, as an administrator on XP
    };
    const NumberCase cases[] = {{9, true}, {19, false}, {90, true}, {199, false}};
    for (const NumberCase& row : cases) {
        SCOPED_TRACE(row.number);
        MakeFirstRunWorld();
        if (!row.elevated) {
            sim::SetSecurityModel(sim::SecurityWithoutLabels);
        }
        const std::string parent = row.elevated ? SystemTempFolder : TempFolder;
        for (int n = 1; n < row.number; ++n) {
            sim::AddFolder(parent + "QuendraUninstall" + std::to_string(n));
        }
        const std::string folder = parent + "QuendraUninstall" + std::to_string(row.number);
        sim::ProductItems items;
        sim::RequiredRemovals required;
        sim::Footprint before;
        std::string script;

        ASSERT_TRUE(UninstallAll(items, required, before, script));

        EXPECT_EQ(folder + "\\delme1.bat", sim::StartedScript());
        EXPECT_EQ(ExpectedScript(folder + "\\uninstall.exe", folder + "\\delme1.bat", true), script);
        EXPECT_FALSE(sim::FolderExists(folder));
        EXPECT_TRUE(sim::FolderExists(parent + "QuendraUninstall" + std::to_string(row.number - 1)));
        ExpectNothingLeft(items, required, before);
    }
}

// The copy's path is at most MAX_PATH - 1 characters: in a TEMP that makes it exactly that long
// the whole uninstall works; one character more and the folder is not made at all.
TEST(HandOffFolder, TheCopysPathMayBeJustShortOfMaxPath)
{
    // TEMP, then QuendraUninstall1\uninstall.exe
    const size_t fitting = MAX_PATH - 1 - std::string("QuendraUninstall1\\uninstall.exe").size();
    for (size_t length : {fitting, fitting + 1}) {
        SCOPED_TRACE(length);
        MakeFirstRunWorld();
        sim::SetSecurityModel(sim::SecurityWithoutLabels);  // TEMP, as an administrator on XP
        const std::string temp = "C:\\" + std::string(length - 4, 't') + "\\";
        ASSERT_EQ(length, temp.size());
        sim::AddFolder(temp);
        sim::SetTempPath(temp);
        const std::string copy = temp + "QuendraUninstall1\\uninstall.exe";
        if (length > fitting) {
            std::vector<std::string> before = Snapshot();
            sim::SetCallLog(true);
            RunConfirmationPhase();
            EXPECT_EQ(before, Snapshot());
            for (const std::string& call : sim::Calls()) {
                EXPECT_FALSE(call.compare(0, 17, "CreateDirectoryA(") == 0 &&
                             call.find("QuendraUninstall") != std::string::npos)
                    << "not even for a while: " << call;
            }
            ASSERT_EQ(2u, sim::BoxesShown().size());
            EXPECT_EQ("Can not copy uninstall.exe to TEMP.", sim::BoxesShown()[1].text);
            EXPECT_TRUE(sim::ProgramsStarted().empty());
            continue;
        }
        ASSERT_EQ(size_t(MAX_PATH - 1), copy.size());
        sim::ProductItems items;
        sim::RequiredRemovals required;
        sim::Footprint before;
        std::string script;

        ASSERT_TRUE(UninstallAll(items, required, before, script));

        EXPECT_EQ(copy, sim::ProgramsStarted()[0].file);
        EXPECT_FALSE(sim::FolderExists(temp + "QuendraUninstall1"));
        ExpectNothingLeft(items, required, before);
    }
}

// Windows checks the descriptor it is given before it makes the folder: a change of any one byte
// of the program's descriptor is either refused or shows in the folder's security, but for the
// bytes that Windows neither checks nor keeps.
TEST(HandOffFolder, NoChangeOfOneByteOfTheDescriptorGoesUnnoticed)
{
    struct Unread {
        size_t at;
        BYTE value;
        const char* why;
    };
    const Unread unread[] = {
        {1, 0x01, "the descriptor's reserved byte"},
        {1, 0xFF, "the descriptor's reserved byte"},
        {2, 0x15, "owner defaulted, where the descriptor names no owner: the token's either way"},
        {3, 0x91, "inheritance asked of the access list: only a later change of the security reads it"},
        {20, 3, "label list revision 3: Windows takes 2 to 4 and keeps the entries"},
        {21, 0x01, "the label list's reserved byte"},
        {21, 0xFF, "the label list's reserved byte"},
        {23, 0x01, "label list with room to spare after its entry"},
        {23, 0xFF, "label list with room to spare after its entry"},
        {26, 0x01, "the label list's reserved word"},
        {26, 0xFF, "the label list's reserved word"},
        {27, 0x01, "the label list's reserved word"},
        {27, 0xFF, "the label list's reserved word"},
        {48, 3, "access list revision 3: Windows takes 2 to 4 and keeps the entries"},
        {49, 0x01, "the access list's reserved byte"},
        {49, 0xFF, "the access list's reserved byte"},
        {51, 0x01, "access list with room to spare after its entries"},
        {51, 0xFF, "access list with room to spare after its entries"},
        {54, 0x01, "the access list's reserved word"},
        {54, 0xFF, "the access list's reserved word"},
        {55, 0x01, "the access list's reserved word"},
        {55, 0xFF, "the access list's reserved word"},
    };
    const BYTE* original = AdministratorsOnlyDescriptor;
    const size_t size = 48 + (original[50] | original[51] << 8);  // the access list comes last
    // A list made longer reads on past the descriptor, as Windows would read the memory after it.
    std::vector<BYTE> descriptor(0x20000, 0);
    MakeFirstRunWorld();
    auto create = [&](const std::string& name) {
        SECURITY_ATTRIBUTES security = {sizeof security, descriptor.data(), FALSE};
        return CreateDirectoryA((SystemTempFolder + name).c_str(), &security) != 0;
    };
    std::copy(original, original + size, descriptor.begin());
    ASSERT_TRUE(create("original"));
    ASSERT_EQ(AdministratorsOnly, sim::SecurityOf(SystemTempFolder + "original"));

    int refused = 0, shown = 0, harmless = 0;
    for (size_t at = 0; at < size; ++at) {
        for (BYTE value : {BYTE(original[at] ^ 0x01), BYTE(0xFF)}) {
            if (value == original[at]) {
                continue;
            }
            SCOPED_TRACE("byte " + std::to_string(at) + " set to " + std::to_string(value));
            std::copy(original, original + size, descriptor.begin());
            descriptor[at] = value;
            const std::string name = "mutant" + std::to_string(at) + "_" + std::to_string(value);
            const Unread* known = nullptr;
            for (const Unread& row : unread) {
                known = row.at == at && row.value == value ? &row : known;
            }
            if (!create(name)) {
                EXPECT_NE(ERROR_ALREADY_EXISTS, GetLastError());
                EXPECT_EQ(nullptr, known) << "refused, though Windows reads none of it: " << known->why;
                ++refused;
            } else if (sim::SecurityOf(SystemTempFolder + name) != AdministratorsOnly) {
                EXPECT_EQ(nullptr, known) << "shows, though Windows keeps none of it: " << known->why;
                ++shown;
            } else {
                EXPECT_NE(nullptr, known) << "taken and not shown";
                ++harmless;
            }
        }
    }
    std::printf("[          ] byte changes: %d refused, %d shown in the folder's security, %d unread\n",
                refused, shown, harmless);
}
