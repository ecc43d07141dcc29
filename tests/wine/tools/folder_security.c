/* Waits up to the given number of seconds for a folder QuendraUninstall<N> to show in the given
   folder (where the first run makes it) and prints the security Windows reports for it, as
   SDDL: its access list and its integrity label. Prints "none" and ends with status 1 when no such folder shows. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>
#include <sddl.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        return 2;
    }
    char pattern[MAX_PATH];
    char path[MAX_PATH];
    snprintf(pattern, sizeof pattern, "%s\\QuendraUninstall*", argv[1]);
    DWORD limit = GetTickCount() + 1000 * (DWORD)atoi(argv[2]);
    while (GetTickCount() < limit) {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA(pattern, &found);
        if (search != INVALID_HANDLE_VALUE) {
            FindClose(search);
            snprintf(path, sizeof path, "%s\\%s", argv[1], found.cFileName);
            SECURITY_INFORMATION asked = DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION;
            BYTE descriptor[4096];
            DWORD needed = 0;
            char* text = 0;
            if (GetFileSecurityA(path, asked, descriptor, sizeof descriptor, &needed) &&
                ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1,
                                                                     asked, &text, 0)) {
                printf("%s %s\n", found.cFileName, text);
                LocalFree(text);
                return 0;
            }
            printf("%s unreadable %lu\n", found.cFileName, GetLastError());
            return 1;
        }
        Sleep(1);
    }
    printf("none\n");
    return 1;
}
