// The registry: keys below both roots, names without case, values as A and W functions read them,
// links followed by name as Windows follows them, handles that outlive a deleted key.
#include "sim/world.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "sim/code_pages.h"

namespace sim::detail {

// The id it gives begins every key's id in world.keys. "" for any other handle lets callers use it
// as the test for a predefined root.
std::string RootId(HKEY root)
{
    if (root == HKEY_LOCAL_MACHINE) {
        return "hklm";
    }
    if (root == HKEY_CURRENT_USER) {
        return "hkcu";
    }
    return "";
}

// Builds an id from the root or open handle as given: it follows no link and does not check
// whether the handle's key was deleted since, unlike ResolveKeyId. HKEY_LOCAL_MACHINE with
// "Software\A" gives "hklm\software\a"; a handle that is not open gives "".
std::string KeyId(HKEY root, const std::string& path)
{
    std::string id = RootId(root);
    if (id.empty()) {
        auto open = world.keyHandles.find((uintptr_t)root);
        if (open == world.keyHandles.end()) {
            return "";
        }
        id = open->second.id;
    }
    return path.empty() ? id : id + "\\" + Lower(path);
}

// The roots are named here because CreateKeyId keeps them out of world.keys, so a lookup alone
// would report them missing.
bool KeyIdExists(const std::string& id)
{
    return id == "hklm" || id == "hkcu" || world.keys.count(id) > 0;
}

namespace {

// The user's security identifier, by which a link's target names HKEY_CURRENT_USER.
const char UserSid[] = "S-1-5-21-2718281828-3141592653-1414213562-1001";
// Both prefixes are in lower case because LinkTargetId lowers the target before it compares them.
const std::string MachineTarget = "\\registry\\machine\\";
const std::string UserTarget = "\\registry\\user\\" + Lower(UserSid) + "\\";
// Bounds the links followed in one path, so that links leading to each other end the search
// instead of looping.
const int MostLinksFollowed = 16;

// Where a link leads: the key its value SymbolicLinkValue names, "" when it names none.
std::string LinkTargetId(const Key& link)
{
    auto value = link.values.find("symboliclinkvalue");
    // The value must have the link type and hold whole two-byte letters: an odd byte count would
    // make the loop below read past the end.
    if (value == link.values.end() || value->second.type != RegLink || value->second.bytes.size() % 2) {
        return "";
    }
    const std::string& bytes = value->second.bytes;
    std::string target;
    for (size_t at = 0; at < bytes.size(); at += 2) {
        if (bytes[at + 1] != 0 || (unsigned char)bytes[at] > 0x7f) {
            return "";  // the tests' targets are named in ASCII
        }
        target += bytes[at];
    }
    target = Lower(target);
    for (const auto& [prefix, root] : {std::pair{MachineTarget, "hklm\\"}, std::pair{UserTarget, "hkcu\\"}}) {
        // The target must be longer than the prefix, so a link to a root itself names no key here.
        // "\registry\machine\software\a" becomes "hklm\software\a".
        if (target.size() > prefix.size() && target.compare(0, prefix.size(), prefix) == 0) {
            return root + target.substr(prefix.size());
        }
    }
    return "";
}

// Makes only this one key; an existing one keeps its values and serial. A key made again after a
// deletion gets a new serial, by which handles on the deleted key are told from handles on its
// successor.
void MakeKeyId(const std::string& id)
{
    Key& key = world.keys[id];
    if (!key.serial) {
        key.serial = world.nextKeySerial++;
    }
}

// Removes the key and its whole tree, without checking whether anything refuses it; callers that
// act for the program check first. Handles on the removed keys stay in world.keyHandles.
void RemoveKeyId(const std::string& id)
{
    std::string prefix = id + "\\";
    for (auto it = world.keys.lower_bound(id); it != world.keys.end();) {
        bool below = it->first == id || it->first.compare(0, prefix.size(), prefix) == 0;
        // The key and its sub-keys need not be neighbours in the map: "hklm\a-b" sorts between
        // "hklm\a" and "hklm\a\c", since '-' comes before the backslash. The walk therefore skips
        // such names and stops only past the prefix, here at "hklm\ab".
        if (!below && it->first > prefix) {
            break;
        }
        it = below ? world.keys.erase(it) : std::next(it);
    }
}

}  // namespace

// Turns a handle and a path into the id of the key they reach. A bad or outdated handle is
// reported through status; "" with ERROR_SUCCESS means that a link led nowhere or too many were
// followed. The id returned need not exist, so callers look it up themselves.
std::string ResolveKeyId(HKEY key, const char* path, bool openLink, LSTATUS& status)
{
    status = ERROR_SUCCESS;
    std::string id = RootId(key);
    if (id.empty()) {
        auto open = world.keyHandles.find((uintptr_t)key);
        if (open == world.keyHandles.end()) {
            NoteStrayHandle("registry", key);
            status = ERROR_INVALID_HANDLE;
            return "";
        }
        auto found = world.keys.find(open->second.id);
        bool isRoot = open->second.id == "hklm" || open->second.id == "hkcu";
        // The same id is not enough: a key deleted and created again under its name has another
        // serial, and the old handle must still report a deleted key. An opened root has no entry
        // in world.keys, so it is exempt.
        if (!isRoot && (found == world.keys.end() || found->second.serial != open->second.serial)) {
            status = ErrorKeyDeleted;
            return "";
        }
        id = open->second.id;
    }
    std::string rest = path ? path : "";
    // Without links the path needs no walk, and the id is simply the two parts joined.
    if (!world.keyLinks) {
        return rest.empty() ? id : id + "\\" + Lower(rest);
    }
    // Name by name; an empty path names the open key itself, which is a link where it was
    // opened as one.
    int followed = 0;
    // Each round adds one name and then replaces the id where it is a link. With "hklm\a\b" a link
    // to "hkcu\x", the path "A\B\C" goes from "hklm\a" to "hklm\a\b", becomes "hkcu\x", and ends
    // as "hkcu\x\c".
    size_t start = 0;
    bool last = false;
    while (!last) {
        size_t end = rest.find('\\', start);
        last = end == std::string::npos;
        if (!rest.empty()) {
            id += "\\" + Lower(rest.substr(start, last ? std::string::npos : end - start));
        }
        start = end + 1;
        // A target can be a link as well, so the id is looked up again after each step. With
        // openLink the last name is left as it is, while links earlier in the path are still
        // followed.
        for (auto found = world.keys.find(id);
             found != world.keys.end() && found->second.link && !(last && openLink);
             found = world.keys.find(id)) {
            // The count runs over the whole path, not for each name: the seventeenth link gives
            // "".
            id = ++followed > MostLinksFollowed ? "" : LinkTargetId(found->second);
            if (id.empty()) {
                return "";
            }
        }
    }
    return id;
}

// Lists direct sub-keys only, in lower case and in the map's order, which is the order
// RegEnumKeyExA counts its index by.
std::vector<std::string> SubKeyNames(const std::string& id)
{
    std::vector<std::string> names;
    std::string prefix = id + "\\";
    // Everything below the key starts with the prefix, so it forms one unbroken run in the map and
    // the first mismatch ends it.
    for (auto it = world.keys.lower_bound(prefix); it != world.keys.end(); ++it) {
        if (it->first.compare(0, prefix.size(), prefix) != 0) {
            break;
        }
        std::string rest = it->first.substr(prefix.size());
        // A further backslash marks a deeper key. Its parent has an entry of its own, since
        // CreateKeyId makes every key on the way.
        if (rest.find('\\') == std::string::npos) {
            names.push_back(rest);
        }
    }
    return names;
}

void CreateKeyId(const std::string& id)
{
    // Makes each key above the last one: for "hklm\a\b" these are "hklm" and "hklm\a".
    for (size_t at = id.find('\\'); at != std::string::npos; at = id.find('\\', at + 1)) {
        MakeKeyId(id.substr(0, at));
    }
    MakeKeyId(id);
    // The first step of the loop made an entry for the root. It is taken out again so that the
    // listings, KeyExists and the deletions see only real keys below a root.
    world.keys.erase("hklm");
    world.keys.erase("hkcu");
}

// Records the key's present serial along with its id, so that ResolveKeyId and SimNtDeleteKey can
// tell later that this very key is gone. A root has no entry and gets 0. Each call gives a new
// handle, even for a key that is already open.
HKEY NewKeyHandle(const std::string& id)
{
    uintptr_t handle = world.nextHandle++;
    auto found = world.keys.find(id);
    world.keyHandles[handle] = OpenKey{id, found == world.keys.end() ? 0 : found->second.serial};
    return (HKEY)handle;
}

LSTATUS WINAPI SimRegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type,
                                   LPBYTE data, LPDWORD dataSize)
{
    LOG_CALL("RegQueryValueExW", Handle(key), WideText(valueName), Ptr(reserved), Ptr(type), Ptr(data),
                Size(dataSize));
    if (!WideFunctionsWork()) {
        return 120;
    }
    std::string name = sim::TextToAnsi(sim::TextFromWide(valueName ? valueName : u""));
    DWORD valueType = REG_NONE;
    // The A function does all checks of handle, key and value, and its failures are passed on.
    // Without a buffer or size it only reports the type, which decides below whether the bytes are
    // text. The call is logged under the A name too.
    LSTATUS found = RegQueryValueExA(key, name.c_str(), reserved, &valueType, nullptr, nullptr);
    if (found != ERROR_SUCCESS) {
        return found;
    }
    // The query above succeeded, so the handle, key and value all exist and none of these lookups
    // adds an entry.
    const Value& value = world.keys[world.keyHandles[(uintptr_t)key].id].values[Lower(name)];
    std::string bytes = value.bytes;
    if (valueType == REG_SZ || valueType == REG_EXPAND_SZ) {
        // Text set with its wide form is returned as it was, including letters the ANSI code page
        // lacks; a value set as raw bytes is converted from ANSI. Sizes count bytes: "abc" with
        // its terminator takes 8 here and 4 in the A function.
        std::u16string wide = value.wide.empty() ? sim::TextToWide(sim::TextFromAnsi(bytes)) : value.wide;
        bytes.assign((const char*)wide.data(), wide.size() * sizeof(char16_t));
    }
    if (type) {
        *type = valueType;
    }
    // Nothing is copied when the buffer is too small; the caller gets the needed size and has the
    // type already.
    if (data && dataSize && bytes.size() > *dataSize) {
        *dataSize = (DWORD)bytes.size();
        return ERROR_MORE_DATA;
    }
    if (data) {
        std::memcpy(data, bytes.data(), bytes.size());
    }
    if (dataSize) {
        *dataSize = (DWORD)bytes.size();
    }
    return ERROR_SUCCESS;
}

}  // namespace sim::detail

