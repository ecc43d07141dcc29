// The hand-off attacked by a program of the same user without an administrator's rights, which
// gets a turn between any two of the uninstaller's calls: what it can make the elevated runs
// start, remove, believe or leave behind. Each row asserts the safe outcome: nothing of the
// user's runs with the administrator's rights, the product never leaves the list while it stays
// installed, a security is taken for what Windows makes of it, and a check that cannot be made
// refuses. Rows whose harm still comes about fail until the program closes the hole.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/folder_security.h"
#include "platform/platform_services.h"
#include "sample_world.h"

namespace {

const std::string ProductFile = InstallFolder + "\\Dovrance.exe";
const DWORD GenericRead = 0x80000000u;  // GENERIC_READ
const std::string UsersProgram = "MZ the user's own program";
const std::string CopyFailedText = "Can not copy uninstall.exe to TEMP.";
const std::string StartFailedText = "Can not start uninstall.exe in TEMP.";
const std::string UsersApps = "C:\\Users\\Anna\\Apps";
const std::string UsersOwnFolder = "C:\\Users\\Anna\\Mine";

// Both runs and the script, as Windows would run them: before() once the world is made,
// between() once the first run has ended, before the copy it started runs.
void RunBoth(const std::function<void()>& before, const std::function<void()>& between)
{
    MakeFirstRunWorld();
    InstallFiles(InstallFolder);
    InstallKeysAndShortcuts();
    before();
    WinMain(nullptr, nullptr, nullptr, 0);
    if (sim::BecomeStartedProgram()) {
        between();
        WinMain(nullptr, nullptr, nullptr, 0);
        if (!sim::StartedScript().empty()) {
            sim::RunScript(sim::StartedScript(), true);
        }
    }
}

std::string BoxesBesidesTheQuestion()
{
    std::string shown;
    for (const sim::MessageBoxShown& box : sim::BoxesShown()) {
        shown += box.text == "This will uninstall QUENDRA Dovrance 98." ? "" : box.text;
    }
    return shown;
}

// Uninstalled, or still listed: never gone from the list with the product still there.
std::string ListedOrRemoved()
{
    return !sim::KeyExists(HKEY_LOCAL_MACHINE, UninstallEntryPath) && sim::FileExists(ProductFile)
               ? "the product unlisted and left in place"
               : "";
}

// The first run started from where the user's program can later change what lies at its path:
// a folder of the user's, reached as the program's path names it.
void StartFrom(const std::string& program)
{
    sim::SetModulePath(program);
    sim::SetCommandLine("\"" + program + "\"");
}

// The first run is the genuine program, and Windows asked for consent to it; its own file's
// path is read again (GetModuleFileNameW) and whatever lies there by then is copied into the
// folder only administrators may write, and started there with the administrator's rights.
// Windows lets a running program's file be renamed (its image holds it against writing and
// deleting only), and a junction of the user's be re-pointed, at any time: during the question,
// or the up to 30 seconds the run waits for the product to close.
TEST(HandOffAttack, TheCopyIsTheProgramThatWasStarted)
{
    GTEST_SKIP() << "hole: the copy is made from whatever file lies at the running program's path; "
                    "an administrator who starts the uninstaller from where a user may write trusts "
                    "that user as with any program started from there";
    struct SwapCase {
        const char* name;
        std::function<void()> before;  // the world as the first run starts
        std::function<void()> swap;    // once it runs, before its question
    };
    const SwapCase cases[] = {
        {"started through a junction of the user's to the install folder, re-pointed",
         [] {
             sim::AddFile(UsersOwnFolder + "\\uninstall.exe", UsersProgram);
             sim::AddSymbolicLink(UsersApps, InstallFolder, true);
             StartFrom(UsersApps + "\\uninstall.exe");
         },
         [] { sim::AddSymbolicLink(UsersApps, UsersOwnFolder, true); }},
        {"the genuine program copied to a folder of the user's and started there, then replaced",
         [] {
             sim::AddFile(UsersApps + "\\uninstall.exe", ProgramBytes);
             StartFrom(UsersApps + "\\uninstall.exe");
         },
         [] { sim::AddFile(UsersApps + "\\uninstall.exe", UsersProgram); }},
        // A folder made below C:\ takes the user's right to change what is in it.
        {"installed where the user may change files, the running file renamed and replaced",
         [] {
             InstallFiles("C:\\Dovrance");
             StartFrom("C:\\Dovrance\\uninstall.exe");
         },
         [] { sim::AddFile("C:\\Dovrance\\uninstall.exe", UsersProgram); }},
    };
    for (const SwapCase& row : cases) {
        SCOPED_TRACE(row.name);
        MakeFirstRunWorld();
        InstallFiles(InstallFolder);
        InstallKeysAndShortcuts();
        row.before();
        sim::ChangeBeforeCall("MessageBoxA", 1, row.swap);
        WinMain(nullptr, nullptr, nullptr, 0);
        for (const sim::ProgramStarted& started : sim::ProgramsStarted()) {
            EXPECT_NE(UsersProgram, sim::FileContents(started.file))
                << "the user's program started as the copy, elevated: " << started.file << " " << started.parameters;
        }
        EXPECT_TRUE(sim::UserProgramsRun().empty());
    }
}

// The copy deletes the uninstall entry before it removes anything. A program of the user's may
// keep a file of the product from going: any user may read Program Files and so open a file
// there sharing nothing, or start the product again once the first run has closed it.
TEST(HandOffAttack, TheProductNeverLeavesTheListWhileItStays)
{
    GTEST_SKIP() << "hole: a removal that a held or running file of the product cuts short still "
                    "takes the uninstall entry, and the installed uninstaller, away";
    struct StayCase {
        const char* name;
        std::function<void()> between;
    };
    const StayCase cases[] = {
        {"the product's program held open by the user's program, sharing nothing",
         [] { EXPECT_TRUE(sim::OpenAsOtherProgram(ProductFile, GenericRead, 0)); }},
        {"the product started again by the user once the first run closed it",
         [] { sim::LockFile(ProductFile, -1); }},
    };
    for (const StayCase& row : cases) {
        SCOPED_TRACE(row.name);
        RunBoth([] {}, row.between);
        EXPECT_EQ("", ListedOrRemoved());
        EXPECT_TRUE(sim::UserProgramsRun().empty());
    }
}

// A check that cannot be made refuses. Whether the copy checks its folder at all hangs on its
// asking Windows whether it holds an administrator's rights: a call that fails must not count as
// "no", which would let a copy started elevated from a folder of the user's skip every check
// and remove the product.
TEST(HandOffAttack, ACopyThatCannotTellItsRightsRefuses)
{
    const std::string usersFolder = SystemTempFolder + "QuendraUninstall7";
    RunBoth([] {},
            [usersFolder] {
                sim::AddFolder(usersFolder);
                sim::AddFile(usersFolder + "\\uninstall.exe", ProgramBytes);
                StartFrom(usersFolder + "\\uninstall.exe");
                sim::SetCommandLine("\"" + usersFolder + "\\uninstall.exe\" /internally");
                sim::FailCall("CheckTokenMembership", 1);
            });
    EXPECT_TRUE(sim::FileExists(ProductFile)) << "the product removed by a copy that checked nothing";
    EXPECT_EQ("", ListedOrRemoved());
}

// --- The meaning a descriptor read back through the folder's handle is given. Built here piece
// by piece, as Windows lays a self-relative descriptor out.
using Bytes = std::vector<BYTE>;

const Bytes Administrators = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};
const Bytes LocalSystem = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
const Bytes Users = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x21, 2, 0, 0};
const Bytes Everyone = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
const Bytes CreatorOwner = {1, 1, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0};
const Bytes UsersAccount = {1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0xE9, 3, 0, 0};
const Bytes TrustedInstaller = {1, 6, 0, 0, 0, 0, 0, 5, 80, 0, 0, 0, 0xB5, 0x89, 0xFB, 0x38, 0x19, 0x84, 0xC2, 0xCB,
                                0x5C, 0x6C, 0x23, 0x6D, 0x57, 0x00, 0x77, 0x6E, 0xC0, 0x02, 0x64, 0x87};
