// Tells the uninstaller's own work apart from anything else it might touch: the product's items
// as the world's registry and TEMP name them, and the copy and script it writes to TEMP.
#ifndef PRODUCT_ITEMS_H
#define PRODUCT_ITEMS_H

#include <map>
#include <set>
#include <string>
#include <vector>

namespace sim {

// The files the product installs directly in its install folder (the uninstaller aside).
extern const std::vector<std::string> InstalledFileNames;

struct Footprint {
    std::map<std::string, std::string> entries;  // normal path -> contents, "<folder>" for folders
    std::set<std::string> keys;                  // "hklm\..." / "hkcu\..." in lower case
    std::vector<std::string> userProgramsRun;    // with the uninstaller's rights
};

Footprint TakeFootprint();

// The folder above an install path as text, its trailing separators aside, when its text holds
// "\QUENDRA Software" (the company's folder or one inside it); "" when there is none.
std::string CompanyFolderText(const std::string& install);

// What the uninstaller may change, worked out from the world as it is now (before the runs).
struct ProductItems {
    std::set<std::string> deletableFiles;  // normal paths
    std::string pictureFolder;             // normal path; its direct entries may go, "" for none
    std::set<std::string> tempFolders;     // normal paths: TEMP as reported; in it, new folders
                                           // QuendraUninstallN with uninstall.exe and delme1.bat
                                           // to delme200.bat may be written
    std::string runningProgram;            // the program's own file, which its script deletes;
                                           // its script may go beside it
    std::set<std::string> deletableKeys;   // and every key below each of them
    std::set<std::string> creatableKeys;
};

ProductItems ReadProductItems();

// What is below TEMP now and was not before; empty when TEMP is not a full path, as Windows
// always reports it (a relative one names another folder from the script's working folder).
std::vector<std::string> LeftInTemp(const Footprint& before);

// Every change from before to after that is not the uninstaller's own; empty when none.
std::vector<std::string> ForeignChanges(const ProductItems& items, const Footprint& before,
                                        const Footprint& after);

// What must be gone after both runs, worked out from the world as it is now (before the runs)
// from what the uninstaller is for, not from how it does it: every item of the product that
// nothing in the world keeps in place (a locked file, a path that does not fit, an install path
// that cannot be read, a key that cannot be opened or deleted, a folder that keeps a user's file).
struct RequiredRemovals {
    std::set<std::string> files;  // normal paths of files and folders
    std::set<std::string> keys;   // "hklm\..." / "hkcu\..." in lower case
    std::set<std::string> keysMadeByTheRuns;  // of those, the ones that only the runs' reading makes
    bool confirmed = true;        // the first question is answered with OK
    bool entryRemovable = true;   // the uninstall entry can go once the second run passed its checks
    bool entryThere = false;
};

RequiredRemovals ReadRequiredRemovals();

// Every required removal that did not happen, and an uninstall entry that went though no second
// run (the copy, or the program started with the switch) passed its checks, or stayed after
// one did; empty when none. Read after both runs: the world is the second run's where one was
// made (sim::BecomeStartedProgram, sim::BecomeSecondRun), else the first run's.
std::vector<std::string> MissedRemovals(const RequiredRemovals& required, const Footprint& after);

// 1 when every item the runs must remove that was there before them is still there: nothing of
// the product went.
bool ProductWhole(const RequiredRemovals& required, const Footprint& after);

}  // namespace sim

#endif
