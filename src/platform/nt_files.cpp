#include "platform/nt_files.h"

#include "platform/path_text.h"
#include "platform/system_paths.h"

typedef NTSTATUS(WINAPI* ItemOpener)(HANDLE* item, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes,
                                     IO_STATUS_BLOCK* status, void* allocationSize, ULONG itemAttributes,
                                     ULONG share, ULONG disposition, ULONG options, void* extended,
                                     ULONG extendedSize);
typedef NTSTATUS(WINAPI* InformationSetter)(HANDLE item, IO_STATUS_BLOCK* status, void* information,
                                            ULONG size, int informationClass);

const char NtPathPrefix[] = "\\??\\";
const char NtNetworkPathPrefix[] = "\\??\\UNC";
// What a refused call answers where NTDLL lacks the function.
const NTSTATUS MissingFunctionStatus = (NTSTATUS)0xC0000002;

int BuildNtPath(const char* path, WCHAR* ntPath, int size)
{
    char text[MAX_PATH + 8];
    const char* prefix = NtPathPrefix;
    const char* rest = path;
    if (path[0] == '\\' && path[1] == '\\' && (path[2] == '?' || path[2] == '.') && path[3] == '\\') {
        rest = path + 4;
    } else if (path[0] == '\\' && path[1] == '\\') {
        prefix = NtNetworkPathPrefix;
        rest = path + 1;
    } else if (!path[0] || path[1] != ':' || path[2] != '\\') {
        return 0;
    }
    if (!CopyText(text, sizeof text, prefix) || !AppendText(text, sizeof text, rest)) {
        return 0;
    }
    return MultiByteToWideChar(CP_ACP, 0, text, -1, ntPath, size);
}

NTSTATUS OpenNtItem(HANDLE folder, const WCHAR* name, int length, ACCESS_MASK access, const void* descriptor,
                    int inherit, ULONG share, ULONG disposition, ULONG options, HANDLE* item)
{
    ItemOpener openItem = (ItemOpener)FindSystemFunction(NtdllName, "NtCreateFile");
    *item = INVALID_HANDLE_VALUE;
    if (!openItem) {
        return MissingFunctionStatus;
    }
    UNICODE_STRING text;  // filled field by field: an initialiser would be a copy of data
    text.Length = (USHORT)(length * sizeof(WCHAR));
    text.MaximumLength = text.Length;
    text.Buffer = (WCHAR*)name;
    OBJECT_ATTRIBUTES attributes;
    attributes.Length = sizeof attributes;
    attributes.RootDirectory = folder;
    attributes.ObjectName = &text;
    attributes.Attributes = OBJ_CASE_INSENSITIVE | (inherit ? OBJ_INHERIT : 0);
    attributes.SecurityDescriptor = (void*)descriptor;
    attributes.SecurityQualityOfService = 0;
    IO_STATUS_BLOCK status;
    HANDLE opened = INVALID_HANDLE_VALUE;
    NTSTATUS result = openItem(&opened, access, &attributes, &status, 0, FILE_ATTRIBUTE_NORMAL, share, disposition,
                               options | FILE_SYNCHRONOUS_IO_NONALERT, 0, 0);
    if (result >= 0 && opened && opened != INVALID_HANDLE_VALUE) {
        *item = opened;
    }
    return result;
}

int SetNtInformation(HANDLE item, void* information, ULONG size, int informationClass)
{
    InformationSetter setInformation = (InformationSetter)FindSystemFunction(NtdllName, "NtSetInformationFile");
    IO_STATUS_BLOCK status;
    return setInformation && setInformation(item, &status, information, size, informationClass) >= 0;
}
