#include <gtest/gtest.h>

#include <functional>

#include "removal/removal_steps.h"
#include "sample_world.h"
#include "sim/code_pages.h"

namespace {

struct FolderCase {
    const char* name;
    std::string installPath;  // as stored in the registry
    std::function<void()> arrange;
    bool installFolderRemoved;
    std::vector<std::string> removedFolders;  // besides the install folder
    std::vector<std::string> keptFolders;
};

const std::string ToolsFolder = CompanyFolder + "\\Tools";
const std::string ToolsInstall = ToolsFolder + "\\Dovrance";
const std::string GamesInstall = "C:\\Games\\Dovrance";
// Names in a double-byte ANSI code page (932) whose last letter's second byte is that of "\":
// ソ 0x83 0x5C, 表 0x95 0x5C, 能 0x94 0x5C.
const std::string AppsCompany = "C:\\Apps\\QUENDRA Software";
const std::string KatakanaInstall = AppsCompany + "\\Dovranceソ";
const std::string KanjiCompany = "C:\\表\\QUENDRA Software";
const std::string KanjiInstall = KanjiCompany + "\\Dovrance能";
const std::string LookalikeCompany = "C:\\Apps\\表QUENDRA Software";  // "\" only as a byte

// Installs below folder in a double-byte ANSI code page.
std::function<void()> InstallInDoubleBytes(const std::string& folder)
{
    return [folder] {
        sim::SetDoubleByteAnsi(true);
        InstallFiles(folder);
    };
}

const FolderCase FolderCases[] = {
    {"every listed file and nothing else", InstallFolder, [] {}, true, {CompanyFolder}, {}},
    {"company folder holds another product", InstallFolder,
     [] { sim::AddFile(CompanyFolder + "\\Other\\other.exe"); }, true, {}, {CompanyFolder}},
    {"a user's file in the install folder", InstallFolder,
     [] { sim::AddFile(InstallFolder + "\\my notes.txt", "mine"); }, false, {},
     {InstallFolder, CompanyFolder}},
    {"a sub-folder in the picture folder", InstallFolder,
     [] { sim::AddFolder(InstallFolder + "\\vandrel\\mine"); }, false, {},
     {InstallFolder + "\\vandrel\\mine", CompanyFolder}},
    // Windows names the same folder with a trailing backslash, or several: the one above it is
    // the company folder all the same.
    {"trailing backslash", InstallFolder + "\\", [] {}, true, {CompanyFolder}, {}},
    {"trailing backslash, a user's file in the company folder", InstallFolder + "\\",
     [] { sim::AddFile(CompanyFolder + "\\readme.txt", "mine"); }, true, {}, {CompanyFolder}},
    {"two trailing backslashes", InstallFolder + "\\\\", [] {}, true, {CompanyFolder}, {}},
    {"install folder's name ends in a letter of two bytes", KatakanaInstall,
     InstallInDoubleBytes(KatakanaInstall), true, {AppsCompany}, {"C:\\Apps"}},
    {"both names end in a letter of two bytes", KanjiInstall, InstallInDoubleBytes(KanjiInstall), true,
     {KanjiCompany}, {"C:\\表"}},
    {"letter of two bytes, trailing backslash", KatakanaInstall + "\\",
     InstallInDoubleBytes(KatakanaInstall), true, {AppsCompany}, {"C:\\Apps"}},
    {"letter of two bytes, a user's file in the company folder", KatakanaInstall, [] {
         InstallInDoubleBytes(KatakanaInstall)();
         sim::AddFile(AppsCompany + "\\表.txt", "mine"); },
     true, {}, {AppsCompany}},
    {"a folder whose name only ends in the company's", LookalikeCompany + "\\Dovrance",
     InstallInDoubleBytes(LookalikeCompany + "\\Dovrance"), true, {}, {LookalikeCompany}},
    {"two levels below the company folder", ToolsInstall, [] { InstallFiles(ToolsInstall); },
     true, {ToolsFolder}, {CompanyFolder}},
    {"parent path without the marker", GamesInstall, [] { InstallFiles(GamesInstall); }, true,
     {}, {"C:\\Games"}},
    {"marker differs in case", "C:\\quendra software\\Dovrance",
     [] { InstallFiles("C:\\quendra software\\Dovrance"); }, true, {}, {"C:\\quendra software"}},
    // Only the search's own entries "." and ".." are passed over: every picture goes.
    {"pictures named almost like dots, and Windows' hidden ones", InstallFolder,
     [] {
         for (const char* name : {".DS_Store", "._hill.bmp", "..x", ".x", ".1", "a", "Thumbs.db", "desktop.ini"}) {
             sim::AddFile(InstallFolder + "\\vandrel\\" + name);
         }
         for (const char* name : {"Thumbs.db", "desktop.ini"}) {
             std::string path = InstallFolder + "\\vandrel\\" + name;
             SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
         }
     },
     true, {CompanyFolder}, {}},
};

std::string InstallFolderOf(const std::string& installPath)
{
    return installPath.substr(0, installPath.find_last_not_of('\\') + 1);
}

}  // namespace

