#include "confirm/confirm_phase.h"

#include "platform/hand_off_folder.h"
#include "platform/path_text.h"
#include "platform/platform_services.h"
#include "platform/start_program.h"
#include "platform/system_paths.h"
#include "product/product_names.h"
#include "removal/removal_rights.h"

const char CopyFailedText[] = "Can not copy uninstall.exe to TEMP.";
const char StartFailedText[] = "Can not start uninstall.exe in TEMP.";

// Takes back what a failed hand-off made, so that TEMP is left as it was.
static void RemoveHandOff(const char* folder, const char* copy)
{
    if (copy) {
        DeleteFileA(copy);
    }
    RemoveDirectoryA(folder);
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

    if (!FindModulePath(runningProgram) || !CreateHandOffFolder(folder, parent, &hold)) {
        return ShowErrorBox(CopyFailedText);
    }
    int copied = CopyText(target, MAX_PATH, folder) && AppendText(target, MAX_PATH, UninstallerFileName) &&
                 CopyFileA(runningProgram, target, TRUE);
    int started = 0;
    if (copied) {
        // A program copied from a CD-ROM is read-only and so is its copy; the script that
        // removes the copy could never delete it.
        SetFileAttributesA(target, FILE_ATTRIBUTE_NORMAL);
        started = StartProgram(target, InternalSwitch, parent, SW_MINIMIZE, TRUE);
    }
    // The folder goes, or the copy holds it from here on through the handle it took over.
    if (hold != INVALID_HANDLE_VALUE) {
        CloseHandle(hold);
    }
    if (!started) {
        RemoveHandOff(folder, copied ? target : 0);
        return ShowErrorBox(copied ? StartFailedText : CopyFailedText);
    }
    return 1;
}