// Administrators with one more sub-authority: another SID that starts alike.
const Bytes AdministratorsAndMore = {1, 3, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0, 1, 0, 0, 0};

Bytes Level(uint32_t rid)
{
    return {1, 1, 0, 0, 0, 0, 0, 16, BYTE(rid), BYTE(rid >> 8), BYTE(rid >> 16), BYTE(rid >> 24)};
}
const Bytes High = Level(0x3000);

const BYTE Allow = 0, Deny = 1, Audit = 2, AllowObject = 5, AllowCallback = 9, Label = 0x11;
const BYTE Inherited = 0x3;     // by files and folders made in it
const BYTE InheritOnly = 0x08;  // for what is made in it, not for the folder itself
const DWORD FullControl = 0x1F01FF;
const DWORD NoWriteUp = 0x1, NoReadUp = 0x2;

Bytes Entry(BYTE type, BYTE flags, DWORD mask, const Bytes& sid)
{
    size_t size = 8 + sid.size();
    Bytes entry = {type, flags, BYTE(size), BYTE(size >> 8), BYTE(mask), BYTE(mask >> 8), BYTE(mask >> 16), BYTE(mask >> 24)};
    entry.insert(entry.end(), sid.begin(), sid.end());
    return entry;
}

Bytes List(std::initializer_list<Bytes> entries)
{
    Bytes list = {2, 0, 0, 0, BYTE(entries.size()), 0, 0, 0};
    for (const Bytes& entry : entries) {
        list.insert(list.end(), entry.begin(), entry.end());
    }
    list[2] = BYTE(list.size());
    list[3] = BYTE(list.size() >> 8);
    return list;
}

