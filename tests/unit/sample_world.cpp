/*
 * Builds the simulated Windows machines that the uninstaller's tests start from and gives them the
 * means to compare results. One builder makes the world of the first run, the other that of the
 * second; both begin by resetting the simulator's shared state, so whatever a test adds must come
 * after them. The helpers go on with that same state: they run a started copy or list keys and
 * files, while the expected script text is spelled out from its arguments alone.
 */
#include "sample_world.h"

#include "platform/hand_off_folder.h"

void MakeFirstRunWorld()
{
    sim::ResetWorld();
    sim::AddFile(InstalledUninstaller, ProgramBytes);
    sim::SetModulePath(InstalledUninstaller);
    sim::SetCommandLine("\"" + InstalledUninstaller + "\"");
    sim::AddFolder(TempFolder);
    sim::SetTempPath(TempFolder);
    sim::SetStringValue(HKEY_LOCAL_MACHINE, UninstallEntryPath, "DisplayName", "QUENDRA Dovrance 98");
    sim::SetStringValue(HKEY_LOCAL_MACHINE, UninstallListPath + "\\OtherProgram", "DisplayName",
                        "Other");
}

void InstallFiles(const std::string& installFolder)
{
    for (const std::string& name : InstalledFileNames) {
        sim::AddFile(installFolder + "\\" + name, name);
    }
    sim::AddFile(installFolder + "\\vandrel\\hill.bmp");
    sim::AddFile(installFolder + "\\vandrel\\lake.jpg");
    sim::AddFile(installFolder + "\\uninstall.exe", ProgramBytes);
    sim::SetStringValue(HKEY_LOCAL_MACHINE, ProductKey, "InstallPath", installFolder);
}

void InstallKeysAndShortcuts()
{
    sim::SetStringValue(HKEY_LOCAL_MACHINE, ProductKey, "Version", "1.0");
    sim::SetStringValue(HKEY_LOCAL_MACHINE, AppPathsEntryPath, "", InstallFolder + "\\Dovrance.exe");
    sim::SetStringValue(HKEY_CURRENT_USER, ProductKey, "Player", "Anna");
    sim::SetStringValue(HKEY_CURRENT_USER, ProductKey + "\\Settings\\Recent\\Deep", "x", "y");
    sim::SetStringValue(HKEY_CURRENT_USER, ProductKey + "\\Scores", "best", "10");
    sim::SetStringValue(HKEY_CURRENT_USER, ShellFoldersPath, "StartUp", StartupFolder);
    sim::SetStringValue(HKEY_CURRENT_USER, ShellFoldersPath, "Programs", ProgramsFolder);
    sim::AddFile(StartupFolder + "\\" + ShortcutName);
    sim::AddFile(ProgramsFolder + "\\" + ShortcutName);
}

void MakeSecondRunWorld()
{
    sim::ResetWorld();
    sim::AddFolder(TempFolder);
    sim::SetTempPath(TempFolder);
    // Made as the first run makes it, with the security the copy checks for.
    char folder[MAX_PATH];
    char parent[MAX_PATH];
    HANDLE hold = INVALID_HANDLE_VALUE;
    // Has to make the first random draw after ResetWorld: HandOffFolder and TempCopy are built
    // from that first number, and the copy added below must land in this very folder.
    CreateHandOffFolder(folder, parent, &hold);
    // Left open, it would count in the tests that expect OpenHandleCount to be 0.
    CloseHandle(hold);
    sim::AddFolder(TempHandOffFolder);  // what an unelevated first run makes
    sim::AddFile(TempCopy, ProgramBytes);
    sim::SetModulePath(TempCopy);
    sim::SetCommandLine(TempCopy + " /internally");
    // The folder above the copy's own, as Windows does not remove a folder that is a running
    // process's current one.
    sim::SetCurrentFolder(SystemTempFolder);
    InstallFiles(InstallFolder);
    InstallKeysAndShortcuts();
}

bool RunStartedCopy()
{
    if (!sim::BecomeStartedProgram()) {
        return false;
    }
    // No command line is passed in, so the program has to get it from the simulated system.
    WinMain(nullptr, nullptr, nullptr, 0);
    return true;
}

std::vector<std::string> Snapshot()
{
    std::vector<std::string> all;
    for (const std::string& key : sim::ListKeys(HKEY_LOCAL_MACHINE)) {
        all.push_back("HKLM\\" + key);
    }
    for (const std::string& key : sim::ListKeys(HKEY_CURRENT_USER)) {
        all.push_back("HKCU\\" + key);
    }
    for (const std::string& entry : sim::ListEntries()) {
        // With the contents in the entry, a rewritten file compares as a different one.
        all.push_back(entry + " " + sim::FileContents(entry));
    }
    return all;
}

std::string ExpectedScript(const std::string& program, const std::string& script, bool ownFolder, bool nt)
{
    // ping sends its echoes a second apart, so -n 2 pauses for about one second and -n 4 for about
    // three.
    std::string ping = nt ? "C:\\WINDOWS\\SYSTEM32\\ping.exe -n 2" : "C:\\WINDOWS\\ping.exe -n 4";
    std::string text = "\r\n@echo off\r\n:myLabel\r\nif \"%1\"==\"\" goto e\r\nshift\r\ndel \"" + program +
                       "\"\r\nif exist \"" + program + "\" " + ping + " 127.0.0.1\r\nif exist \"" + program +
                       "\" goto myLabel\r\n";
    std::string folder = script.substr(0, script.rfind('\\'));
    std::string name = folder.substr(folder.rfind('\\') + 1);
    name = name.find('~') != std::string::npos ? "QuendraUninstall1" : name;  // its long name
    if (!ownFolder) {
        return text + "del \"" + script + "\"\r\n:e\r\n";
    }
    // All that follows del shares its line, since the script file is gone by then. Thirty passes
    // with a one-second ping give the folder half a minute, and exit ends the interpreter before
    // it would read another line.
    return text + (nt ? "" : "C:\\WINDOWS\\COMMAND\\DELTREE.EXE /y \"" + folder + "\"\r\n") + "cd /d \"" +
           folder + "\\..\" & del \"" + script + "\" & rd " + name + " & (if exist " + name +
           " start \"\" /b \"C:\\WINDOWS\\SYSTEM32\\cmd.exe\" /d /c \"for /l %%i in (1,1,30) do (if exist " + name +
           " rd " + name + " & if exist " + name + " " + ping + " 127.0.0.1)\") & exit\r\n:e\r\n";
}