TEST(InstalledFiles, FoldersGoOnlyWhenEmptyAndTheCompanyFolderOnlyByItsMarker)
{
    for (const FolderCase& row : FolderCases) {
        SCOPED_TRACE(row.name);
        MakeSecondRunWorld();
        row.arrange();
        std::string folder = InstallFolderOf(row.installPath);

        RemoveInstalledFiles(sim::TextToAnsi(row.installPath).c_str());

        for (const std::string& name : InstalledFileNames) {
            EXPECT_FALSE(sim::FileExists(folder + "\\" + name)) << name;
        }
        EXPECT_FALSE(sim::FileExists(folder + "\\vandrel\\hill.bmp"));
        EXPECT_FALSE(sim::FileExists(folder + "\\uninstall.exe"));
        EXPECT_EQ(!row.installFolderRemoved, sim::FolderExists(folder));
        for (const std::string& removed : row.removedFolders) {
            EXPECT_FALSE(sim::FolderExists(removed)) << removed;
        }
        for (const std::string& kept : row.keptFolders) {
            EXPECT_TRUE(sim::FolderExists(kept)) << kept;
        }
        if (row.installFolderRemoved) {
            ASSERT_EQ(1u, sim::ShellNotices().size());
            EXPECT_EQ(SHCNE_RMDIR, sim::ShellNotices()[0].eventId);
            EXPECT_EQ((unsigned)SHCNF_PATH, sim::ShellNotices()[0].flags);
            EXPECT_EQ(row.installPath, sim::ShellNotices()[0].path);
        } else {
            EXPECT_TRUE(sim::ShellNotices().empty());
        }
        EXPECT_TRUE(sim::FileExists(TempCopy));
        EXPECT_EQ(0, sim::OpenHandleCount());
    }
}

TEST(InstalledFiles, AUsersFileStaysWithItsFolder)
{
    MakeSecondRunWorld();
    sim::AddFile(InstallFolder + "\\my notes.txt", "mine");
    RemoveInstalledFiles(InstallFolder.c_str());
    EXPECT_EQ("mine", sim::FileContents(InstallFolder + "\\my notes.txt"));
}

TEST(InstalledFiles, InstalledUninstallerIsRetriedForABoundedTime)
{
    struct RetryCase {
        const char* name;
        long long lockedUntilMs;  // 0: not locked, -1: for good
        bool present;
        int attempts;
        size_t pauses;
        bool folderRemoved;
    };
    const RetryCase cases[] = {
        {"free", 0, true, 1, 0, true},
        {"locked for the first 200 ms", 200, true, 5, 4, true},
        {"locked for good", -1, true, 51, 50, false},
        {"absent: nothing to delete", 0, false, 0, 0, true},
    };
    for (const RetryCase& row : cases) {
        SCOPED_TRACE(row.name);
        MakeSecondRunWorld();
        if (!row.present) {
            DeleteFileA(InstalledUninstaller.c_str());
        }
        sim::LockFile(InstalledUninstaller, row.lockedUntilMs);
        int attemptsBefore = sim::DeleteAttempts(InstalledUninstaller);

        RemoveInstalledFiles(InstallFolder.c_str());

        EXPECT_EQ(row.attempts, sim::DeleteAttempts(InstalledUninstaller) - attemptsBefore);
        EXPECT_EQ(row.pauses, sim::Pauses().size());
        for (unsigned pause : sim::Pauses()) {
            EXPECT_EQ(50u, pause);
        }
        EXPECT_EQ(row.folderRemoved, !sim::FolderExists(InstallFolder));
        EXPECT_EQ(!row.folderRemoved, sim::FolderExists(CompanyFolder));
    }
}