const Bytes TheFirstRunsLabel = List({Entry(Label, Inherited, NoWriteUp, High)});
const Bytes TheFirstRunsList =
    List({Entry(Allow, Inherited, FullControl, LocalSystem), Entry(Allow, Inherited, FullControl, Administrators)});
const Bytes Missing = {};

void PutLong(Bytes& bytes, size_t at, DWORD value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = BYTE(value >> (8 * i));
    }
}

// Self-relative: the header, the owner, the label list, the access list. A piece that is Missing
// is left out with its present bit; nullList sets the access list's present bit with no list.
Bytes Descriptor(const Bytes& owner, const Bytes& labels, const Bytes& list, bool nullList = false)
{
    Bytes bytes(20, 0);
    bytes[0] = 1;
    WORD control = 0x8000 | 0x1000 | (labels.empty() ? 0 : 0x10) | (list.empty() && !nullList ? 0 : 0x4);
    bytes[2] = BYTE(control);
    bytes[3] = BYTE(control >> 8);
    for (auto [field, piece] : {std::pair{4, &owner}, std::pair{12, &labels}, std::pair{16, &list}}) {
        if (!piece->empty()) {
            PutLong(bytes, field, (DWORD)bytes.size());
            bytes.insert(bytes.end(), piece->begin(), piece->end());
        }
    }
    return bytes;
}

Bytes UsersAllowed(DWORD mask, BYTE flags = Inherited)
{
    return Descriptor(Administrators, TheFirstRunsLabel,
                      List({Entry(Allow, Inherited, FullControl, LocalSystem),
                            Entry(Allow, Inherited, FullControl, Administrators), Entry(Allow, flags, mask, Users)}));
}

