// Every safety check the uninstaller makes can itself fail: a call that reports an error, a
// function this Windows lacks, an answer that does not fit. Each table makes one such call fail
// (or answer oddly) and asserts that the program refuses: it deletes nothing it could not prove
// its own, gives back what it changed, says so where a message is due, and never takes the
// product off the list of installed programs while the product stays installed.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "confirm/confirm_phase.h"
#include "removal/removal_steps.h"
#include "sample_world.h"

namespace {

const std::string StartupLink = StartupFolder + "\\" + ShortcutName;
const std::string ProgramsLink = ProgramsFolder + "\\" + ShortcutName;
// A user's read-only file under the shortcut's name, where a re-pointed Startup folder leads.
const std::string UsersFolder = "C:\\Letters";
const std::string UsersFile = UsersFolder + "\\" + ShortcutName;
const std::string CopyFailedText = "Can not copy uninstall.exe to TEMP.";
const std::string StartFailedText = "Can not start uninstall.exe in TEMP.";

// Both shortcuts, the Startup one read-only where asked, and the user's file.
void MakeShortcutWorld(bool startupReadOnly)
{
    sim::ResetWorld();
    sim::SetStringValue(HKEY_CURRENT_USER, ShellFoldersPath, "StartUp", StartupFolder);
    sim::SetStringValue(HKEY_CURRENT_USER, ShellFoldersPath, "Programs", ProgramsFolder);
    sim::AddFile(StartupLink, "shortcut", startupReadOnly);
    sim::AddFile(ProgramsLink, "shortcut");
    sim::AddFile(UsersFile, "a user's letter", true);
}

// The product installed, its uninstaller about to start from the install folder.
void MakeInstalledWorld()
{
    MakeFirstRunWorld();
    InstallFiles(InstallFolder);
    InstallKeysAndShortcuts();
}

struct ShortcutFault {
    const char* name;
    bool readOnly;  // the Startup shortcut, before and (given back) after
    std::function<void()> arrange;
};

}  // namespace

// The Startup shortcut is deleted through a handle only once every folder on the way has shown,
// through its own handle and by its name, a folder that is no link, and the shortcut's handle a
// plain file; a check that cannot be made keeps it, with its attributes. The Programs shortcut,
// whose calls all work, goes. Startup's folders are the drive's root, Documents, Start Menu,
// Programs and StartUp: opens 1 to 5, the shortcut the 6th.
TEST(FailClosed, ShortcutStaysWhereACheckOfItsHandleFails)
{
    const ShortcutFault cases[] = {
        {"a folder on the way (Start Menu) cannot be opened", false, [] { sim::FailCall("NtCreateFile", 3); }},
        {"the information of a folder on the way (Start Menu) cannot be read", false,
         [] { sim::FailCall("GetFileInformationByHandle", 3); }},
        {"a folder on the way (Start Menu) cannot be read by its name", false,
         [] { sim::FailCall("GetFileAttributesW", 2); }},
        // A program that took the unread attributes for a folder's would delete the user's file.
        {"a folder on the way cannot be read by its name, Startup re-pointed before the walk", true, [] {
             sim::FailCall("GetFileAttributesW", 4);
             sim::ChangeBeforeCall("GetFileAttributesW", 4,
                                   [] { sim::AddSymbolicLink(StartupFolder, UsersFolder, true); });
         }},
        {"its file information cannot be read", false, [] { sim::FailCall("GetFileInformationByHandle", 6); }},
        {"its file information cannot be read, read-only", true,
         [] { sim::FailCall("GetFileInformationByHandle", 6); }},
        {"its read-only attribute cannot be cleared", true, [] { sim::FailCall("NtSetInformationFile", 1); }},
        {"the deletion through the handle is refused, read-only given back", true,
         [] { sim::FailCall("NtSetInformationFile", 2); }},
    };
    for (const ShortcutFault& row : cases) {
        SCOPED_TRACE(row.name);
        MakeShortcutWorld(row.readOnly);
        row.arrange();

        RemoveShortcuts();

        EXPECT_TRUE(sim::FileExists(StartupLink));
        EXPECT_EQ(row.readOnly, sim::IsReadOnly(StartupLink));
        EXPECT_FALSE(sim::FileExists(ProgramsLink));
        std::vector<std::string> noticed;
        for (const sim::ShellNotice& notice : sim::ShellNotices()) {
            noticed.push_back(notice.path);
        }
        EXPECT_EQ(std::vector<std::string>{ProgramsLink}, noticed);
        EXPECT_EQ("a user's letter", sim::FileContents(UsersFile));
        EXPECT_TRUE(sim::IsReadOnly(UsersFile));
        EXPECT_EQ(0, sim::OpenHandleCount());
        EXPECT_EQ(std::vector<std::string>(), sim::StrayHandleUses());
    }
}

