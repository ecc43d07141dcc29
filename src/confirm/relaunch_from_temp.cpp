#include "confirm/confirm_phase.h"

#include "platform/hand_off_folder.h"
#include "platform/own_items.h"
#include "platform/path_text.h"
#include "platform/platform_services.h"
#include "platform/start_program.h"
#include "platform/system_paths.h"
#include "product/product_names.h"
#include "platform/removal_rights.h"

const char CopyFailedText[] = "Can not copy uninstall.exe to TEMP.";
// How long the first run waits for the copy to take the uninstall entry away: a list of
// installed programs that started the uninstaller refreshes once it ends.
const int EntryWaitTries = 100;
const DWORD EntryWaitStepMs = 50;

// Takes back what a failed hand-off made, so that TEMP is left as it was.
static void RemoveHandOff(const char* folder, const char* copy)
{
    if (copy) {
        DeleteFileA(copy);
    }
    RemoveDirectoryA(folder);
}

// Waits until the copy has taken the uninstall entry away, or has ended, or a few seconds have
// passed, so that a list of installed programs that refreshes when this run ends shows the
// product gone.
static void AwaitEntryRemoval(HANDLE copy)
{
    for (int i = 0; i < EntryWaitTries; ++i) {
        HKEY entry;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, UninstallEntryPath, 0, KEY_QUERY_VALUE, &entry) != ERROR_SUCCESS) {
            return;
        }
        RegCloseKey(entry);
        if (WaitForSingleObject(copy, EntryWaitStepMs) != WAIT_TIMEOUT) {
            return;
        }
    }
}

// The copy goes into a folder made for it, under a name that was free: nothing that was in TEMP
// before is written, replaced or run. The folder is held from its making until the copy, which
// takes the hold over, has started: no program of the user's can rename it or put its own in
// its place meanwhile.
int RelaunchFromTemp()
{
    char runningProgram[MAX_PATH];
    char folder[MAX_PATH];
    char target[MAX_PATH];
    // The copy's working folder: the one that holds its own, which it never has to leave for its
    // folder to go (TEMP, or the system's Temp).
    char parent[MAX_PATH];
    HANDLE hold = INVALID_HANDLE_VALUE;
    HANDLE copy = 0;

    if (!FindModulePath(runningProgram) || !CreateHandOffFolder(folder, parent, &hold)) {
        return ShowErrorBox(CopyFailedText);
    }
    int copied = JoinPath(target, folder, UninstallerFileName) &&
                 CopyFileA(runningProgram, target, TRUE);
    int started = 0;
    if (copied) {
        // A program copied from a CD-ROM is read-only and so is its copy; the script that
        // removes the copy could never delete it.
        SetFileAttributesA(target, FILE_ATTRIBUTE_NORMAL);
        started = StartProgram(target, InternalSwitch, parent, SW_MINIMIZE, TRUE, &copy);
    }
    // The folder goes, or the copy holds it from here on through the handle it took over.
    CloseOwnFolder(hold);
    if (!started) {
        RemoveHandOff(folder, copied ? target : 0);
        return ShowErrorBox(copied ? StartFailedText : CopyFailedText);
    }
    if (copy) {
        AwaitEntryRemoval(copy);
        CloseHandle(copy);
    }
    return 1;
}