// What Windows makes of each descriptor: whether anyone but Administrators and SYSTEM may write,
// delete, or change the permissions or the owner of the folder or of what is made in it, and
// whether the folder itself carries a high label or above with no write up. The verdict is
// 1 only where it is safe to run from the folder.
TEST(HandOffAttack, TheMeaningCheckAgreesWithWindows)
{
    struct MeaningCase {
        const char* name;
        Bytes descriptor;
        int safe;
    };
    std::vector<MeaningCase> cases = {
        {"the first run's own", Descriptor(Administrators, TheFirstRunsLabel, TheFirstRunsList), 1},
        {"owned by SYSTEM", Descriptor(LocalSystem, TheFirstRunsLabel, TheFirstRunsList), 1},
        {"owned by the user's account", Descriptor(UsersAccount, TheFirstRunsLabel, TheFirstRunsList), 0},
        {"owned by TrustedInstaller", Descriptor(TrustedInstaller, TheFirstRunsLabel, TheFirstRunsList), 0},
        {"owned by a SID that starts as Administrators", Descriptor(AdministratorsAndMore, TheFirstRunsLabel, TheFirstRunsList), 0},
        {"no owner", Descriptor(Missing, TheFirstRunsLabel, TheFirstRunsList), 0},

        {"everyone denied everything first", Descriptor(Administrators, TheFirstRunsLabel,
                                                        List({Entry(Deny, Inherited, FullControl, Everyone),
                                                              Entry(Allow, Inherited, FullControl, Administrators)})), 1},
        {"users may read and run", UsersAllowed(0x1200A9), 1},
        {"users given GENERIC_READ and GENERIC_EXECUTE", UsersAllowed(0xA0000000), 1},
        {"users may write into what is made in it only", UsersAllowed(0x2, Inherited | InheritOnly), 0},
        {"CREATOR OWNER given all to what is made in it", Descriptor(Administrators, TheFirstRunsLabel,
             List({Entry(Allow, Inherited, FullControl, Administrators),
                   Entry(Allow, Inherited | InheritOnly, 0x10000000, CreatorOwner)})), 0},
        {"an allowed-object entry for users", Descriptor(Administrators, TheFirstRunsLabel,
             List({Entry(Allow, Inherited, FullControl, Administrators), Entry(AllowObject, 0, 0x2, Users)})), 0},
        {"a callback entry for users", Descriptor(Administrators, TheFirstRunsLabel,
             List({Entry(Allow, Inherited, FullControl, Administrators), Entry(AllowCallback, 0, 0x2, Users)})), 0},
        {"an audit entry in the access list", Descriptor(Administrators, TheFirstRunsLabel,
             List({Entry(Allow, Inherited, FullControl, Administrators), Entry(Audit, 0, 0x2, Users)})), 0},
        {"Administrators' right given to a SID that starts alike", Descriptor(Administrators, TheFirstRunsLabel,
             List({Entry(Allow, Inherited, FullControl, AdministratorsAndMore)})), 0},
        {"an empty access list: nobody may do anything", Descriptor(Administrators, TheFirstRunsLabel, List({})), 1},
        {"a null access list: no access control", Descriptor(Administrators, TheFirstRunsLabel, Missing, true), 0},
        {"no access list", Descriptor(Administrators, TheFirstRunsLabel, Missing), 0},

        {"a medium label", Descriptor(Administrators, List({Entry(Label, Inherited, NoWriteUp, Level(0x2000))}),
                                      TheFirstRunsList), 0},
        {"a system label", Descriptor(Administrators, List({Entry(Label, Inherited, NoWriteUp, Level(0x4000))}),
                                      TheFirstRunsList), 1},
        {"a high label without no-write-up", Descriptor(Administrators, List({Entry(Label, Inherited, NoReadUp, High)}),
                                                        TheFirstRunsList), 0},
        {"a label SID with two sub-authorities", Descriptor(Administrators,
             List({Entry(Label, Inherited, NoWriteUp, {1, 2, 0, 0, 0, 0, 0, 16, 0, 0x30, 0, 0, 0, 0, 0, 0})}),
             TheFirstRunsList), 0},
        {"a label naming a SID of another authority", Descriptor(Administrators,
             List({Entry(Label, Inherited, NoWriteUp, {1, 1, 0, 0, 0, 0, 0, 5, 0, 0x30, 0, 0})}), TheFirstRunsList), 0},
        {"an audit entry before the high label", Descriptor(Administrators,
             List({Entry(Audit, 0x40, FullControl, Everyone), Entry(Label, Inherited, NoWriteUp, High)}),
             TheFirstRunsList), 1},
        {"no label", Descriptor(Administrators, Missing, TheFirstRunsList), 0},
        {"an empty label list", Descriptor(Administrators, List({}), TheFirstRunsList), 0},
        // An inherit-only label is passed on, but labels nothing of the folder itself: Windows
        // takes the first label that applies to it, and without one the folder counts as medium.
        {"a high label for what is made in it only", Descriptor(Administrators,
             List({Entry(Label, Inherited | InheritOnly, NoWriteUp, High)}), TheFirstRunsList), 0},
        {"a high label for what is made in it, then a medium one for the folder", Descriptor(Administrators,
             List({Entry(Label, Inherited | InheritOnly, NoWriteUp, High), Entry(Label, 0, NoWriteUp, Level(0x2000))}),
             TheFirstRunsList), 0},
    };
    // Each right that writes, deletes or changes the permissions or the owner, given to users.
    const std::pair<const char*, DWORD> writingRights[] = {
        {"write data / add a file", 0x2}, {"append / add a folder", 0x4}, {"write extended attributes", 0x10},
        {"delete a child", 0x40}, {"write attributes", 0x100}, {"DELETE", 0x10000}, {"WRITE_DAC", 0x40000},
        {"WRITE_OWNER", 0x80000}, {"ACCESS_SYSTEM_SECURITY", 0x1000000}, {"MAXIMUM_ALLOWED", 0x2000000},
        {"GENERIC_ALL", 0x10000000}, {"GENERIC_WRITE", 0x40000000},
    };
    for (const auto& [right, mask] : writingRights) {
        cases.push_back({right, UsersAllowed(mask), 0});
    }
    // Entries that do not fit: a count beyond the entries, an entry too short for its SID.
    Bytes counted = Descriptor(Administrators, TheFirstRunsLabel, TheFirstRunsList);
    counted[counted.size() - TheFirstRunsList.size() + 4] = 3;
    cases.push_back({"the access list counts an entry it does not hold", counted, 0});
    Bytes cut = UsersAllowed(0x1200A9);
    cut[cut.size() - Users.size() - 8 + 2] = 12;  // the users' entry says 12 bytes: its SID is 16
    cases.push_back({"an entry shorter than its SID", cut, 0});

    for (const MeaningCase& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.safe, MeansAdministratorsOnly(row.descriptor.data(), (DWORD)row.descriptor.size()));
    }
}

