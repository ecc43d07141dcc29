/* What a program of the user's can do without elevation: makes HKEY_CURRENT_USER\KEY a registry
   link to TARGET, a path in the kernel's form such as \Registry\Machine\Software\Vendor, then
   opens KEY as any program would (the link followed) and prints what it finds there:
   "follows: V values, S sub-keys". Exit status 1 when the link cannot be made or followed.
   Never shipped. */
#include <stdio.h>
#include <windows.h>

#define LINK_VALUE_NAME L"SymbolicLinkValue"

int wmain(int argc, wchar_t** argv)
{
    HKEY link;
    HKEY followed;
    DWORD values = 0;
    DWORD subKeys = 0;
    LONG result;
    if (argc != 3) {
        fprintf(stderr, "usage: registry_link KEY TARGET\n");
        return 2;
    }
    result = RegCreateKeyExW(HKEY_CURRENT_USER, argv[1], 0, 0,
                             REG_OPTION_NON_VOLATILE | REG_OPTION_CREATE_LINK,
                             KEY_ALL_ACCESS | KEY_CREATE_LINK, 0, &link, 0);
    if (result != ERROR_SUCCESS) {
        printf("cannot create the link: %ld\n", result);
        return 1;
    }
    /* The target is stored without its terminator, as the kernel reads it. */
    result = RegSetValueExW(link, LINK_VALUE_NAME, 0, REG_LINK, (const BYTE*)argv[2],
                            (DWORD)(wcslen(argv[2]) * sizeof(wchar_t)));
    RegCloseKey(link);
    if (result != ERROR_SUCCESS) {
        printf("cannot set the link's target: %ld\n", result);
        return 1;
    }
    result = RegOpenKeyExW(HKEY_CURRENT_USER, argv[1], 0, KEY_READ, &followed);
    if (result != ERROR_SUCCESS) {
        printf("cannot open the link: %ld\n", result);
        return 1;
    }
    result = RegQueryInfoKeyW(followed, 0, 0, 0, &subKeys, 0, 0, &values, 0, 0, 0, 0);
    RegCloseKey(followed);
    if (result != ERROR_SUCCESS) {
        printf("cannot read the key the link leads to: %ld\n", result);
        return 1;
    }
    printf("follows: %lu values, %lu sub-keys\n", values, subKeys);
    return 0;
}