using namespace sim::detail;

namespace sim {

void AddKey(HKEY root, const std::string& path)
{
    CreateKeyId(KeyId(root, path));
}

// Creates the key and its parents where missing, and replaces a value of the same name. The wide
// form stays empty, which makes wide reads convert the bytes.
void SetRawValue(HKEY root, const std::string& path, const std::string& name, DWORD type,
                 const std::string& bytes)
{
    std::string id = KeyId(root, path);
    CreateKeyId(id);
    world.keys[id].values[Lower(name)] = Value{type, bytes, u""};
}

void SetStringValue(HKEY root, const std::string& path, const std::string& name,
                    const std::string& text, DWORD type)
{
    std::string letters = TextFromTest(text);
    // Both forms include the terminator, as a program would store it.
    SetRawValue(root, path, name, type, TextToAnsi(letters) + std::string(1, '\0'));
    // Must follow SetRawValue, which replaces the whole value and would clear the wide text.
    world.keys[KeyId(root, path)].values[Lower(name)].wide = TextToWide(letters) + u'\0';
}

// Takes the whole tree whatever the world refuses, and records no event. Handles still open on it
// report a deleted key from then on.
void RemoveKey(HKEY root, const std::string& path)
{
    RemoveKeyId(KeyId(root, path));
}

void AddRegistryLink(HKEY root, const std::string& path, HKEY targetRoot, const std::string& targetPath)
{
    std::string id = KeyId(root, path);
    // A key already there goes with its values and sub-keys, so that the new link holds nothing
    // but its target.
    RemoveKeyId(id);
    CreateKeyId(id);
    // Any target root other than HKEY_LOCAL_MACHINE is written as the user's. Whether the target
    // exists is not checked: opening a link to a missing key ends in ERROR_FILE_NOT_FOUND.
    std::string native = (targetRoot == HKEY_LOCAL_MACHINE ? std::string("\\Registry\\Machine\\")
                                                           : "\\Registry\\User\\" + std::string(UserSid) + "\\") +
                         targetPath;
    std::string bytes;
    // Each ASCII letter becomes two bytes, the letter and a zero, with no terminator at the end;
    // LinkTargetId reads it back in the same form.
    for (char letter : native) {
        bytes += letter;
        bytes += '\0';
    }
    Key& link = world.keys[id];
    link.link = true;
    link.values["symboliclinkvalue"] = Value{RegLink, bytes, u""};
    // Without this ResolveKeyId would join paths as text and treat the link as an ordinary key.
    world.keyLinks = true;
}

bool IsRegistryLink(HKEY root, const std::string& path)
{
    // KeyId follows no links, so this looks at the key of that name itself and not at its target.
    auto key = world.keys.find(KeyId(root, path));
    return key != world.keys.end() && key->second.link;
}

void RemoveValue(HKEY root, const std::string& path, const std::string& name)
{
    auto key = world.keys.find(KeyId(root, path));
    if (key != world.keys.end()) {
        key->second.values.erase(Lower(name));
    }
}

// False for a root with an empty path, as roots have no entry; KeyIdExists is the one that counts
// them. A link counts as a key even when its target is missing.
bool KeyExists(HKEY root, const std::string& path)
{
    return world.keys.count(KeyId(root, path)) > 0;
}

// Paths are given without the root, in lower case and sorted, with parents before their sub-keys.
std::vector<std::string> ListKeys(HKEY root)
{
    std::vector<std::string> out;
    std::string prefix = RootId(root) + "\\";
    for (auto& key : world.keys) {
        if (key.first.compare(0, prefix.size(), prefix) == 0) {
            out.push_back(key.first.substr(prefix.size()));
        }
    }
    return out;
}

// One line for each value: path and name, type number, then the raw bytes with any terminator,
// such as "software\a\name 1 text". The wide form is not part of it, so a change in that alone
// does not show.
std::vector<std::string> ListValues(HKEY root)
{
    std::vector<std::string> out;
    std::string prefix = RootId(root) + "\\";
    for (auto& key : world.keys) {
        if (key.first.compare(0, prefix.size(), prefix) == 0) {
            for (auto& value : key.second.values) {
                out.push_back(key.first.substr(prefix.size()) + "\\" + value.first + " " +
                              std::to_string(value.second.type) + " " + value.second.bytes);
            }
        }
    }
    return out;
}

// Decides whether RegDeleteKeyA removes a key that still has sub-keys or refuses it;
// SimNtDeleteKey does not look at it.
void SetDeleteKeyTakesTree(bool takesTree)
{
    world.deleteKeyTakesTree = takesTree;
}

std::string ValueText(HKEY root, const std::string& path, const std::string& name)
{
    auto key = world.keys.find(KeyId(root, path));
    // A missing key or value gives "", the same as a value with empty text.
    if (key == world.keys.end() || !key->second.values.count(Lower(name))) {
        return "";
    }
    const Value& value = key->second.values[Lower(name)];
    std::string text = value.wide.empty() ? TextFromAnsi(value.bytes) : TextFromWide(value.wide);
    // Ends at the first zero letter; text without one is returned whole.
    return text.substr(0, text.find('\0'));
}

}  // namespace sim

