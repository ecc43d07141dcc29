// A simulated machine with the product installed, shared by the unit tests.
#ifndef SAMPLE_WORLD_H
#define SAMPLE_WORLD_H

#include <string>
#include <vector>

#include "sim/product_items.h"
#include "sim/simulated_windows.h"

const std::string InstallFolder = "C:\\Program Files\\QUENDRA Software\\Dovrance";
const std::string CompanyFolder = "C:\\Program Files\\QUENDRA Software";
const std::string InstalledUninstaller = InstallFolder + "\\uninstall.exe";
const std::string TempFolder = "C:\\TEMP\\";
// The system's own temporary folder, where an elevated first run on Vista and later makes its
// folder; elsewhere it goes into TEMP.
const std::string SystemTempFolder = "C:\\WINDOWS\\Temp\\";
// The number in the name of the first folder a first run makes: the first the system's random
// source gives in a new world, where Windows has one (2000 and later); else the count of the
// try, from 1 (95, 98, ME, NT 4.0).
const std::string HandOffNumber = std::to_string(sim::FirstRandomNumbers(1)[0]);
// That folder in parent (a path that ends in "\"), its number drawn, or counted.
inline std::string FirstHandOffFolderIn(const std::string& parent, bool drawn = true)
{
    return parent + "QuendraUninstall" + (drawn ? HandOffNumber : "1");
}
const std::string TempHandOffFolder = FirstHandOffFolderIn(TempFolder);
const std::string TempHandOffCopy = TempHandOffFolder + "\\uninstall.exe";
const std::string CountedTempHandOffFolder = FirstHandOffFolderIn(TempFolder, false);
const std::string CountedTempHandOffCopy = CountedTempHandOffFolder + "\\uninstall.exe";
// The folder the first run makes for its copy in the default world (elevated, Vista and later),
// the copy and the script in it.
const std::string HandOffFolder = FirstHandOffFolderIn(SystemTempFolder);
const std::string TempCopy = HandOffFolder + "\\uninstall.exe";
const std::string HandOffScript = HandOffFolder + "\\delme1.bat";
// The security of that folder where the first run holds an administrator's rights.
const std::string AdministratorsOnly = "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)S:(ML;OICI;NW;;;HI)";
const std::string UninstallListPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::string UninstallEntryPath = UninstallListPath + "\\QuendraDovrance";
const std::string AppPathsEntryPath =
    "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Dovrance.exe";
const std::string ShellFoldersPath =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const std::string StartupFolder = "C:\\Documents\\Start Menu\\Programs\\StartUp";
const std::string ProgramsFolder = "C:\\Documents\\Start Menu\\Programs";
const std::string ShortcutName = "QUENDRA Dovrance 98.lnk";
const std::string ProductKey = "Software\\QUENDRA Software\\Dovrance";
const std::string CompanyKey = "Software\\QUENDRA Software";
const std::string ProgramBytes = "MZ uninstaller";

using sim::InstalledFileNames;

// What the first run sees: its own file in the install folder, TEMP, the uninstall entry
// beside another program's entry.
void MakeFirstRunWorld();

// What the second run sees: the whole installation, the copy running from its folder in TEMP.
void MakeSecondRunWorld();

// The product's files, pictures, installed uninstaller and InstallPath below installFolder.
void InstallFiles(const std::string& installFolder);

// Keys of the product under both roots (three levels deep under the current user), the App
// Paths entry, the shell-folder values and both shortcuts.
void InstallKeysAndShortcuts();

// Runs the second run as the program the first run started, when it started one (as Windows
// would); false when it started none.
bool RunStartedCopy();

// The script beside the program, its paths as the command interpreter reads them: its loop that
// deletes the program, a try for each of its arguments with the system's ping as the pause,
// then its end, and the label past it where the loop gives up. In a folder the first run made, the end removes the folder
// with DELTREE by its full path on Windows 95, 98 and ME (nt false), then deletes the script and
// removes the folder on one line as cmd.exe reads it; elsewhere it deletes the script only.
std::string ExpectedScript(const std::string& program, const std::string& script, bool ownFolder,
                           bool nt = true);

// Everything below the two roots and on disk, for before/after comparisons.
std::vector<std::string> Snapshot();

#endif
