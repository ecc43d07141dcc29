#include "platform/removal_rights.h"

#include "platform/path_text.h"
#include "platform/product_key.h"
#include "platform/system_paths.h"
#include "product/product_names.h"

const char MissingRightsText[] = "You need an administrator's rights to uninstall QUENDRA Dovrance 98.";

int ShowErrorBox(const char* text)
{
    MessageBoxA(0, text, DisplayName, MB_ICONHAND);
    return 0;
}

// The test file, "\QuendraDovrance" in the install folder: the product's tag with the backslash
// before it in the uninstall entry's path.
const char* const TestFileName = ProductTag - 1;

// Only a real change tells: Wine, and a folder that refuses changes to everyone, answer every
// question about rights with yes and refuse the change itself. The test file is made new, so
// that nothing is overwritten, and goes with its handle, so that nothing stays. Only a refusal
// counts: a missing InstallPath or folder, a taken name or a full disk say nothing about the
// rights. A path under two characters (the reader fills the buffer with zeros) is left alone,
// as the removal leaves it. The removal run's test file ends in the next letter
// ("QuendraDovrancf"): any program that may list the folder may open the first run's file for
// its attributes before that run lets go of it, and keep it, and Windows then refuses the name
// to everyone, as to a run without rights, until that program lets go. Tested under the same
// name, the copy would remove nothing after the first run has removed the uninstall entry.
static int MayChangeInstallFolder(int removalRun)
{
    char path[MAX_PATH];
    if (!ReadProductValue(HKEY_LOCAL_MACHINE, InstallPathValueName, path) || !path[1] ||
        !AppendText(path, MAX_PATH, TestFileName)) {
        return 1;
    }
    char* end = path;
    while (*end) {
        ++end;
    }
    end[-1] = (char)(end[-1] + removalRun);
    HANDLE file = CreateFileA(path, 0, 0, 0, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, 0);
    if (file == INVALID_HANDLE_VALUE) {
        return GetLastError() != ERROR_ACCESS_DENIED;
    }
    CloseHandle(file);
    return 1;
}

// Windows opens a key for DELETE only to those who may delete it; an entry that is not there
// needs no rights. Windows 95, 98 and ME give every user every right (and know no
// delete-on-close).
int ConfirmRemovalRights(int removalRun)
{
    if (!RunsOnWindowsNt()) {
        return 1;
    }
    HKEY entry;
    LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, UninstallEntryPath, 0, DELETE, &entry);
    if (opened == ERROR_SUCCESS) {
        RegCloseKey(entry);
    }
    if (opened != ERROR_ACCESS_DENIED && MayChangeInstallFolder(removalRun)) {
        return 1;
    }
    return ShowErrorBox(MissingRightsText);
}