// The rights that only read a key (KEY_READ, GENERIC_READ and GENERIC_EXECUTE) and the flags that
// choose a registry view; anything else asks to change it.
const REGSAM ReadOnlyAccess = 0x20019u | 0x300u | 0x80000000u | 0x20000000u;

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result)
{
    LOG_CALL("RegOpenKeyExA", Handle(key), Text(subKey), Num(options), Num(access), Ptr(result));
    // Windows documents the reserved arguments as "must be zero" (or NULL), and refuses others.
    if (options != 0 && options != RegOptionOpenLink) {
        return ErrorInvalidParameter;
    }
    // Windows 95, 98 and ME have no links, and refuse the option that opens one as itself.
    if (options == RegOptionOpenLink && world.wideFunctions != sim::WideAsOnNt) {
        return ErrorInvalidParameter;
    }
    LSTATUS status;
    std::string id = ResolveKeyId(key, subKey, options == RegOptionOpenLink, status);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    // An empty id is a link that led nowhere; a link to a missing key gives an id that fails the
    // second test.
    if (id.empty() || !KeyIdExists(id)) {
        return ERROR_FILE_NOT_FOUND;
    }
    // A denied key refuses even reading, while the machine's refusal counts only when rights
    // beyond reading are asked. KEY_READ (0x20019) leaves no bits after the mask; KEY_WRITE
    // (0x20006) leaves 0x6 and is checked.
    if (world.deniedKeys.count(id) || ((access & ~ReadOnlyAccess) && MachineRefusesKey(id))) {
        return ERROR_ACCESS_DENIED;
    }
    *result = NewKeyHandle(id);
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                        REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result,
                        LPDWORD disposition)
{
    LOG_CALL("RegCreateKeyExA", Handle(key), Text(subKey), Num(reserved), Text(keyClass), Num(options),
                Num(access), Ptr(security), Ptr(result), Ptr(disposition));
    if (reserved != 0) {
        return ErrorInvalidParameter;
    }
    // Made through any link in the path, its last name too: a link leads to its target.
    LSTATUS status;
    std::string id = ResolveKeyId(key, subKey, false, status);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    if (id.empty()) {
        return ERROR_FILE_NOT_FOUND;
    }
    if (world.deniedKeys.count(id)) {
        return ERROR_ACCESS_DENIED;
    }
    // Taken before anything is made: the access check, the descriptor check and the disposition
    // all depend on whether the key was there.
    bool existed = KeyIdExists(id);
    // Making a key changes the registry whatever access is asked, so a new key is checked even for
    // reading alone.
    if ((!existed || (access & ~ReadOnlyAccess)) && MachineRefusesKey(id)) {
        return ERROR_ACCESS_DENIED;
    }
    // A new key's descriptor is checked as any other (an existing key keeps its own).
    DWORD refused = !existed && security && security->lpSecurityDescriptor && world.security != sim::SecurityMissing
                        ? RefusedDescriptor(security->lpSecurityDescriptor) : 0;
    // Returned before the key is made, so a refused descriptor leaves no key behind.
    if (refused) {
        return (LSTATUS)refused;
    }
    if (!existed) {
        CreateKeyId(id);
    }
    // 1 says the key was created, 2 that an existing one was opened.
    if (disposition) {
        *disposition = existed ? 2 : 1;
    }
    *result = NewKeyHandle(id);
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize)
{
    LOG_CALL("RegQueryValueExA", Handle(key), Text(valueName), Ptr(reserved), Ptr(type), Ptr(data),
                Size(dataSize));
    if (reserved) {
        return ErrorInvalidParameter;
    }
    LSTATUS status;
    // The empty path and the open-as-link choice keep to the handle's own key: a handle opened on
    // a link reads the link's values, not its target's.
    std::string id = ResolveKeyId(key, "", true, status);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    auto found = world.keys.find(id);
    if (found == world.keys.end()) {
        return ERROR_FILE_NOT_FOUND;
    }
    auto value = found->second.values.find(Lower(valueName ? valueName : ""));
    if (value == found->second.values.end()) {
        return ERROR_FILE_NOT_FOUND;
    }
    // Asked only once the value is found, so a missing value reports ERROR_FILE_NOT_FOUND and not
    // this failure.
    if (FailsThisCall("RegQueryValueExA")) {
        return ERROR_ACCESS_DENIED;
    }
    if (type) {
        *type = value->second.type;
    }
    DWORD needed = (DWORD)value->second.bytes.size();
    // Too small a buffer gets the needed size and no data. With no buffer at all the call succeeds
    // and reports the size, so a caller can ask for it first.
    if (data && dataSize && needed > *dataSize) {
        *dataSize = needed;
        return ERROR_MORE_DATA;
    }
    if (data) {
        std::memcpy(data, value->second.bytes.data(), needed);
    }
    if (dataSize) {
        *dataSize = needed;
    }
    return ERROR_SUCCESS;
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                      LPSTR keyClass, LPDWORD classSize, PFILETIME lastWrite)
{
    LOG_CALL("RegEnumKeyExA", Handle(key), Num(index), Ptr(name), Size(nameSize), Ptr(reserved),
                Ptr(keyClass), Ptr(classSize), Ptr(lastWrite));
    if (reserved) {
        return ErrorInvalidParameter;
    }
    LSTATUS status;
    std::string id = ResolveKeyId(key, "", true, status);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    // Built anew on each call, so an index counts the sub-keys there now. After deleting sub-key 0
    // the next one is at 0, and a walk that goes on to 1 would skip it.
    std::vector<std::string> names = SubKeyNames(id);
    if (index >= names.size()) {
        return ERROR_NO_MORE_ITEMS;
    }
    const std::string& found = names[index];
    // The size passed in counts the terminator, the one passed back does not: "abc" needs 4 and
    // reports 3. When the name does not fit, the size is left unchanged.
    if (found.size() + 1 > *nameSize) {
        return ERROR_MORE_DATA;
    }
    std::memcpy(name, found.c_str(), found.size() + 1);
    *nameSize = (DWORD)found.size();
    return ERROR_SUCCESS;
}

LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classSize, LPDWORD reserved,
                         LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                         LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                         LPDWORD securityDescriptorSize, PFILETIME lastWrite)
{
    LOG_CALL("RegQueryInfoKeyA", Handle(key), Ptr(keyClass), Ptr(classSize), Ptr(reserved),
                Ptr(subKeys), Ptr(maxSubKeyLength), Ptr(maxClassLength), Ptr(values),
                Ptr(maxValueNameLength), Ptr(maxValueLength), Ptr(securityDescriptorSize), Ptr(lastWrite));
    if (reserved) {
        return ErrorInvalidParameter;
    }
    LSTATUS status;
    std::string id = ResolveKeyId(key, "", true, status);
    // A deleted key keeps its own error; any other failure, a bad handle included, is reported
    // below as access denied.
    if (status == ErrorKeyDeleted) {
        return status;
    }
    if (status != ERROR_SUCCESS || world.failQueryInfoKey) {
        return ERROR_ACCESS_DENIED;
    }
    if (subKeys) {
        *subKeys = (DWORD)SubKeyNames(id).size();
    }
    // A root has no entry and reports 0 values. The test also keeps the lookup by index from
    // adding an entry for it.
    if (values) {
        *values = world.keys.count(id) ? (DWORD)world.keys[id].values.size() : 0;
    }
    return ERROR_SUCCESS;
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey)
{
    LOG_CALL("RegDeleteKeyA", Handle(key), Text(subKey));
    if (!subKey) {
        return ERROR_ACCESS_DENIED;
    }
    // An empty name deletes the open key itself on NT; Windows opens the name first, so that a
    // link is followed to its target, even where the handle is on the link itself. The program
    // never asks it of a root or of Windows 95, 98 and ME: refused there.
    if (!*subKey && (world.wideFunctions != sim::WideAsOnNt || !RootId(key).empty())) {
        return ERROR_ACCESS_DENIED;
    }
    LSTATUS status;
    // The last name is followed too, so where it is a link the target is what gets checked,
    // deleted and named in the event.
    std::string id = ResolveKeyId(key, subKey, false, status);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    // Roots have no entry in world.keys, so they cannot be deleted here.
    if (id.empty() || !world.keys.count(id)) {
        return ERROR_FILE_NOT_FOUND;
    }
    if (world.undeletableKeys.count(id) || world.deniedKeys.count(id) || MachineRefusesKey(id)) {
        return ERROR_ACCESS_DENIED;
    }
    bool hasSubKeys = !SubKeyNames(id).empty();
    // Sub-keys block the deletion unless the world lets one call take the tree; RemoveKeyId then
    // removes them all, and only the top key is recorded as an event.
    if (hasSubKeys && !world.deleteKeyTakesTree) {
        return ERROR_ACCESS_DENIED;
    }
    RemoveKeyId(id);
    world.events.push_back("deleted key " + id);
    return ERROR_SUCCESS;
}

