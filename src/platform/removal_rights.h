// Whether this run may remove the product at all. Without an administrator's rights (a limited
// user on NT 4.0, 2000 and XP, a run that was not elevated on Vista and later) the keys under
// HKEY_LOCAL_MACHINE and the files of the install folder cannot be deleted, while the user's own
// shortcuts and keys can: a run that went on would leave the product broken and unlisted.
#ifndef REMOVAL_RIGHTS_H
#define REMOVAL_RIGHTS_H

// 1 when the run may delete the uninstall entry and change the install folder; else it says
// that an administrator's rights are needed and returns 0, having changed nothing. removalRun is
// 1 for the removal run, 0 for the first run: each tests with a file of its own.
int ConfirmRemovalRights(int removalRun);

// Shows text in the product's error box: no owner, caption DisplayName, MB_ICONHAND. Returns 0.
int ShowErrorBox(const char* text);

#endif