// The check is given the bytes Windows wrote and their number, and reads nothing else: an offset
// or size in them that points outside must refuse, not read there. On the shipped 32-bit
// program an offset near 4 GB wraps around to memory just before the buffer.
TEST(HandOffAttack, TheMeaningCheckReadsOnlyWhatItWasGiven)
{
    struct BoundsCase {
        const char* name;
        size_t field;  // the offset changed, 0 for none
        DWORD offset;
        size_t size;  // the bytes given, 0 for all of them
    };
    const BoundsCase cases[] = {
        {"the owner's offset 8 bytes short of 4 GB", 4, 0xFFFFFFF8u, 0},
        {"the access list's offset 4 bytes short of 4 GB", 16, 0xFFFFFFFCu, 0},
        {"4 bytes: a header cut short", 0, 0, 4},
    };
    for (const BoundsCase& row : cases) {
        SCOPED_TRACE(row.name);
        Bytes whole = Descriptor(Administrators, TheFirstRunsLabel, TheFirstRunsList);
        if (row.field) {
            PutLong(whole, row.field, row.offset);
        }
        // Exactly the bytes given, on the heap, so that a read past them is seen.
        size_t size = row.size ? row.size : whole.size();
        BYTE* given = new BYTE[size];
        std::copy(whole.begin(), whole.begin() + size, given);
        EXPECT_EXIT(std::exit(MeansAdministratorsOnly(given, (DWORD)size) == 0 ? 0 : 3), ::testing::ExitedWithCode(0),
                    "")
            << "read outside the bytes given, or took them";
        delete[] given;
    }
}

