#include "platform/dll_search.h"

#include "platform/path_text.h"
#include "platform/system_paths.h"

const DWORD SystemFolderOnly = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

// The DLLs that message boxes, ShellExecuteA and SHChangeNotify load by name once the program
// runs, and that Windows does not always take from its list of known system DLLs.
// Named without ".dll", which LoadLibraryA adds to a name that has no extension; one text, each
// name ended by a zero and the list by an empty name.
constexpr char LateLoadedDlls[] =
    "UXTHEME\0DWMAPI\0USERENV\0SETUPAPI\0APPHELP\0PROPSYS\0CRYPTBASE\0OLEACC\0CLBCATQ\0VERSION\0";
static_assert(LateLoadedDlls[sizeof LateLoadedDlls - 2] == 0, "the list ends with an empty name");

typedef BOOL(WINAPI* DefaultDllDirectoriesSetter)(DWORD flags);
typedef BOOL(WINAPI* DllDirectorySetter)(LPCSTR path);

// A DLL that is loaded already is not looked for again when it is loaded by name.
static void LoadLateDllsFromSystemFolder()
{
    char systemFolder[MAX_PATH];
    char path[MAX_PATH];
    if (!FitsPath(GetSystemDirectoryA(systemFolder, MAX_PATH)) ||
        !EndWithBackslash(systemFolder, MAX_PATH)) {
        return;
    }
    for (const char* name = LateLoadedDlls; *name; name = NextName(name)) {
        if (JoinPath(path, systemFolder, name)) {
            LoadLibraryA(path);
        }
    }
}

void LimitDllSearch()
{
    DefaultDllDirectoriesSetter setDefaultDirectories = (DefaultDllDirectoriesSetter)FindSystemFunction(
        Kernel32Name, "SetDefaultDllDirectories");
    if (setDefaultDirectories && setDefaultDirectories(SystemFolderOnly)) {
        return;
    }
    DllDirectorySetter setDllDirectory =
        (DllDirectorySetter)FindSystemFunction(Kernel32Name, "SetDllDirectoryA");
    if (setDllDirectory) {
        setDllDirectory("");
        LoadLateDllsFromSystemFolder();
    }
}
