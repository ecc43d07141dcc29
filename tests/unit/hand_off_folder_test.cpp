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
