// The DLL search: where a DLL loaded by name is looked for (the program's folder, the system
// folder, the Windows folder, the current folder), what SetDefaultDllDirectories and
// SetDllDirectoryA change, and which DLL files from outside the system folder got loaded.
#include "sim/world.h"

#include "sim/code_pages.h"

namespace sim::detail {

const char WindowsFolder[] = "C:\\WINDOWS";
const char SystemTempFolder[] = "C:\\WINDOWS\\Temp";
const char SystemFolder[] = "C:\\WINDOWS\\SYSTEM32";

namespace {

const DWORD SystemFolderOnly = 0x800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

std::string FolderOf(const std::string& normal)
{
    size_t cut = normal.rfind('\\');
    return cut == std::string::npos ? "" : normal.substr(0, cut);
}

// Loads the DLL file at a normal path from outside the system folder.
bool LoadFile(const std::string& path)
{
    Entry* file = FindEntry(path);
    if (!file || file->folder) {
        return false;
    }
    world.plantedDllsLoaded.push_back(path);
    return true;
}

}  // namespace

// Windows before XP has none of the DLLs the calls load by name, and its calls load none of them.
void LoadDllByName(const std::string& name)
{
    if (world.dllSearchFunctions == sim::DllSearchAsOn95) {
        return;
    }
    std::string lower = Lower(name);
    if (world.loadedDlls.count(lower)) {
        return;  // a DLL that is loaded is not looked for again
    }
    std::vector<std::string> folders;
    if (world.dllSearch < 2) {
        folders.push_back(FolderOf(sim::NormalPath(world.modulePath)));
    }
    folders.push_back(Lower(SystemFolder));
    if (world.dllSearch < 2) {
        folders.push_back(Lower(WindowsFolder));
    }
    if (world.dllSearch < 1 && !world.currentFolder.empty()) {
        folders.push_back(sim::NormalPath(world.currentFolder));
    }
    for (const std::string& folder : folders) {
        if (folder == Lower(SystemFolder) ? !world.missingSystemDlls.count(lower)
                                         : LoadFile(FollowFolderLinks(folder + "\\" + lower))) {
            world.loadedDlls.insert(lower);
            return;
        }
    }
}

BOOL WINAPI SimSetDefaultDllDirectories(DWORD flags)
{
    LOG_CALL("SetDefaultDllDirectories", Num(flags));
    if (flags != SystemFolderOnly) {
        return Fail(ErrorInvalidParameter);
    }
    world.dllSearch = 2;
    return TRUE;
}

BOOL WINAPI SimSetDllDirectoryA(LPCSTR path)
{
    LOG_CALL("SetDllDirectoryA", Text(path));
    if (path && !path[0] && world.dllSearch < 1) {
        world.dllSearch = 1;
    }
    return TRUE;
}

}  // namespace sim::detail

using namespace sim::detail;

namespace sim {

void SetDllSearchFunctions(DllSearchFunctions functions)
{
    world.dllSearchFunctions = functions;
}

void SetCurrentFolder(const std::string& folder)
{
    world.currentFolder = TextFromTest(folder);
}

void RemoveSystemDll(const std::string& name)
{
    world.missingSystemDlls.insert(Lower(name));
}

const std::vector<std::string>& PlantedDllsLoaded()
{
    return world.plantedDllsLoaded;
}

}  // namespace sim

// A full path in the system folder loads the system's own DLL; any other path loads that file.
// A name without an extension gets ".dll".
HMODULE LoadLibraryA(LPCSTR fileName)
{
    LOG_CALL("LoadLibraryA", Text(fileName));
    std::string path = PathKey(fileName);
    std::string name = path.substr(path.rfind('\\') + 1);
    if (name.find('.') == std::string::npos) {  // a name without an extension is a .dll
        name += ".dll";
        path += ".dll";
    }
    if (path.find('\\') == std::string::npos) {
        LoadDllByName(path);
    } else if (FolderOf(path) == Lower(SystemFolder) ? world.missingSystemDlls.count(name) > 0
                                                    : !LoadFile(path)) {
        Fail(126);  // ERROR_MOD_NOT_FOUND
        return nullptr;
    } else {
        world.loadedDlls.insert(name);
    }
    return (HMODULE)(uintptr_t)0x7100;
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size)
{
    LOG_CALL("GetWindowsDirectoryA", Ptr(buffer), Num(size));
    return (UINT)CopyOut(std::string(WindowsFolder), buffer, size);
}

namespace sim::detail {

// On a terminal server GetWindowsDirectoryA names a folder of the user's; the system's is
// always this one.
UINT WINAPI SimGetSystemWindowsDirectoryA(LPSTR buffer, UINT size)
{
    LOG_CALL("GetSystemWindowsDirectoryA", Ptr(buffer), Num(size));
    return (UINT)CopyOut(std::string(WindowsFolder), buffer, size);
}

}  // namespace sim::detail

UINT GetSystemDirectoryA(LPSTR buffer, UINT size)
{
    LOG_CALL("GetSystemDirectoryA", Ptr(buffer), Num(size));
    return (UINT)CopyOut(std::string(SystemFolder), buffer, size);
}
