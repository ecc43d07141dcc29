// The two ntdll calls the removal uses on NT to delete the install folder's files through
// handles: NtCreateFile opening each folder of the path relative to the one before, as itself,
// and each file relative to the folder held; NtSetInformationFile setting attributes and the
// disposition. And Windows' rule that keeps what the program holds from being swapped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "sample_world.h"

namespace {

// Must follow NtCreateFile's arguments and calling convention exactly: the function is found by
// name at run time, so the compiler cannot check this type against it.
typedef NTSTATUS(WINAPI* FileOpener)(HANDLE* file, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes,
                                     IO_STATUS_BLOCK* status, void* allocationSize, ULONG fileAttributes,
                                     ULONG share, ULONG disposition, ULONG options, void* extended,
                                     ULONG extendedSize);
typedef NTSTATUS(WINAPI* InformationSetter)(HANDLE file, IO_STATUS_BLOCK* status, void* information,
                                            ULONG length, int informationClass);

const ULONG OpenExisting = 1;       // FILE_OPEN
const ULONG NonDirectoryFile = 0x40;  // FILE_NON_DIRECTORY_FILE
// The first flag refuses anything but a folder, the second opens a link itself instead of its
// target, and the third makes the handle synchronous, which NtCreateFile accepts only with
// SYNCHRONIZE in the access.
const ULONG FolderItself = FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT;
const ULONG FileItself = NonDirectoryFile | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT;
const ACCESS_MASK FolderAccess = FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | SYNCHRONIZE;
const ACCESS_MASK DeleteAccess = DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// Without FILE_SHARE_DELETE nobody can open the item for deletion or renaming while the handle is
// open, which is what keeps a held folder in its place.
const ULONG ShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
const ULONG ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
const int BasicInformation = 4;
const int DispositionInformation = 13;

const std::string Readme = InstallFolder + "\\readme.txt";
const std::string Manual = InstallFolder + "\\manual.txt";  // read-only, from the CD-ROM
const std::string Docs = InstallFolder + "\\docs";
const std::string Empty = InstallFolder + "\\empty";
const std::string Junction = InstallFolder + "\\junction";
const std::string FileLink = InstallFolder + "\\notes.lnk";
const std::string UsersFolder = "C:\\Users\\Anna";

// The install folder with its files, links of a user's to the user's own folder among them.
void MakeInstallWorld()
{
    // The tables call this for each row, since rows delete files, replace folders by links, drop
    // elevation and make calls fail, and none of that may reach the next row.
    sim::ResetWorld();
    sim::AddFile(InstalledUninstaller, "MZ");
    sim::AddFile(Readme, "read me");
    sim::AddFile(Manual, "manual", true);
    sim::AddFile(Docs + "\\guide.txt", "guide");
    sim::AddFolder(Empty);
    sim::AddFile(UsersFolder + "\\notes.txt", "the user's");
    // The last argument tells a link to a folder from a link to a file. Both lead out of the
    // install folder, so a call that followed one would reach the user's own folder or file.
    sim::AddSymbolicLink(Junction, UsersFolder, true);
    sim::AddSymbolicLink(FileLink, UsersFolder + "\\notes.txt", false);
    sim::AddFolder("\\\\server\\share\\Dovrance");
}

// Looks the function up by name and casts it to the type given, passing through void (*)(void) as
// a neutral step between two unlike signatures. The result is called at once, so name must be one
// the module has.
template <typename Function>
Function Ntdll(const char* name)
{
    return (Function)(void (*)(void))GetProcAddress(GetModuleHandleA("ntdll.dll"), name);
}

struct Opened {
    NTSTATUS status;
    HANDLE handle;
    ULONG_PTR information;
};

// Opens a name below root (0: a path in the system's namespace) as the program will: its letters
// in the middle of a longer text that goes on past the length given, with a backslash.
Opened Open(HANDLE root, const std::string& name, ACCESS_MASK access, ULONG share, ULONG options)
{
    std::u16string around = u"\\" + std::u16string(name.begin(), name.end()) + u"\\x";
    // For docs the text around it is \docs\x, 7 characters: Buffer points at the d, Length is 8
    // bytes and MaximumLength 12. A callee that read on instead of stopping at Length would look
    // for docs\x and miss the folder.
    UNICODE_STRING text = {(USHORT)(name.size() * 2), (USHORT)((around.size() - 1) * 2), (LPWSTR)around.data() + 1};
    OBJECT_ATTRIBUTES attributes = {sizeof attributes, root, &text, OBJ_CASE_INSENSITIVE, 0, 0};
    IO_STATUS_BLOCK status;
    status.Status = 0;
    // A marker that lets the table check that a failed open wrote nothing here.
    status.Information = 0x5A5A;
    HANDLE handle = INVALID_HANDLE_VALUE;
    NTSTATUS result = Ntdll<FileOpener>("NtCreateFile")(&handle, access, &attributes, &status, 0, 0, share,
                                                      OpenExisting, options, 0, 0);
    return {result, handle, status.Information};
}

// Walks a path from its drive's root, each folder opened as itself relative to the one before,
// and holds the last one sharing read and write; INVALID_HANDLE_VALUE where a step fails.
HANDLE WalkTo(const std::string& path)
{
    // The first three characters are the drive's root with its backslash, so path must begin with
    // a drive. Without that backslash the name would mean the volume, which cannot be opened as a
    // folder.
    Opened step = Open(0, "\\??\\" + path.substr(0, 3), FolderAccess, ShareReadWrite, FolderItself);
    // For C:\Program Files\QUENDRA Software\Dovrance, at takes the values 3, 17 and 34. At the
    // last name find gives npos, min turns it into the path's length 42, and at becomes 43, which
    // ends the loop.
    for (size_t at = 3; step.status == 0 && at < path.size();) {
        size_t end = std::min(path.find('\\', at), path.size());
        Opened next = Open(step.handle, path.substr(at, end - at), FolderAccess, ShareReadWrite, FolderItself);
        // The parent may be closed only now: the open above needs its handle as root, and from
        // here on the child's handle keeps the parent from being swapped. A failed open closes it
        // too, and its status ends the loop.
        CloseHandle(step.handle);
        step = next;
        at = end + 1;
    }
    return step.status == 0 ? step.handle : INVALID_HANDLE_VALUE;
}

DWORD AttributesOf(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION information = {};
    return GetFileInformationByHandle(handle, &information) ? information.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

HANDLE InstallFolderHeld()
{
    return WalkTo(InstallFolder);
}

// Holds the file with DELETE access and shares everything. A second open must share delete in
// return: with ShareAll it succeeds, with a share of 0 it gets 0xC0000043.
HANDLE ReadmeHeld()
{
    return Open(InstallFolderHeld(), "readme.txt", DeleteAccess, ShareAll, FileItself).handle;
}

TEST(NtFileCalls, OpensWalkFromTheRootAsWindowsAnswersThem)
{
    struct OpenCase {
        const char* name;
        std::function<void()> arrange;
        // A function and not a handle, since the world is built anew for each row and the handle
        // has to be taken in that row's world.
        std::function<HANDLE()> root;  // the folder the name is below; 0 for a path from a root
        std::string item;
        ACCESS_MASK access;
        ULONG share;
        ULONG options;
        NTSTATUS status;
        DWORD attributes;  // as GetFileInformationByHandle reports them, where it opened
    };
    auto none = [] {};
    auto fromRoot = [] { return (HANDLE)0; };
    // Neighbouring rows differ little, and the status shows what was refused. A missing last name
    // gives 0xC0000034 but a missing folder on the way 0xC000003A; a folder flag on a file gives
    // 0xC0000103 and a file flag on a folder 0xC00000BA. The program's own running file opens for
    // deletion only when reading is shared.
    const OpenCase cases[] = {
        {"a drive's root", none, fromRoot, "\\??\\C:\\", FolderAccess, ShareReadWrite, FolderItself, 0,
         FILE_ATTRIBUTE_DIRECTORY},
        {"a share's root", none, fromRoot, "\\??\\UNC\\server\\share\\", FolderAccess, ShareReadWrite, FolderItself,
         0, FILE_ATTRIBUTE_DIRECTORY},
        {"a drive that is not there", none, fromRoot, "\\??\\Q:\\", FolderAccess, ShareReadWrite, FolderItself,
         (NTSTATUS)0xC000003A, 0},
        {"a share that is not there", none, fromRoot, "\\??\\UNC\\server\\other\\", FolderAccess, ShareReadWrite,
         FolderItself, (NTSTATUS)0xC000003A, 0},
        {"a folder on the way missing", none, fromRoot, "\\??\\C:\\Nowhere\\readme.txt", DeleteAccess, ShareAll,
         FileItself, (NTSTATUS)0xC000003A, 0},
        {"the volume, not its root folder", none, fromRoot, "\\??\\C:", FolderAccess, ShareReadWrite, FolderItself,
         (NTSTATUS)0xC000000D, 0},
        {"a file below the folder held", none, InstallFolderHeld, "readme.txt", DeleteAccess, 0, FileItself, 0,
         FILE_ATTRIBUTE_NORMAL},
        {"a name in another case", none, InstallFolderHeld, "README.TXT", DeleteAccess, 0, FileItself, 0,
         FILE_ATTRIBUTE_NORMAL},
        {"a folder below the folder held", none, InstallFolderHeld, "docs", FolderAccess, ShareReadWrite,
         FolderItself, 0, FILE_ATTRIBUTE_DIRECTORY},
        {"a name not there", none, InstallFolderHeld, "gone.txt", DeleteAccess, 0, FileItself,
         (NTSTATUS)0xC0000034, 0},
        {"a folder asked for, a file there", none, InstallFolderHeld, "readme.txt", FolderAccess, ShareReadWrite,
         FolderItself, (NTSTATUS)0xC0000103, 0},
        {"a file asked for, a folder there", none, InstallFolderHeld, "docs", DeleteAccess, 0, FileItself,
         (NTSTATUS)0xC00000BA, 0},
        {"a junction opened as itself", none, InstallFolderHeld, "junction", FolderAccess, ShareReadWrite,
         FolderItself, 0, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
        {"a file link opened as itself", none, InstallFolderHeld, "notes.lnk", DeleteAccess, 0, FileItself, 0,
         FILE_ATTRIBUTE_REPARSE_POINT},
        {"a junction followed, as without FILE_OPEN_REPARSE_POINT", none, InstallFolderHeld, "junction",
         FolderAccess, ShareReadWrite, FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, 0,
         FILE_ATTRIBUTE_DIRECTORY},
        {"a file a user's program holds deleted", [] { sim::HoldOpenAsUser(Readme); DeleteFileA(Readme.c_str()); },
         InstallFolderHeld, "readme.txt", DeleteAccess, 0, FileItself, (NTSTATUS)0xC0000056, 0},
        {"a file another program holds not sharing delete",
         [] { sim::OpenAsOtherProgram(Readme, 0x80000000, FILE_SHARE_READ); }, InstallFolderHeld, "readme.txt",
         DeleteAccess, 0, FileItself, (NTSTATUS)0xC0000043, 0},
        {"a file the program holds with DELETE, opened not sharing delete", [] { ReadmeHeld(); }, InstallFolderHeld,
         "readme.txt", FILE_READ_ATTRIBUTES | SYNCHRONIZE, 0, FileItself, (NTSTATUS)0xC0000043, 0},
        {"a file the program holds itself sharing everything", [] { ReadmeHeld(); }, InstallFolderHeld,
         "readme.txt", DeleteAccess, ShareAll, FileItself, 0, FILE_ATTRIBUTE_NORMAL},
        {"its own running file, sharing read", none, InstallFolderHeld, "uninstall.exe", DeleteAccess,
         FILE_SHARE_READ, FileItself, 0, FILE_ATTRIBUTE_NORMAL},
        {"its own running file, sharing nothing", none, InstallFolderHeld, "uninstall.exe", DeleteAccess, 0,
         FileItself, (NTSTATUS)0xC0000043, 0},
        {"a file of Program Files, not elevated", [] { sim::SetElevated(false); }, InstallFolderHeld,
         "readme.txt", DeleteAccess, 0, FileItself, (NTSTATUS)0xC0000022, 0},
        {"an open made to fail", [] { sim::FailCall("NtCreateFile", 1); }, fromRoot, "\\??\\C:\\", FolderAccess,
         ShareReadWrite, FolderItself, (NTSTATUS)0xC0000022, 0},
        // Several names below a handle are opened one below the other: a junction on the way is
        // followed, FILE_OPEN_REPARSE_POINT concerning the last name only.
        {"two names at once below a handle", none, InstallFolderHeld, "docs\\guide.txt", DeleteAccess, 0,
         FileItself, 0, FILE_ATTRIBUTE_NORMAL},
        {"two names below a handle through a junction", none, InstallFolderHeld, "junction\\notes.txt",
         DeleteAccess, 0, FileItself, 0, FILE_ATTRIBUTE_NORMAL},
        {"a file's handle as the folder", none, ReadmeHeld, "guide.txt", DeleteAccess, 0, FileItself,
         (NTSTATUS)0xC000000D, 0},
        {"a handle the simulation never gave", none, [] { return (HANDLE)0x7777; }, "readme.txt", DeleteAccess, 0,
         FileItself, (NTSTATUS)0xC000000D, 0},
        {"synchronous without SYNCHRONIZE", none, InstallFolderHeld, "readme.txt", DELETE, 0, FileItself,
         (NTSTATUS)0xC000000D, 0},
        {"both a folder and a file asked for", none, InstallFolderHeld, "readme.txt", DeleteAccess, 0,
         FileItself | FILE_DIRECTORY_FILE, (NTSTATUS)0xC000000D, 0},
    };
    for (const OpenCase& row : cases) {
        SCOPED_TRACE(row.name);
        MakeInstallWorld();
        // Comes before root, so that a prepared change or failure is in place for the whole row.
        // The row that makes the first NtCreateFile fail therefore starts from no folder: walking
        // to the install folder would use up the failure before the open under test.
        row.arrange();
        Opened opened = Open(row.root(), row.item, row.access, row.share, row.options);
        EXPECT_EQ(row.status, opened.status);
        if (row.status == 0) {
            EXPECT_EQ(1u, opened.information);  // FILE_OPENED
            // Attributes read through the handle show what was really opened: the junction itself
            // has the reparse bit, the same name followed to the user's folder has not.
            EXPECT_EQ(row.attributes, AttributesOf(opened.handle));
        } else {
            EXPECT_EQ(0x5A5Au, opened.information);  // untouched
        }
    }
}

TEST(NtFileCalls, OpeningWithAnOddLengthIsRefused)
{
    MakeInstallWorld();
    HANDLE folder = InstallFolderHeld();
    std::u16string name = u"readme.txt";
    // The name has 10 letters, so Length is 19 bytes and ends in the middle of a character. The
    // rest of the call is the same as in one that succeeds, so the length alone causes the
    // refusal.
    UNICODE_STRING text = {(USHORT)(name.size() * 2 - 1), (USHORT)(name.size() * 2), (LPWSTR)name.data()};
    OBJECT_ATTRIBUTES attributes = {sizeof attributes, folder, &text, OBJ_CASE_INSENSITIVE, 0, 0};
    IO_STATUS_BLOCK status = {};
    HANDLE file = INVALID_HANDLE_VALUE;
    EXPECT_EQ((NTSTATUS)0xC000000D, Ntdll<FileOpener>("NtCreateFile")(&file, DeleteAccess, &attributes, &status, 0,
                                                                     0, 0, OpenExisting, FileItself, 0, 0));
}

// Builds the input for both classes in one buffer. The disposition is a single byte at the start;
// the basic information has four 8-byte times first, so its attributes stand at offset 32, and
// with padding it is 40 bytes long.
NTSTATUS SetInformation(HANDLE handle, int informationClass, DWORD value)
{
    BYTE information[40] = {0};
    information[0] = (BYTE)value;  // the disposition's BOOLEAN
    std::memcpy(information + 32, &value, 4);  // the basic information's attributes
    IO_STATUS_BLOCK status = {};
    ULONG length = informationClass == BasicInformation ? 40 : 1;
    return Ntdll<InformationSetter>("NtSetInformationFile")(handle, &status, information, length, informationClass);
}

// Sets one piece of information through an item's handle and follows the item until the last
// handle is closed, because a file marked for deletion goes only then.
TEST(NtFileCalls, InformationSetThroughAHandleAsWindowsTakesIt)
{
    struct InformationCase {
        const char* name;
        std::function<void()> arrange;
        std::string item;  // below the install folder
        ACCESS_MASK access;
        ULONG share;
        ULONG options;
        int informationClass;
        DWORD value;
        NTSTATUS status;
        bool stays;             // once every handle is closed
        bool otherHandle;       // another handle of the program's, sharing everything, open meanwhile
    };
    auto none = [] {};
    // Setting attributes needs FILE_WRITE_ATTRIBUTES and not DELETE: the last two rows make the
    // same change to manual.txt and differ in this access alone.
    const ACCESS_MASK writeAttributes = FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
    // The read-only file and the running ones can be opened with DELETE and still not be marked,
    // hence 0xC0000121. A folder must be empty, hence 0xC0000101 for docs, but the junction goes
    // although its target holds notes.txt, since the handle is on the link.
    const InformationCase cases[] = {
        {"a file deleted", none, "readme.txt", DeleteAccess, 0, FileItself, DispositionInformation, 1, 0, false,
         false},
        {"a file deleted while another handle is open", none, "readme.txt", DeleteAccess, ShareAll, FileItself,
         DispositionInformation, 1, 0, false, true},
        {"a disposition taken back", none, "readme.txt", DeleteAccess, 0, FileItself, DispositionInformation, 0, 0,
         true, false},
        {"a read-only file", none, "manual.txt", DeleteAccess, 0, FileItself, DispositionInformation, 1,
         (NTSTATUS)0xC0000121, true, false},
        {"its own running file", none, "uninstall.exe", DeleteAccess, FILE_SHARE_READ, FileItself,
         DispositionInformation, 1, (NTSTATUS)0xC0000121, true, false},
        {"the first run's copy, still running", [] { sim::LockFile(Readme, 5000); }, "readme.txt", DeleteAccess,
         FILE_SHARE_READ, FileItself, DispositionInformation, 1, (NTSTATUS)0xC0000121, true, false},
        {"a handle without DELETE", none, "readme.txt", FILE_READ_ATTRIBUTES | SYNCHRONIZE, 0, FileItself,
         DispositionInformation, 1, (NTSTATUS)0xC0000022, true, false},
        {"a folder that holds a file", none, "docs", DeleteAccess, 0, FolderItself, DispositionInformation, 1,
         (NTSTATUS)0xC0000101, true, false},
        {"an empty folder", none, "empty", DeleteAccess, 0, FolderItself, DispositionInformation, 1, 0, false,
         false},
        {"a junction, the link itself", none, "junction", DeleteAccess, 0, FolderItself, DispositionInformation, 1,
         0, false, false},
        {"made to fail", [] { sim::FailCall("NtSetInformationFile", 1); }, "readme.txt", DeleteAccess, 0,
         FileItself, DispositionInformation, 1, (NTSTATUS)0xC0000022, true, false},
        {"a read-only file made normal", none, "manual.txt", writeAttributes, 0, FileItself, BasicInformation,
         FILE_ATTRIBUTE_NORMAL, 0, true, false},
        {"attributes without FILE_WRITE_ATTRIBUTES", none, "manual.txt", DeleteAccess, 0, FileItself,
         BasicInformation, FILE_ATTRIBUTE_NORMAL, (NTSTATUS)0xC0000022, true, false},
    };
    for (const InformationCase& row : cases) {
        SCOPED_TRACE(row.name);
        MakeInstallWorld();
        row.arrange();
        const std::string path = InstallFolder + "\\" + row.item;
        DWORD before = GetFileAttributesA(path.c_str());
        HANDLE folder = InstallFolderHeld();
        // Opened before the disposition is set, since a pending delete refuses new opens. It
        // shares delete, without which the item's own open with DELETE would be refused.
        HANDLE other = row.otherHandle ? Open(folder, row.item, FILE_READ_ATTRIBUTES | SYNCHRONIZE, ShareAll,
                                              row.options).handle
                                       : INVALID_HANDLE_VALUE;
        Opened item = Open(folder, row.item, row.access, row.share, row.options);
        ASSERT_EQ(0, item.status);
        EXPECT_EQ(row.status, SetInformation(item.handle, row.informationClass, row.value));
        bool pending = row.status == 0 && row.informationClass == DispositionInformation && row.value;
        // Meanwhile it is there, delete pending: no new open.
        EXPECT_EQ(pending ? (NTSTATUS)0xC0000056 : 0, Open(folder, row.item, 0x80 | SYNCHRONIZE, ShareAll,
                                                           row.options).status);
        EXPECT_EQ(pending ? 1 : 0, row.status == 0 ? sim::DeleteAttempts(path) : 0);
        if (pending) {
            // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder with CreateFileA, and the
            // second flag keeps the junction from being followed, so the same call serves files,
            // folders and links.
            const DWORD itself = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
            EXPECT_EQ(INVALID_HANDLE_VALUE,
                      CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, ShareAll, 0, OPEN_EXISTING, itself, 0));
            EXPECT_EQ((DWORD)ERROR_ACCESS_DENIED, GetLastError());
        }
        // With no other handle open, an item marked for deletion goes here; with one it stays,
        // delete pending, until that is closed too.
        CloseHandle(item.handle);
        if (row.otherHandle) {
            EXPECT_TRUE(sim::FileExists(path)) << "gone before its last handle closed";
            CloseHandle(other);
        }
        EXPECT_EQ(row.stays, GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES);
        if (row.informationClass == BasicInformation) {
            DWORD expected = row.status == 0 ? FILE_ATTRIBUTE_NORMAL : before;
            EXPECT_EQ(expected, GetFileAttributesA(path.c_str()));
        }
        CloseHandle(folder);
    }
}

TEST(NtFileCalls, WhatTheProgramHoldsWithoutSharingDeleteCannotBeSwapped)
{
    struct SwapCase {
        const char* name;
        std::function<HANDLE()> hold;  // what the program holds while the user's program swaps
        bool closeFirst;               // the program lets go before the swap
        std::string swapped;           // the item swapped for a link to the user's folder
        bool swaps;
    };
    auto holdFolder = [] { return InstallFolderHeld(); };
    auto holdFolderSharingDelete = [] { return Open(0, "\\??\\" + InstallFolder, FolderAccess, ShareAll,
                                                    FolderItself).handle; };
    // Keeps only the sub-folder's handle, as WalkTo keeps only the last one, to show that an open
    // child is enough to hold its parent in place.
    auto holdFolderBelow = [] {
        HANDLE folder = InstallFolderHeld();
        HANDLE docs = Open(folder, "docs", FolderAccess, ShareReadWrite, FolderItself).handle;
        CloseHandle(folder);
        return docs;
    };
    auto holdReadmeAlone = [] { return Open(InstallFolderHeld(), "readme.txt", DeleteAccess, 0, FileItself).handle; };
    auto holdAbove = [] { return WalkTo("C:\\Program Files"); };
    // An item stays put while a handle that does not share delete is open on it or below it. A
    // handle on a folder above does not help: with C:\Program Files held, the install folder two
    // levels down is swapped. Nor does holding a folder stop new names from appearing in it.
    const SwapCase cases[] = {
        {"the folder held sharing read and write", holdFolder, false, InstallFolder, false},
        {"the folder held, then closed", holdFolder, true, InstallFolder, true},
        {"the folder held sharing delete too", holdFolderSharingDelete, false, InstallFolder, true},
        {"a folder below it held", holdFolderBelow, false, InstallFolder, false},
        {"a folder above it held", holdAbove, false, InstallFolder, true},
        {"a file held not sharing delete", holdReadmeAlone, false, Readme, false},
        {"a file held sharing delete", ReadmeHeld, false, Readme, true},
        {"a new link where nothing is", holdFolder, false, InstallFolder + "\\new", true},
    };
    for (const SwapCase& row : cases) {
        SCOPED_TRACE(row.name);
        MakeInstallWorld();
        const std::string swapped = row.swapped;
        // Registers the swap to run just before the first GetFileAttributesA, the one made below
        // after the hold is taken. A hold must therefore not call that function itself, or the
        // swap would come too early.
        sim::ChangeBeforeCall("GetFileAttributesA", 1,
                              [swapped] { sim::AddSymbolicLink(swapped, UsersFolder, true); });
        HANDLE held = row.hold();
        ASSERT_NE(INVALID_HANDLE_VALUE, held);
        if (row.closeFirst) {
            CloseHandle(held);
        }
        DWORD attributes = GetFileAttributesA(swapped.c_str());
        // INVALID_FILE_ATTRIBUTES has all bits set, the reparse bit among them, so a missing item
        // must be ruled out before the bit is tested.
        EXPECT_EQ(row.swaps, attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT));
        EXPECT_EQ(row.swaps, sim::IsLink(swapped));
    }
}

// The removal reads a folder's attributes by its name as well, in the form \\?\C:\...: a link
// there is reported as itself.
TEST(NtFileCalls, WideAttributesReadTheNameItself)
{
    typedef DWORD(WINAPI * AttributesReader)(LPCWSTR path);
    struct AttributesCase {
        const char16_t* path;
        DWORD attributes;
    };
    // Only the last name is read as itself: junction alone shows the reparse bit, while
    // junction\notes.txt goes through the link and shows the user's plain file.
    const AttributesCase cases[] = {
        {u"\\\\?\\C:\\Program Files\\QUENDRA Software\\Dovrance", FILE_ATTRIBUTE_DIRECTORY},
        {u"\\\\?\\C:\\Program Files\\QUENDRA Software\\Dovrance\\junction",
         FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
        {u"\\\\?\\C:\\Program Files\\QUENDRA Software\\Dovrance\\junction\\notes.txt", FILE_ATTRIBUTE_NORMAL},
        {u"\\\\?\\C:\\Program Files\\QUENDRA Software\\Dovrance\\manual.txt", FILE_ATTRIBUTE_READONLY},
        {u"\\\\?\\UNC\\server\\share\\Dovrance", FILE_ATTRIBUTE_DIRECTORY},
        {u"\\\\?\\C:\\Nowhere", INVALID_FILE_ATTRIBUTES},
    };
    MakeInstallWorld();
    auto read =
        (AttributesReader)(void (*)(void))GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFileAttributesW");
    // Stops the test, because the simulated system can be set up without the wide functions and
    // every row below calls through this pointer.
    ASSERT_NE(nullptr, read);
    for (const AttributesCase& row : cases) {
        SCOPED_TRACE(std::string(row.path, row.path + std::char_traits<char16_t>::length(row.path)));
        EXPECT_EQ(row.attributes, read((LPCWSTR)row.path));
    }
}

}  // namespace