namespace sim::detail {

// Deletes the key the handle was opened on. It takes the id as stored and follows no link, so a
// handle opened on a link removes the link and leaves its target, where RegDeleteKeyA would remove
// the target.
LONG WINAPI SimNtDeleteKey(HKEY key)
{
    LOG_CALL("NtDeleteKey", Handle(key));
    const LONG AccessDenied = (LONG)0xC0000022;
    const LONG CannotDelete = (LONG)0xC0000121;
    auto open = world.keyHandles.find((uintptr_t)key);
    if (open == world.keyHandles.end()) {
        NoteStrayHandle("NtDeleteKey", key);
        return (LONG)0xC0000008;  // STATUS_INVALID_HANDLE
    }
    const std::string id = open->second.id;
    auto found = world.keys.find(id);
    if (found == world.keys.end() || found->second.serial != open->second.serial) {
        return (LONG)0xC000017C;  // STATUS_KEY_DELETED: the handle's key is gone already
    }
    if (world.undeletableKeys.count(id) || world.deniedKeys.count(id) || MachineRefusesKey(id)) {
        return AccessDenied;
    }
    // Sub-keys refuse the deletion whatever deleteKeyTakesTree says, so a tree has to be deleted
    // from its deepest keys upwards.
    if (!SubKeyNames(id).empty()) {
        return CannotDelete;
    }
    // The handle itself stays open and still has to be closed; until then, other calls on it
    // report a deleted key.
    RemoveKeyId(id);
    world.events.push_back("deleted key " + id);
    return 0;
}

}  // namespace sim::detail

LSTATUS RegCloseKey(HKEY key)
{
    LOG_CALL("RegCloseKey", Handle(key));
    // Looks only at the handle, not at its key, so a handle whose key was deleted closes normally.
    // A second close finds nothing and is noted as stray.
    if (world.keyHandles.erase((uintptr_t)key)) {
        return ERROR_SUCCESS;
    }
    NoteStrayHandle("RegCloseKey", key);
    return ERROR_INVALID_HANDLE;
}
