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
        // Without random numbers the number is counted, as before.
        {"Windows 95, 98 and NT 4.0", [] { sim::SetSecurityModel(sim::SecurityMissing); }, CountedTempHandOffFolder,
         "", true},
        {"Windows 95, 98 and ME", [] { sim::SetSecurityModel(sim::SecurityMissing); sim::SetWideFunctions(sim::WideMissing); },
         CountedTempHandOffFolder, "", true},
        {"administrator, XP, no random number this time: the try's count in TEMP",
         [] { sim::SetSecurityModel(sim::SecurityWithoutLabels); sim::FailCall("SystemFunction036", 1); },
         CountedTempHandOffFolder, "", true},
        // A program of the user's that foresaw the next numbers took all but the last try's.
        {"administrator, Vista, the next 199 names drawn taken", [] {
             for (uint32_t number : sim::UpcomingRandomNumbers(199)) {
                 sim::AddFolder(SystemTempFolder + "QuendraUninstall" + std::to_string(number));
             } },
         SystemTempFolder + "QuendraUninstall" + std::to_string(sim::FirstRandomNumbers(200).back()), AdministratorsOnly,
         false},
        {"no administrator's rights, the next 199 names drawn taken in TEMP", [] {
             sim::SetElevated(false);
             for (uint32_t number : sim::UpcomingRandomNumbers(199)) {
                 sim::AddFolder(TempFolder + "QuendraUninstall" + std::to_string(number));
             } },
         TempFolder + "QuendraUninstall" + std::to_string(sim::FirstRandomNumbers(200).back()), "", true},
        // The names counted before tell nobody where the folder goes any more.
        {"administrator, Vista, folders 1 to 200 taken", [] {
             for (int n = 1; n <= 200; ++n) {
                 sim::AddFolder(SystemTempFolder + "QuendraUninstall" + std::to_string(n));
             } },
         HandOffFolder, AdministratorsOnly, false},
        {"NT 4.0, folders 1 to 199 taken in TEMP", [] {
             sim::SetSecurityModel(sim::SecurityMissing);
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
             sim::FailCall("NtCreateFile", 2); },
         "Can not copy uninstall.exe to TEMP."},
        {"elevated on Vista, the descriptor refused: no plain folder in the system's Temp",
         [] { sim::FailCall("NtCreateFile", 1); }, "Can not copy uninstall.exe to TEMP."},
        {"Windows 95: no folder", [] {
             sim::SetSecurityModel(sim::SecurityMissing);
             sim::SetWideFunctions(sim::WideMissing);
             sim::FailCall("CreateDirectoryA", 1); },
         "Can not copy uninstall.exe to TEMP."},
        // A number anyone can know is no name for a folder in the system's Temp.
        {"elevated on Vista, no random number: no folder in the system's Temp",
         [] { sim::FailCall("SystemFunction036", 1); }, "Can not copy uninstall.exe to TEMP."},
        {"elevated on Vista, no random number at the second try", [] {
             sim::AddFolder(HandOffFolder);
             sim::FailCall("SystemFunction036", 2); },
         "Can not copy uninstall.exe to TEMP."},
        {"administrator, Vista: the next 200 names drawn taken in the system's Temp", [] {
             for (uint32_t number : sim::UpcomingRandomNumbers(200)) {
                 sim::AddFolder(SystemTempFolder + "QuendraUninstall" + std::to_string(number));
             } },
         "Can not copy uninstall.exe to TEMP."},
        {"administrator, XP: the next 200 names drawn taken in TEMP", [] {
             sim::SetSecurityModel(sim::SecurityWithoutLabels);
             for (uint32_t number : sim::UpcomingRandomNumbers(200)) {
                 sim::AddFolder(TempFolder + "QuendraUninstall" + std::to_string(number));
             } },
         "Can not copy uninstall.exe to TEMP."},
        {"NT 4.0: folders 1 to 200 taken in TEMP", [] {
             sim::SetSecurityModel(sim::SecurityMissing);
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

// Other folders hold the names tried before, so that the program's folder has a 9 in its
// number: counted on NT 4.0, which has no random numbers, drawn on Vista and later. The script
// names that folder, and the uninstall removes it and leaves the others.
TEST(HandOffFolder, AFolderNumberWithANineIsRemovedAtTheEnd)
{
    // The first number drawn in a new world that has a 9 in it.
    const std::vector<uint32_t> drawn = sim::FirstRandomNumbers(200);
    const size_t tries = std::find_if(drawn.begin(), drawn.end(), [](uint32_t number) {
                             return std::to_string(number).find('9') != std::string::npos;
                         }) - drawn.begin() + 1;
    ASSERT_LE(tries, drawn.size());
    struct NumberCase {
        std::vector<std::string> taken;  // the numbers tried before
        std::string number;              // the program's folder's
        bool counted;  // NT 4.0, in TEMP; else drawn, in the system's Temp of Vista and later
    };
    std::vector<NumberCase> cases;
    for (int number : {9, 19, 90, 199}) {
        NumberCase row{{}, std::to_string(number), true};
        for (int n = 1; n < number; ++n) {
            row.taken.push_back(std::to_string(n));
        }
        cases.push_back(row);
    }
    NumberCase row{{}, std::to_string(drawn[tries - 1]), false};
    for (size_t n = 0; n + 1 < tries; ++n) {
        row.taken.push_back(std::to_string(drawn[n]));
    }
    cases.push_back(row);
    for (const NumberCase& row : cases) {
        SCOPED_TRACE(row.number);
        MakeFirstRunWorld();
        if (row.counted) {
            sim::SetSecurityModel(sim::SecurityMissing);
        }
        const std::string parent = row.counted ? TempFolder : SystemTempFolder;
        for (const std::string& number : row.taken) {
            sim::AddFolder(parent + "QuendraUninstall" + number);
        }
        const std::string folder = parent + "QuendraUninstall" + row.number;
        sim::ProductItems items;
        sim::RequiredRemovals required;
        sim::Footprint before;
        std::string script;

        ASSERT_TRUE(UninstallAll(items, required, before, script));

        EXPECT_EQ(folder + "\\delme1.bat", sim::StartedScript());
        EXPECT_EQ(ExpectedScript(folder + "\\uninstall.exe", folder + "\\delme1.bat", true), script);
        EXPECT_FALSE(sim::FolderExists(folder));
        for (const std::string& number : row.taken) {
            EXPECT_TRUE(sim::FolderExists(parent + "QuendraUninstall" + number));
        }
        ExpectNothingLeft(items, required, before);
    }
}

// The copy's path is at most MAX_PATH - 1 characters: in a TEMP that makes it exactly that long
// with the folder's first number, drawn (as an administrator on XP) or counted (NT 4.0), the
// whole uninstall works; one character more and the folder is not made at all.
TEST(HandOffFolder, TheCopysPathMayBeJustShortOfMaxPath)
{
    for (bool counted : {false, true})
    for (size_t longer : {0, 1}) {
        const std::string name = counted ? "QuendraUninstall1" : "QuendraUninstall" + HandOffNumber;
        // TEMP, then the folder's name, "\" and uninstall.exe
        const size_t length = MAX_PATH - 1 - (name + "\\uninstall.exe").size() + longer;
        SCOPED_TRACE(name + ", TEMP of " + std::to_string(length));
        MakeFirstRunWorld();
        sim::SetSecurityModel(counted ? sim::SecurityMissing : sim::SecurityWithoutLabels);
        const std::string temp = "C:\\" + std::string(length - 4, 't') + "\\";
        ASSERT_EQ(length, temp.size());
        sim::AddFolder(temp);
        sim::SetTempPath(temp);
        const std::string copy = temp + name + "\\uninstall.exe";
        if (longer) {
            std::vector<std::string> before = Snapshot();
            sim::SetCallLog(true);
            RunConfirmationPhase();
            EXPECT_EQ(before, Snapshot());
            for (const std::string& call : sim::Calls()) {
                bool makes = call.compare(0, 17, "CreateDirectoryA(") == 0 || call.compare(0, 13, "NtCreateFile(") == 0;
                EXPECT_FALSE(makes && call.find("QuendraUninstall") != std::string::npos)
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
        EXPECT_FALSE(sim::FolderExists(temp + name));
        ExpectNothingLeft(items, required, before);
    }
}

namespace {

// The pieces of a self-relative security descriptor, as Windows gives one back.
std::string Bytes(std::initializer_list<unsigned> bytes)
{
    std::string text;
    for (unsigned byte : bytes) {
        text += (char)byte;
    }
    return text;
}

std::string Word(unsigned value)
{
    return Bytes({value & 0xFF, value >> 8 & 0xFF});
}

std::string Long(uint32_t value)
{
    return Word(value & 0xFFFF) + Word(value >> 16);
}

// S-1-authority-subAuthorities...
std::string Sid(unsigned authority, std::initializer_list<uint32_t> subAuthorities)
{
    std::string sid = Bytes({1, (unsigned)subAuthorities.size(), 0, 0, 0, 0, 0, authority});
    for (uint32_t part : subAuthorities) {
        sid += Long(part);
    }
    return sid;
}

const std::string System = Sid(5, {18});
const std::string Administrators = Sid(5, {32, 544});
const std::string Users = Sid(5, {32, 545});
const std::string AUser = Sid(5, {21, 1, 2, 3, 1001});
const std::string MediumLabel = Sid(16, {0x2000});
const std::string HighLabel = Sid(16, {0x3000});

const unsigned Allowed = 0, Label = 0x11;
const unsigned Inherited = 0x3;  // by files and folders made in it (OI CI)
const uint32_t FullControl = 0x1F01FF, ReadAndExecute = 0x1200A9, Modify = 0x1301BF;
const uint32_t NoWriteUp = 0x1;

std::string Entry(unsigned type, unsigned flags, uint32_t mask, const std::string& sid)
{
    return Bytes({type, flags}) + Word(8 + (unsigned)sid.size()) + Long(mask) + sid;
}

std::string List(const std::vector<std::string>& entries)
{
    std::string all;
    for (const std::string& entry : entries) {
        all += entry;
    }
    return Bytes({2, 0}) + Word(8 + (unsigned)all.size()) + Word((unsigned)entries.size()) + Word(0) + all;
}

const unsigned SelfRelative = 0x8000, AccessListProtected = 0x1000, LabelListPresent = 0x10,
               AccessListPresent = 0x4;
const unsigned AsAsked = SelfRelative | AccessListProtected | LabelListPresent | AccessListPresent;

// Owner, label list, access list in that order after the header; "" for a piece not there (its
// offset 0).
std::string Descriptor(unsigned control, const std::string& owner, const std::string& labels,
                       const std::string& access)
{
    unsigned at = 20;
    auto place = [&at](const std::string& piece) {
        unsigned offset = piece.empty() ? 0 : at;
        at += (unsigned)piece.size();
        return Long(offset);
    };
    std::string header = Bytes({1, 0}) + Word(control) + place(owner) + Long(0);
    header += place(labels);
    header += place(access);
    return header + owner + labels + access;
}

const std::string HighNoWriteUp = List({Entry(Label, Inherited, NoWriteUp, HighLabel)});
const std::string SystemAndAdministrators =
    List({Entry(Allowed, Inherited, FullControl, System), Entry(Allowed, Inherited, FullControl, Administrators)});
// What the first run asks for, read back as Windows gives it.
const std::string AsTheFirstRunMadeIt = Descriptor(AsAsked, Administrators, HighNoWriteUp, SystemAndAdministrators);

// The access list with one more entry after the two of the first run's.
std::string WithEntry(const std::string& entry)
{
    return Descriptor(AsAsked, Administrators, HighNoWriteUp,
                      List({Entry(Allowed, Inherited, FullControl, System),
                            Entry(Allowed, Inherited, FullControl, Administrators), entry}));
}

std::string WithLabels(const std::string& labels)
{
    return Descriptor(AsAsked, Administrators, labels, SystemAndAdministrators);
}

std::string WithOwner(const std::string& owner)
{
    return Descriptor(AsAsked, owner, HighNoWriteUp, SystemAndAdministrators);
}

// The first run's descriptor with the 4 bytes at offset at replaced.
std::string WithLongAt(std::string descriptor, size_t at, uint32_t value)
{
    return descriptor.replace(at, 4, Long(value));
}

std::string WithWordAt(std::string descriptor, size_t at, unsigned value)
{
    return descriptor.replace(at, 2, Word(value));
}

// Where the first run's descriptor keeps its pieces.
const size_t OwnerAt = 20, LabelsAt = OwnerAt + 16, AccessAt = LabelsAt + 28;

std::vector<std::string> BoxTexts()
{
    std::vector<std::string> texts;
    for (const sim::MessageBoxShown& box : sim::BoxesShown()) {
        texts.push_back(box.text);
    }
    return texts;
}

struct SecurityRow {
    std::string name;
    std::string descriptor;  // as Windows gives it back through the folder's handle
    bool taken;              // the folder is taken as the first run's own
    std::string leftAfter = "";  // what lies in the reader's buffer after it
};

// What each run does with what it reads back. The meaning of each kind of descriptor is
// HandOffAttack.TheMeaningCheckAgreesWithWindows's to tell; here, that both runs read it through
// the folder's handle, and only as many bytes as Windows says it wrote.
std::vector<SecurityRow> SecurityRows()
{
    return {
        {"as the first run made it", AsTheFirstRunMadeIt, true},
        {"other bytes of the same meaning: entries in another order, Users may read", Descriptor(AsAsked,
             Administrators, HighNoWriteUp, List({Entry(Allowed, Inherited, FullControl, Administrators),
                                                  Entry(Allowed, Inherited, ReadAndExecute, Users),
                                                  Entry(Allowed, Inherited, FullControl, System)})), true},
        {"Users may change", WithEntry(Entry(Allowed, Inherited, Modify, Users)), false},
        {"labelled medium", WithLabels(List({Entry(Label, Inherited, NoWriteUp, MediumLabel)})), false},
        {"owned by a user", WithOwner(AUser), false},
        // Whatever lies in the buffer past what Windows wrote is no part of the descriptor, however
        // right it looks.
        {"the access list's offset at the end, a good list after it",
         WithLongAt(AsTheFirstRunMadeIt.substr(0, AccessAt), 16, (uint32_t)AccessAt), false, SystemAndAdministrators},
        {"the access list's size past the end", WithWordAt(AsTheFirstRunMadeIt, AccessAt + 2, 52 + 4), false,
         Long(0)},
        {"the owner's offset at the end, the Administrators after it",
         WithLongAt(AsTheFirstRunMadeIt, 4, (uint32_t)AsTheFirstRunMadeIt.size()), false, Administrators},
        {"the label list's offset at the end, a good list after it",
         WithLongAt(AsTheFirstRunMadeIt, 12, (uint32_t)AsTheFirstRunMadeIt.size()), false, HighNoWriteUp},
        {"shorter than its header, the rest of the first run's after it", AsTheFirstRunMadeIt.substr(0, 12), false,
         AsTheFirstRunMadeIt.substr(12)},
        // A descriptor longer than the check reads at once is not read at all.
        {"longer than the check's room", [] {
             std::vector<std::string> entries;
             for (int i = 0; i < 50; ++i) {
                 entries.push_back(Entry(Allowed, 0, ReadAndExecute, AUser));
             }
             entries.push_back(Entry(Allowed, Inherited, FullControl, Administrators));
             return Descriptor(AsAsked, Administrators, HighNoWriteUp, List(entries));
         }(), false},
    };
}

}  // namespace

// Through the handle that holds it, each run reads what the folder's security means, not its
// bytes, which Windows does not keep as given: owned by Administrators or SYSTEM, writable by
// them only, labelled high or above with no write up. The first run takes back a folder that
// does not mean that, and the copy removes nothing from one: the product stays listed.
TEST(HandOffFolder, EachRunTakesOnlyAFolderOfAdministratorsOnly)
{
    for (const SecurityRow& row : SecurityRows()) {
        SCOPED_TRACE(row.name);
        {
            SCOPED_TRACE("the first run");
            MakeFirstRunWorld();
            std::vector<std::string> before = sim::ListEntries();
            sim::ChangeBeforeCall("GetKernelObjectSecurity", 1,
                                  [&row] { sim::SetSecurityAsRead(HandOffFolder, row.descriptor, row.leftAfter); });

            EXPECT_EQ(row.taken ? 1 : 0, RelaunchFromTemp());

            if (row.taken) {
                EXPECT_TRUE(BoxTexts().empty());
                EXPECT_EQ(ProgramBytes, sim::FileContents(TempCopy));
            } else {
                EXPECT_EQ(std::vector<std::string>{"Can not copy uninstall.exe to TEMP."}, BoxTexts());
                EXPECT_EQ(before, sim::ListEntries());
                EXPECT_TRUE(sim::ProgramsStarted().empty());
            }
            EXPECT_EQ(0, sim::OpenHandleCount());
        }
        {
            SCOPED_TRACE("the copy");
            MakeSecondRunWorld();
            sim::SetSecurityAsRead(HandOffFolder, row.descriptor, row.leftAfter);
            const std::vector<std::string> before = Snapshot();

            WinMain(nullptr, nullptr, nullptr, 0);

            if (row.taken) {
                EXPECT_TRUE(BoxTexts().empty());
                EXPECT_FALSE(sim::FolderExists(InstallFolder));
                EXPECT_FALSE(sim::KeyExists(HKEY_LOCAL_MACHINE, UninstallEntryPath));
                EXPECT_EQ(HandOffScript, sim::StartedScript());
            } else {
                EXPECT_EQ(std::vector<std::string>{"Can not start uninstall.exe in TEMP."}, BoxTexts());
                EXPECT_EQ(before, Snapshot());
                EXPECT_TRUE(sim::ProgramsStarted().empty());
            }
            EXPECT_EQ(0, sim::OpenHandleCount());
        }
    }
}