namespace {

const std::string OtherVendorKey = "Software\\Other Vendor";

// The product's and its company's keys under both roots and the App Paths entry that are still
// there, as "HKCU\..." / "HKLM\..." in lower case.
std::set<std::string> ProductKeysLeft()
{
    std::set<std::string> keys;
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        for (const std::string& key : sim::ListKeys(root)) {
            if (key.rfind("software\\quendra software", 0) == 0 ||
                key.find("app paths\\dovrance.exe") != std::string::npos) {
                keys.insert((root == HKEY_CURRENT_USER ? "HKCU\\" : "HKLM\\") + key);
            }
        }
    }
    return keys;
}

const std::string UserCompany = "HKCU\\software\\quendra software";
const std::string UserProduct = UserCompany + "\\dovrance";
const std::set<std::string> UserProductKeys = {
    UserCompany,
    UserProduct,
    UserProduct + "\\scores",
    UserProduct + "\\settings",
    UserProduct + "\\settings\\recent",
    UserProduct + "\\settings\\recent\\deep",
};

struct KeyFault {
    const char* name;
    std::function<void()> arrange;
    std::set<std::string> kept;  // the product's keys that stay
};

}  // namespace

// Every key is opened as itself, one name at a time from the key above it. A name on the way
// that cannot be opened so (no rights, a link, or a link check that cannot be made) ends the walk
// there: nothing below it and nothing it leads to is deleted, and no call is given a handle that
// was closed or never opened (Windows gives a closed handle's number to the next key opened).
TEST(FailClosed, KeyOnTheWayThatCannotBeOpenedAsItselfEndsTheWalk)
{
    const KeyFault cases[] = {
        {"Software under the current user without rights",
         [] { sim::DenyKeyAccess(HKEY_CURRENT_USER, "Software"); }, UserProductKeys},
        {"the current user's company key without rights",
         [] { sim::DenyKeyAccess(HKEY_CURRENT_USER, CompanyKey); }, UserProductKeys},
        {"the current user's company key a link to a key that holds a Dovrance key",
         [] { sim::AddRegistryLink(HKEY_CURRENT_USER, CompanyKey, HKEY_LOCAL_MACHINE, OtherVendorKey); },
         {UserCompany}},
        {"a sub-key of the product without rights", [] {
             sim::DenyKeyAccess(HKEY_CURRENT_USER, ProductKey + "\\Settings");
         },
         {UserCompany, UserProduct, UserProduct + "\\settings", UserProduct + "\\settings\\recent",
          UserProduct + "\\settings\\recent\\deep"}},
        // Only the link's own value is there to read: the first read of a value that exists.
        {"a sub-key a link whose value cannot be read", [] {
             sim::AddRegistryLink(HKEY_CURRENT_USER, ProductKey + "\\Scores", HKEY_LOCAL_MACHINE,
                                  OtherVendorKey + "\\Dovrance");
             sim::FailCall("RegQueryValueExA", 1);
         },
         {UserCompany, UserProduct, UserProduct + "\\scores"}},
        {"App Paths without rights",
         [] { sim::DenyKeyAccess(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths"); },
         {"HKLM\\software\\microsoft\\windows\\currentversion\\app paths\\dovrance.exe"}},
    };
    for (const KeyFault& row : cases) {
        SCOPED_TRACE(row.name);
        MakeInstalledWorld();
        sim::SetStringValue(HKEY_LOCAL_MACHINE, OtherVendorKey + "\\Dovrance\\Inner", "Size", "7");
        row.arrange();

        RemoveRegistryEntries();

        EXPECT_EQ(row.kept, ProductKeysLeft());
        EXPECT_EQ("7", sim::ValueText(HKEY_LOCAL_MACHINE, OtherVendorKey + "\\Dovrance\\Inner", "Size"));
        EXPECT_EQ(0, sim::OpenHandleCount());
        EXPECT_EQ(std::vector<std::string>(), sim::StrayHandleUses());
    }
}

namespace {

const std::string PictureFolder = InstallFolder + "\\vandrel";
const std::string OtherVendorFolder = "C:\\Program Files\\Other Vendor\\Tool";

struct PictureFault {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> kept;  // files that stay
};

}  // namespace

// The picture folder is searched and emptied only where it shows, through its handle and by
// its name, a folder that is no link: one that cannot be checked either way is left whole, and
// with it the install folder. The install folder is opened first (the drive's root and three
// folders: four opens, three reads by name), then each listed file once, then the picture
// folder from the root again: its open is the last of five, its read by name the fourth.
TEST(FailClosed, PictureFolderThatCannotBeCheckedStays)
{
    const int pictureFolderOpen = 4 + (int)InstalledFileNames.size() + 5;
    const int pictureFolderName = 3 + 4;
    auto plainFolder = [] {
        sim::AddFile(PictureFolder + "\\hill.bmp");
        sim::AddFile(PictureFolder + "\\lake.jpg");
    };
    auto junction = [] {
        sim::AddFile(OtherVendorFolder + "\\settings.ini", "other");
        sim::AddSymbolicLink(PictureFolder, OtherVendorFolder, true);
    };
    const std::vector<std::string> pictures = {PictureFolder + "\\hill.bmp", PictureFolder + "\\lake.jpg"};
    const std::vector<std::string> othersFile = {OtherVendorFolder + "\\settings.ini"};
    const PictureFault cases[] = {
        {"a plain folder whose information cannot be read",
         [=] { plainFolder(); sim::FailCall("GetFileInformationByHandle", pictureFolderOpen); }, pictures},
        {"a plain folder that cannot be read by its name",
         [=] { plainFolder(); sim::FailCall("GetFileAttributesW", pictureFolderName); }, pictures},
        {"a plain folder that cannot be opened",
         [=] { plainFolder(); sim::FailCall("NtCreateFile", pictureFolderOpen); }, pictures},
        {"a junction to another program's folder whose information cannot be read",
         [=] { junction(); sim::FailCall("GetFileInformationByHandle", pictureFolderOpen); }, othersFile},
        {"a junction to another program's folder that cannot be read by its name",
         [=] { junction(); sim::FailCall("GetFileAttributesW", pictureFolderName); }, othersFile},
    };
    for (const PictureFault& row : cases) {
        SCOPED_TRACE(row.name);
        sim::ResetWorld();
        sim::AddFolder(InstallFolder);
        for (const std::string& name : InstalledFileNames) {
            sim::AddFile(InstallFolder + "\\" + name, name);
        }
        row.arrange();

        RemoveInstalledFiles(InstallFolder.c_str());

        for (const std::string& name : InstalledFileNames) {
            EXPECT_FALSE(sim::FileExists(InstallFolder + "\\" + name)) << name;
        }
        for (const std::string& file : row.kept) {
            EXPECT_TRUE(sim::FileExists(file)) << file;
        }
        EXPECT_TRUE(sim::FolderExists(InstallFolder));
        EXPECT_EQ(0, sim::OpenHandleCount());
    }
}

namespace {

struct HandOffFault {
    const char* name;
    std::function<void()> arrange;
};

// The system's random source gives the first run's first name to a folder of the user's.
void TakeFirstDrawnName()
{
    sim::AddFolder(SystemTempFolder + "QuendraUninstall" + std::to_string(sim::UpcomingRandomNumbers(1)[0]));
}

std::vector<std::string> BoxTexts()
{
    std::vector<std::string> texts;
    for (const sim::MessageBoxShown& box : sim::BoxesShown()) {
        texts.push_back(box.text);
    }
    return texts;
}

}  // namespace

// Elevated on Vista and later, the first run makes its folder in the system's Temp under a name
// nobody can know beforehand, with its own access list, and checks through the handle that it
// holds what it made. Where any step of that cannot be made, it makes nothing (or takes back
// what it made), starts no copy and says so; the product stays, and stays listed.
TEST(FailClosed, FirstRunThatCannotMakeAndCheckItsFolderStartsNothing)
{
    const HandOffFault cases[] = {
        // Not knowing whether it runs elevated, it cannot tell where its copy would be safe.
        {"the rights check fails", [] { sim::FailCall("CheckTokenMembership", 1); }},
        {"NtCreateFile missing", [] { sim::RemoveSystemFunction("NtCreateFile"); }},
        {"NtCreateFile fails", [] { sim::FailCall("NtCreateFile", 1); }},
        {"XP, in TEMP: the descriptor refused, then the plain folder too", [] {
             sim::SetSecurityModel(sim::SecurityWithoutLabels);
             sim::FailCall("NtCreateFile", 2);
         }},
        {"no Windows folder to find the system's Temp in",
         [] { sim::RemoveSystemFunction("GetSystemWindowsDirectoryA"); }},
        {"no random number for the name", [] { sim::FailCall("SystemFunction036", 1); }},
        {"no random number for the second name, the first taken", [] {
             TakeFirstDrawnName();
             sim::FailCall("SystemFunction036", 2);
         }},
        {"the folder's information cannot be read", [] { sim::FailCall("GetFileInformationByHandle", 1); }},
        {"GetKernelObjectSecurity missing", [] { sim::RemoveSystemFunction("GetKernelObjectSecurity"); }},
        {"the folder's security cannot be read", [] { sim::FailCall("GetKernelObjectSecurity", 1); }},
        {"the folder's security does not fit the buffer", [] { sim::FailCall("GetKernelObjectSecurity large", 1); }},
    };
    for (const HandOffFault& row : cases) {
        SCOPED_TRACE(row.name);
        MakeInstalledWorld();
        row.arrange();
        std::vector<std::string> before = Snapshot();

        WinMain(nullptr, nullptr, nullptr, 0);

        EXPECT_EQ(before, Snapshot());
        EXPECT_TRUE(sim::ProgramsStarted().empty());
        EXPECT_EQ((std::vector<std::string>{"This will uninstall QUENDRA Dovrance 98.", CopyFailedText}), BoxTexts());
        EXPECT_EQ(0, sim::OpenHandleCount());
    }
}

// Where only the user's own rights are at stake (no administrator's rights, in the user's TEMP),
// the folder takes the try's count when the random source fails: there a known name gains a
// program of the user's nothing, and refusing would only stop the uninstall.
TEST(FailClosed, WithoutAdministratorsRightsAFailedDrawTakesTheCount)
{
    MakeInstalledWorld();
    sim::SetElevated(false);
    sim::SetSecurityModel(sim::SecurityWithoutLabels);  // XP, where a limited user may uninstall
    sim::FailCall("SystemFunction036", 1);

    EXPECT_EQ(1, RelaunchFromTemp());

    ASSERT_EQ(1u, sim::ProgramsStarted().size());
    EXPECT_EQ(TempFolder + "QuendraUninstall1\\uninstall.exe", sim::ProgramsStarted()[0].file);
}

// The copy checks, before it removes anything, that it runs from a folder the first run made:
// opened as itself, a folder and no link, with the first run's security. Where a step of that
// check cannot be made it removes nothing, the uninstall entry among it, and says so.
TEST(FailClosed, CopyThatCannotCheckItsFolderRemovesNothing)
{
    const HandOffFault cases[] = {
        {"its folder cannot be opened", [] { sim::FailCall("CreateFileA", 1); }},
        {"its folder's information cannot be read", [] { sim::FailCall("GetFileInformationByHandle", 1); }},
        {"GetKernelObjectSecurity missing", [] { sim::RemoveSystemFunction("GetKernelObjectSecurity"); }},
        {"its folder's security cannot be read", [] { sim::FailCall("GetKernelObjectSecurity", 1); }},
        {"its folder's security does not fit the buffer", [] { sim::FailCall("GetKernelObjectSecurity large", 1); }},
        // Not knowing whether it runs elevated, the copy checks its folder all the same: here a
        // plain folder in the system's Temp, with the security it passes on to what others make.
        {"the rights check fails, the copy in a folder that is not the first run's", [] {
             const std::string folder = SystemTempFolder + "QuendraUninstall7";
             sim::AddFile(folder + "\\uninstall.exe", ProgramBytes);
             sim::SetModulePath(folder + "\\uninstall.exe");
             sim::SetCommandLine(folder + "\\uninstall.exe /internally");
             sim::FailCall("CheckTokenMembership", 1);
         }},
    };
    for (const HandOffFault& row : cases) {
        SCOPED_TRACE(row.name);
        MakeInstalledWorld();
        WinMain(nullptr, nullptr, nullptr, 0);
        ASSERT_TRUE(sim::BecomeStartedProgram());
        row.arrange();
        std::vector<std::string> before = Snapshot();

        WinMain(nullptr, nullptr, nullptr, 0);

        EXPECT_EQ(before, Snapshot());
        EXPECT_TRUE(sim::KeyExists(HKEY_LOCAL_MACHINE, UninstallEntryPath));
        EXPECT_EQ(1u, sim::ProgramsStarted().size()) << "a script started";
        EXPECT_EQ(StartFailedText, BoxTexts().back());
        EXPECT_EQ(0, sim::OpenHandleCount());
    }
}

const DWORD ReadAnything = 0x80000000u;  // GENERIC_READ
const DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The script is made sharing nothing: while the copy writes it, no program of the user's can
// open it, to read it half-written or to hold it open so that its folder could not go. Shown in
// TEMP (an administrator on XP), where the user's programs may read what is in the folder.
TEST(FailClosed, NoProgramOfTheUsersOpensTheScriptWhileItIsWritten)
{
    MakeInstalledWorld();
    sim::SetSecurityModel(sim::SecurityWithoutLabels);
    WinMain(nullptr, nullptr, nullptr, 0);
    ASSERT_TRUE(sim::BecomeStartedProgram());
    const std::string copy = sim::ProgramsStarted()[0].file;
    const std::string script = copy.substr(0, copy.rfind('\\')) + "\\delme1.bat";
    int tried = 0;
    bool opened = false;
    sim::ChangeBeforeCall("WriteFile", 1, [&] {
        ++tried;
        opened = sim::OpenAsOtherProgram(script, ReadAnything, ShareAll);
        sim::CloseOtherProgramsHandles();
    });

    WinMain(nullptr, nullptr, nullptr, 0);

    EXPECT_EQ(1, tried);
    EXPECT_FALSE(opened);
    EXPECT_EQ(script, sim::StartedScript());
    EXPECT_TRUE(sim::OpenAsOtherProgram(script, ReadAnything, ShareAll)) << "once written, the user may read it";
    sim::CloseOtherProgramsHandles();
}
