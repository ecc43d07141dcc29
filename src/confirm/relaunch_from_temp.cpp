#include "confirm/confirm_phase.h"

#include "platform/hand_off_folder.h"
#include "platform/path_text.h"
#include "platform/platform_services.h"
#include "platform/start_program.h"
#include "platform/system_paths.h"
#include "product/product_names.h"

const char CopyFailedText[] = "Can not copy uninstall.exe to TEMP.";
const char StartFailedText[] = "Can not start uninstall.exe in TEMP.";

static int ReportRelaunchFailure(const char* text)
{
    MessageBoxA(0, text, DisplayName, MB_ICONHAND);
    return 0;
}

// Takes back what a failed hand-off made, so that TEMP is left as it was.
static void RemoveHandOff(const char* folder, const char* copy)
{
    if (copy) {
        DeleteFileA(copy);
    }
    RemoveDirectoryA(folder);
}

// The copy goes into a folder made for it, under a name that was free: nothing that was in TEMP
// before is written, replaced or run.
int RelaunchFromTemp()
{
    char runningProgram[MAX_PATH];
    char folder[MAX_PATH];
    char target[MAX_PATH];
    // The copy's working folder: the one that holds its own, which it never has to leave for its
    // folder to go (TEMP, or the system's Temp).
    char parent[MAX_PATH];

    if (!FindModulePath(runningProgram) || !CreateHandOffFolder(folder, parent)) {
        return ReportRelaunchFailure(CopyFailedText);
    }
    if (!CopyText(target, MAX_PATH, folder) || !AppendText(target, MAX_PATH, UninstallerFileName) ||
        !CopyFileA(runningProgram, target, TRUE)) {
        RemoveHandOff(folder, 0);
        return ReportRelaunchFailure(CopyFailedText);
    }
    // A program copied from a CD-ROM is read-only and so is its copy; the script that removes
    // the copy could never delete it.
    SetFileAttributesA(target, FILE_ATTRIBUTE_NORMAL);

    if (!StartProgram(target, InternalSwitch, parent, SW_MINIMIZE)) {
        RemoveHandOff(folder, target);
        return ReportRelaunchFailure(StartFailedText);
    }
    return 1;
}
