#include "removal/removal_steps.h"

#include "platform/hand_off_folder.h"
#include "platform/own_items.h"
#include "platform/product_key.h"
#include "platform/removal_rights.h"
#include "product/product_names.h"

const char NoInstallPathText[] = "Can not find install path to remove files.";
const char BadValueNameText[] = "Error querying SZ value from registry. Invalid value name.";
const char BadReturnValueText[] = "Error querying SZ value from registry. Invalid return value.";

int QueryProductSzValue(HKEY root, const char* valueName, char* out)
{
    if (!valueName || IsBadReadPtr(valueName, 1) || !valueName[0]) {
        return ShowErrorBox(BadValueNameText);
    }
    if (!out || IsBadWritePtr(out, MAX_PATH)) {
        return ShowErrorBox(BadReturnValueText);
    }
    return ReadProductValue(root, valueName, out);
}

// The install path is read before the registry step deletes the key that holds it. Elevated on
// Vista and later the run first makes sure that it runs from the folder the first run made: a
// folder of anyone else's, or a link, means this program was started from somewhere else, and
// then it removes nothing and says so, and the product stays listed. The folder is held until
// the run ends, after the script has been written into it and started: the script removes the
// folder only once this run has ended and its copy is deleted, so the handle never stands in
// its way. A run without the rights to remove the product (one started by hand) removes
// nothing at all. Only once both checks have passed does the uninstall entry go, first, so
// that the list of installed programs shows the product gone while its removal runs.
void RunRemovalPhase()
{
    if (!ConfirmRemovalRights(1)) {
        return;
    }
    HANDLE ownFolder = HoldHandOffFolder();
    if (ownFolder == INVALID_HANDLE_VALUE) {
        ShowErrorBox(StartFailedText);
        return;
    }
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, UninstallEntryPath);
    char installPath[MAX_PATH] = {0};
    if (!QueryProductSzValue(HKEY_LOCAL_MACHINE, InstallPathValueName, installPath)) {
        MessageBoxA(0, NoInstallPathText, DisplayName, MB_OK);
    }
    RemoveShortcuts();
    RemoveRegistryEntries();
    if (lstrlenA(installPath) > 1) {
        RemoveInstalledFiles(installPath);
    }
    ScheduleSelfDelete();
    CloseOwnFolder(ownFolder);
}
