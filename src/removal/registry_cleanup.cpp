#include "platform/path_text.h"
#include "platform/system_paths.h"
#include "product/product_names.h"
#include "removal/removal_steps.h"

const char AppPathsKeyPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths";
const char SoftwareKeyPath[] = "Software";
const char LinkValueName[] = "SymbolicLinkValue";

typedef LONG(WINAPI* KeyDeleter)(HKEY key);

// Any unelevated program of the user may make a key under HKEY_CURRENT_USER a registry link to
// another program's key, which this elevated run could then delete. So every key this step
// deletes is opened as itself, one name at a time from a handle: on NT with
// REG_OPTION_OPEN_LINK (Windows 95, 98 and ME have no links and may refuse the option), and a
// key that turns out to be a link (it holds SymbolicLinkValue of type REG_LINK), or that cannot
// be shown to be none (that value's read fails otherwise than for its absence), is neither walked
// nor deleted. 1 when key is open on a key that is not a link.
static int OpenKeyAsItself(HKEY parent, const char* name, HKEY* key)
{
    DWORD options = RunsOnWindowsNt() ? REG_OPTION_OPEN_LINK : 0;
    if (RegOpenKeyExA(parent, name, options, KEY_ALL_ACCESS, key) != ERROR_SUCCESS) {
        return 0;
    }
    DWORD type = REG_NONE;
    LONG queried = RegQueryValueExA(*key, LinkValueName, 0, &type, 0, 0);
    if (queried != ERROR_FILE_NOT_FOUND && (queried != ERROR_SUCCESS || type == REG_LINK)) {
        RegCloseKey(*key);
        return 0;
    }
    return 1;
}

// Windows follows a link in every name of a path but the last, even with REG_OPTION_OPEN_LINK:
// the path's names are opened one by one, each below the key before it. path is one of this
// program's constants, each of whose names fits in MAX_PATH.
static int OpenKeyPathAsItself(HKEY root, const char* path, HKEY* key)
{
    HKEY parent = root;
    for (;;) {
        char name[MAX_PATH];
        int length = 0;
        while (path[length] && path[length] != '\\') {
            name[length] = path[length];
            ++length;
        }
        name[length] = 0;
        path += length;
        int opened = OpenKeyAsItself(parent, name, key);
        if (parent != root) {
            RegCloseKey(parent);
        }
        if (!opened) {
            return 0;
        }
        if (!*path++) {
            return 1;
        }
        parent = *key;
    }
}

// Deletes the key that key is open on, and closes key. On NT it goes through that handle, on
// the key found not to be a link, with NtDeleteKey: RegDeleteKeyA, given the name or even an
// empty one, opens the key again and follows a link that a program of the user made of it
// since (a link key whose target is set only after it was checked). Windows 95, 98 and ME have
// no links and delete by name. 1 when the key is gone.
static int DeleteOpenedKey(HKEY parent, const char* name, HKEY key)
{
    KeyDeleter deleteKey = (KeyDeleter)FindSystemFunction(NtdllName, "NtDeleteKey");
    LONG deleted = deleteKey ? deleteKey(key) : 0;  // an NTSTATUS: 0 when deleted
    RegCloseKey(key);
    if (!deleteKey) {
        deleted = RegDeleteKeyA(parent, name);
    }
    return deleted == ERROR_SUCCESS;
}

static void DeleteSubKeys(HKEY key, DWORD pathLength);

// Deletes name below parent when it is no link; with its sub-keys first when walkedPathLength,
// the length of its path below its root, is not 0. The walk goes no deeper than a path of
// MAX_PATH bytes would, which bounds its recursion. 1 when the key is gone.
static int DeleteKeyAsItself(HKEY parent, const char* name, DWORD walkedPathLength)
{
    HKEY key;
    if (walkedPathLength >= MAX_PATH || !OpenKeyAsItself(parent, name, &key)) {
        return 0;
    }
    if (walkedPathLength) {
        DeleteSubKeys(key, walkedPathLength);
    }
    return DeleteOpenedKey(parent, name, key);
}

// Each sub-key found is deleted before the next query, so the walk asks again for the same
// index; a sub-key that stays (a link, or one that cannot be deleted) is passed over by asking
// for the next index, and so the walk always ends.
static void DeleteSubKeys(HKEY key, DWORD pathLength)
{
    DWORD kept = 0;
    for (;;) {
        char name[MAX_PATH];
        DWORD nameSize = MAX_PATH;
        if (RegEnumKeyExA(key, kept, name, &nameSize, 0, 0, 0, 0) != ERROR_SUCCESS) {
            break;
        }
        // A key's name holds no backslash: one here is a letter the ANSI code page lacks, put
        // in by its best fit, and opened it would name a path through another key.
        if (ContainsText(name, "\\") || !DeleteKeyAsItself(key, name, pathLength + 1 + nameSize)) {
            ++kept;
        }
    }
}

void DeleteSubKeyTree(const char* keyPath)
{
    HKEY key;
    if (OpenKeyPathAsItself(HKEY_CURRENT_USER, keyPath, &key)) {
        DeleteSubKeys(key, lstrlenA(keyPath));
        RegCloseKey(key);
    }
}

// Deletes the product key below root, then the company key when no other sub-key is left in
// it. When the count cannot be read the company key stays: another product's keys may be in
// it, and on Windows 95 deleting a key deletes its whole tree.
static void RemoveProductAndCompanyKeys(HKEY root)
{
    HKEY softwareKey;
    HKEY companyKey;
    if (!OpenKeyAsItself(root, SoftwareKeyPath, &softwareKey)) {
        return;
    }
    if (OpenKeyAsItself(softwareKey, CompanyKeyName, &companyKey)) {
        DeleteKeyAsItself(companyKey, ProductKeyName, 0);
        DWORD subKeys = 0;
        LONG counted = RegQueryInfoKeyA(companyKey, 0, 0, 0, &subKeys, 0, 0, 0, 0, 0, 0, 0);
        if (counted == ERROR_SUCCESS && subKeys == 0) {
            DeleteOpenedKey(softwareKey, CompanyKeyName, companyKey);
        } else {
            RegCloseKey(companyKey);
        }
    }
    RegCloseKey(softwareKey);
}

void RemoveRegistryEntries()
{
    HKEY appPathsKey;
    if (OpenKeyPathAsItself(HKEY_LOCAL_MACHINE, AppPathsKeyPath, &appPathsKey)) {
        DeleteKeyAsItself(appPathsKey, MainExecutableName, 0);
        RegCloseKey(appPathsKey);
    }
    DeleteSubKeyTree(ProductKeyPath);
    RemoveProductAndCompanyKeys(HKEY_CURRENT_USER);
    RemoveProductAndCompanyKeys(HKEY_LOCAL_MACHINE);
}
