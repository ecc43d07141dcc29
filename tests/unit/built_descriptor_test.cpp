// Windows keeps its own descriptor for a folder, built from the one the first run gives: the
// check of the folder, in both runs, reads that one back and must judge it by what it means.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/hand_off_folder.h"
#include "sample_world.h"

namespace {

typedef NTSTATUS(WINAPI* FileCreator)(HANDLE* file, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes,
                                      IO_STATUS_BLOCK* status, void* allocationSize, ULONG fileAttributes,
                                      ULONG share, ULONG disposition, ULONG options, void* extended,
                                      ULONG extendedSize);

// The first run's descriptor without its owner, the lists moved up.
void DropOwner(std::vector<BYTE>& d)
{
    d.erase(d.begin() + 20, d.begin() + 36);
    d[4] = 0;
    d[12] = 20;
    d[16] = 48;
}

// The first run's descriptor owned by the administrator's own account, as a token may name it
// (the simulation's user: S-1-5-21-1-2-3-1001).
void OwnAccountAsOwner(std::vector<BYTE>& d)
{
    const BYTE account[28] = {1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0xE9, 3, 0, 0};
    d.erase(d.begin() + 20, d.begin() + 36);
    d.insert(d.begin() + 20, account, account + sizeof account);
    d[12] = 48;
    d[16] = 76;
}

// The first run's descriptor, with one change.
std::vector<BYTE> ChangedDescriptor(const std::function<void(std::vector<BYTE>&)>& change)
{
    std::vector<BYTE> bytes(AdministratorsOnlyDescriptor, AdministratorsOnlyDescriptor + 116);
    change(bytes);
    return bytes;
}

// Makes a folder in the system's Temp as the first run does, with the given descriptor, and
// checks the handle as both runs do: -1 where Windows refused to make it.
int MakeAndConfirm(const std::vector<BYTE>& descriptor)
{
    FileCreator create = (FileCreator)(void (*)(void))GetProcAddress(GetModuleHandleA("NTDLL.DLL"), "NtCreateFile");
    std::u16string name = u"\\??\\C:\\WINDOWS\\Temp\\Built";
    UNICODE_STRING text = {(USHORT)(name.size() * 2), (USHORT)(name.size() * 2), (LPWSTR)name.data()};
    OBJECT_ATTRIBUTES attributes = {sizeof attributes, 0, &text, OBJ_INHERIT | OBJ_CASE_INSENSITIVE,
                                    (void*)descriptor.data(), 0};
    IO_STATUS_BLOCK status;
    HANDLE folder = INVALID_HANDLE_VALUE;
    if (create(&folder, READ_CONTROL | FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY, &attributes, &status, 0,
               FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE,
               FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, 0, 0) < 0) {
        return -1;
    }
    int confirmed = ConfirmHandOffFolder(folder, 1);
    CloseHandle(folder);
    return confirmed;
}

TEST(BuiltDescriptor, TheCheckJudgesWhatWindowsKeptByItsMeaning)
{
    struct BuiltCase {
        const char* name;
        std::function<void()> arrange;
        std::function<void(std::vector<BYTE>&)> change;
        int confirmed;  // -1: Windows refuses to make the folder
    };
    const BuiltCase cases[] = {
        {"as the first run gives it", [] {}, [](std::vector<BYTE>&) {}, 1},
        // Windows maps generic rights to a folder's own: the meaning is the same.
        {"SYSTEM's full control given as GENERIC_ALL", [] {},
         [](std::vector<BYTE>& d) { d[76] = 0; d[77] = 0; d[78] = 0; d[79] = 0x10; }, 1},
        // The owner left to the token: Administrators for an elevated administrator.
        {"no owner named, elevated", [] {}, DropOwner, 1},
        // The administrator's own account as owner: that account's unelevated programs may
        // change the folder's permissions.
        {"the administrator's own account as owner", [] {}, OwnAccountAsOwner, 0},
        // A list that is not protected takes what the system's Temp passes on: Users' right to
        // add files and folders, and the creator's full control.
        {"a list not protected", [] {}, [](std::vector<BYTE>& d) { d[3] = 0x80; }, 0},
        // An owner the token may not name is refused where the folder is made.
        {"the user's programs' group named as owner", [] {},
         [](std::vector<BYTE>& d) { d[32] = 0x21; }, -1},
    };
    for (const BuiltCase& row : cases) {
        SCOPED_TRACE(row.name);
        MakeFirstRunWorld();
        row.arrange();
        EXPECT_EQ(row.confirmed, MakeAndConfirm(ChangedDescriptor(row.change)));
    }
}

}  // namespace