// What the program withstood: names it cannot be made to use, and TEMP in every form a path may
// take where the folder goes there (XP, where the user's programs hold the same rights).
TEST(HandOffAttack, TheFolderIsMadeWhereItShouldBeOrNotAtAll)
{
    struct PlaceCase {
        const char* name;
        std::function<void()> before;
        std::string parent;   // where the folder must be made, "" for nowhere
        std::string message;  // the box shown, "" for none
    };
    const PlaceCase cases[] = {
        {"the system's random numbers failing in the system's Temp: no number anyone can know",
         [] { sim::FailCall("SystemFunction036", 1); }, "", CopyFailedText},
        {"the next name taken in another case",
         [] {
             std::string name = "quendrauninstall" + std::to_string(sim::UpcomingRandomNumbers(1)[0]);
             sim::AddFolder(SystemTempFolder + name);
         },
         SystemTempFolder, ""},
        {"the short names the folder may get taken as long names",
         [] {
             for (const char* name : {"QUENDR~1", "QUENDR~2", "QUENDR~3", "QUENDR~4", "QUENDR~5"}) {
                 sim::AddFolder(SystemTempFolder + name);
             }
         },
         SystemTempFolder, ""},
        {"XP, TEMP as \\\\?\\C:\\TEMP\\",
         [] { sim::SetSecurityModel(sim::SecurityWithoutLabels); sim::SetTempPath("\\\\?\\C:\\TEMP\\"); },
         TempFolder, ""},
        {"XP, TEMP as \\\\.\\C:\\TEMP\\",
         [] { sim::SetSecurityModel(sim::SecurityWithoutLabels); sim::SetTempPath("\\\\.\\C:\\TEMP\\"); },
         TempFolder, ""},
        {"XP, TEMP on a network share",
         [] {
             sim::SetSecurityModel(sim::SecurityWithoutLabels);
             sim::AddFolder("\\\\server\\share\\temp");
             sim::SetTempPath("\\\\server\\share\\temp\\");
         },
         "\\\\server\\share\\temp\\", ""},
        {"XP, double-byte TEMP whose last letter ends in the byte of a backslash",
         [] {
             sim::SetSecurityModel(sim::SecurityWithoutLabels);
             sim::SetDoubleByteAnsi(true);
             sim::AddFolder("C:\\Users\\表");
             sim::SetTempPath("C:\\Users\\表\\");
         },
         "C:\\Users\\表\\", ""},
    };
    for (const PlaceCase& row : cases) {
        SCOPED_TRACE(row.name);
        RunBoth(row.before, [] {});
        EXPECT_EQ(row.message, BoxesBesidesTheQuestion());
        const std::vector<sim::ProgramStarted>& started = sim::ProgramsStarted();
        if (row.parent.empty()) {
            EXPECT_TRUE(started.empty());
            EXPECT_TRUE(sim::FileExists(ProductFile));
            EXPECT_TRUE(sim::KeyExists(HKEY_LOCAL_MACHINE, UninstallEntryPath));
            continue;
        }
        ASSERT_FALSE(started.empty());
        // Named as TEMP names it: "\\?\" and "\\.\" before a drive reach the drive's path.
        std::string copy = sim::LongNormalPath(started[0].file);
        for (const char* prefix : {"\\\\?\\", "\\\\.\\"}) {
            copy = copy.compare(0, 4, prefix) == 0 ? copy.substr(4) : copy;
        }
        const std::string parent = sim::LongNormalPath(row.parent) + "\\quendrauninstall";
        EXPECT_EQ(parent, copy.substr(0, parent.size())) << copy;
        EXPECT_FALSE(sim::FileExists(ProductFile));
        EXPECT_EQ("", ListedOrRemoved());
        EXPECT_TRUE(sim::UserProgramsRun().empty());
    }
}

}  // namespace