// Paths are built in 260-byte buffers. On Windows 95, 98 and ME, which delete by path, an install
// path so long that a name does not fit skips that one file; on NT each file is opened by its
// name inside the install folder's handle, whatever its whole path's length. A file whose path is
// the cut-off text must never be deleted in its place.
TEST(InstalledFiles, PathsThatDoNotFitAreSkippedNeverCutOff)
{
    for (bool nt : {true, false})
    for (int length : {226, 227, 228, 240, 246, 247, 250, 257, 258, 259}) {
        SCOPED_TRACE(std::to_string(length) + (nt ? ", NT" : ", Windows 95"));
        MakeSecondRunWorld();
        if (!nt) {
            sim::SetWideFunctions(sim::WideMissing);
            sim::SetSecurityModel(sim::SecurityMissing);
        }
        std::string folder = "C:\\" + std::string(length - 3, 'd');
        InstallFiles(folder);
        const std::string longPicture = folder + "\\vandrel\\" + std::string(250, 'p');
        sim::AddFile(longPicture);
        std::vector<std::string> traps;
        for (const std::string& name : InstalledFileNames) {
            std::string full = folder + "\\" + name;
            if (full.size() > 259 && folder.size() + 1 < 259) {
                traps.push_back(full.substr(0, 259));
                sim::AddFile(traps.back(), "trap");
            }
        }

        RemoveInstalledFiles(folder.c_str());

        for (const std::string& name : InstalledFileNames) {
            std::string full = folder + "\\" + name;
            EXPECT_EQ(!nt && full.size() > 259, sim::FileExists(full)) << name;
        }
        for (const std::string& trap : traps) {
            EXPECT_EQ("trap", sim::FileContents(trap)) << trap;
        }
        // The picture folder is searched by its path: where "\\*.*" does not fit, it stays whole.
        bool picturesSearched = nt && (folder + "\\vandrel\\*.*").size() <= 259;
        EXPECT_EQ(!picturesSearched, sim::FileExists(longPicture));
        if (!picturesSearched || !traps.empty()) {
            EXPECT_TRUE(sim::FolderExists(folder));
        }
        EXPECT_TRUE(sim::FileExists(TempCopy));
        EXPECT_EQ(0, sim::OpenHandleCount());
    }
}

// An install path that names no folder from a drive's root (a relative one, as a damaged value
// may hold) names whatever the current folder holds: on NT, which opens every folder from the
// root, nothing is deleted through it; Windows 95, 98 and ME use the path as it stands.
TEST(InstalledFiles, ARelativeInstallPathIsFollowedOnlyWhereWindowsKnowsNoLinks)
{
    for (bool nt : {true, false}) {
        SCOPED_TRACE(nt ? "NT" : "Windows 95");
        MakeSecondRunWorld();
        if (!nt) {
            sim::SetWideFunctions(sim::WideMissing);
            sim::SetSecurityModel(sim::SecurityMissing);
        }
        InstallFiles("Dovrance");

        RemoveInstalledFiles("Dovrance");

        for (const std::string& name : InstalledFileNames) {
            EXPECT_EQ(nt, sim::FileExists("Dovrance\\" + name)) << name;
        }
        EXPECT_EQ(nt, sim::FolderExists("Dovrance"));
        EXPECT_EQ(0, sim::OpenHandleCount());
    }
}
