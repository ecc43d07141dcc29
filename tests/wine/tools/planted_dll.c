/* A DLL that another program plants under a system DLL's name. If a process loads it, it notes
   the loading process's path in C:\planted-dll-loaded.txt and refuses to load, so that the
   system's own DLL is used after it. Never shipped. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        char line[MAX_PATH + 2];
        DWORD length = GetModuleFileNameA(0, line, MAX_PATH);
        line[length] = '\r';
        line[length + 1] = '\n';
        HANDLE note = CreateFileA("C:\\planted-dll-loaded.txt", FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_ALWAYS, 0, 0);
        if (note != INVALID_HANDLE_VALUE) {
            DWORD written;
            WriteFile(note, line, length + 2, &written, 0);
            CloseHandle(note);
        }
        return FALSE;
    }
    return TRUE;
}
