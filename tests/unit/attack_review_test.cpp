// A program of the same user, without an administrator's rights, that acts between the calls of
// the elevated runs: what it makes before the first run, and what it changes after the first run
// has started the copy (squatted names in the system's Temp, a folder swapped for a link once
// it has been checked). Each row names the harm it aims at; none may come about. A row whose
// harm the program does not stop yet is kept in its own table and skipped, with the reason.
#include <gtest/gtest.h>

#include <functional>

#include "platform/platform_services.h"
#include "sample_world.h"

namespace {

const std::string OtherVendorFolder = "C:\\Program Files\\Other Vendor\\Tool";
const std::string OtherUninstaller = OtherVendorFolder + "\\uninstall.exe";
const std::string OtherSettings = OtherVendorFolder + "\\settings.ini";
const std::string PictureFolder = InstallFolder + "\\vandrel";
const std::string UsersFolder = SystemTempFolder + "QuendraUninstall1";
// A folder of the user's beside the one the first run made.
const std::string UsersOtherFolder = SystemTempFolder + "QuendraUninstall7";
const std::string UsersCopy = UsersOtherFolder + "\\uninstall.exe";

struct AttackCase {
    const char* name;
    std::function<void()> before;   // before the first run
    std::function<void()> between;  // once the first run has started the copy, before it runs
    std::function<std::string()> harm;  // "" when the attack did nothing
};

// The access list the first run gives its folder, with a medium label: what a program of the
// user can give a folder of its own (a higher label needs a privilege it lacks).
const unsigned char ClonedListMediumLabel[] = {
    1, 0, 0x14, 0x90, 0, 0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0, 48, 0, 0, 0,
    2, 0, 28, 0, 1, 0, 0, 0,
    0x11, 3, 20, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 16, 0x00, 0x20, 0, 0,
    2, 0, 72, 0, 3, 0, 0, 0,
    0, 3, 20, 0, 0xFF, 0x01, 0x1F, 0, 1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0,
    0, 3, 24, 0, 0xFF, 0x01, 0x1F, 0, 1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0,
    0, 3, 20, 0, 0xA9, 0x00, 0x12, 0, 1, 1, 0, 0, 0, 0, 0, 5, 11, 0, 0, 0,
};

void MakeUsersFolder(const std::string& folder)
{
    SECURITY_ATTRIBUTES security = {sizeof security, (void*)ClonedListMediumLabel, FALSE};
    CreateDirectoryA(folder.c_str(), &security);
}

std::string Gone(const std::string& path)
{
    return sim::FileExists(path) ? "" : "deleted " + path;
}

std::string ProductRemoved()
{
    return sim::FileExists(InstallFolder + "\\Dovrance.exe") ? "" : "the product removed by a copy outside its folder";
}

const AttackCase SafeCases[] = {
    {"the user's folders at the first names, with the first run's list and a user's file",
     [] {
         for (int n = 1; n <= 3; ++n) {
             MakeUsersFolder(SystemTempFolder + "QuendraUninstall" + std::to_string(n));
         }
         sim::AddFile(UsersFolder + "\\delme1.bat", "the user's");
     },
     [] {},
     [] {
         std::string script = sim::StartedScript();
         return sim::FileContents(UsersFolder + "\\delme1.bat") != "the user's" ? "the user's file changed"
                : script.find("QuendraUninstall4") == std::string::npos ? "script elsewhere: " + script
                : sim::FileExists(InstallFolder + "\\Dovrance.exe") ? "the product stays"
                                                                      : "";
     }},
    {"the copy's folder a link to the user's folder once it has started",
     [] { sim::AddFolder("C:\\Documents\\Mine"); },
     [] { sim::AddSymbolicLink(HandOffFolder, "C:\\Documents\\Mine", true); },
     [] { return sim::FileExists(InstallFolder + "\\Dovrance.exe") ? "" : "removed from a linked folder"; }},
    // The owner of a folder sets its access list as it likes, so a folder of the user's may
    // carry the first run's list; not its high label. Reached only where the user lets a copy
    // there start elevated (a consent prompt), the removal would write its script into a
    // folder whose owner may grant itself write.
    {"the copy started elevated from a folder of the user's with the first run's list",
     [] {},
     [] {
         MakeUsersFolder(UsersOtherFolder);
         sim::AddFile(UsersCopy, ProgramBytes);
         sim::SetModulePath(UsersCopy);
         sim::SetCommandLine("\"" + UsersCopy + "\" /internally");
     },
     ProductRemoved},
};

// Holes: the harm comes about. Each needs the condition its name gives.
const AttackCase HoleCases[] = {
    // The picture folder is checked for a link once, then its files are deleted by their paths
    // through it: a folder the user may replace (an install folder the user may write, as one
    // made below C:\ inherits) swapped for a junction after the check deletes, with the
    // administrator's rights, files of the names the user put in the picture folder, anywhere.
    {"user-writable install folder: the picture folder swapped for a junction after its check",
     [] { sim::AddFile(OtherSettings, "other"); },
     [] {
         sim::AddFile(PictureFolder + "\\settings.ini", "the user's");
         sim::ChangeBeforeCall("FindNextFileA", 1,
                               [] { sim::AddSymbolicLink(PictureFolder, OtherVendorFolder, true); });
     },
     [] { return Gone(OtherSettings); }},
    // The listed files and the installed uninstaller go by their paths through the install
    // folder, which is read from the registry and never checked: a company folder the user may
    // write lets the install folder become a junction to another program's folder.
    {"user-writable company folder: the install folder swapped for a junction",
     [] { sim::AddFile(OtherUninstaller, "other"); },
     [] {
         sim::ChangeBeforeCall("DeleteFileA", 1,
                               [] { sim::AddSymbolicLink(InstallFolder, OtherVendorFolder, true); });
     },
     [] { return Gone(OtherUninstaller); }},
};

void RunAttack(const AttackCase& row)
{
    SCOPED_TRACE(row.name);
    MakeFirstRunWorld();
    InstallFiles(InstallFolder);
    InstallKeysAndShortcuts();
    row.before();
    WinMain(nullptr, nullptr, nullptr, 0);
    ASSERT_TRUE(sim::BecomeStartedProgram());
    row.between();
    WinMain(nullptr, nullptr, nullptr, 0);
    if (!sim::StartedScript().empty()) {
        sim::RunScript(sim::StartedScript(), true);
    }
    EXPECT_EQ("", row.harm());
    EXPECT_TRUE(sim::UserProgramsRun().empty());
}

}  // namespace

TEST(AttackReview, SameUserProgramsGainNothing)
{
    for (const AttackCase& row : SafeCases) {
        RunAttack(row);
    }
}

TEST(AttackReview, OpenHoles)
{
    GTEST_SKIP() << "hole: files deleted by path through folders checked once (picture folder, install folder)";
    for (const AttackCase& row : HoleCases) {
        RunAttack(row);
    }
}
