// Security: the descriptor a folder is created with, whether the program runs elevated, and what
// a folder's security lets a program of the same user without an administrator's rights do.
#include "sim/world.h"

#include <cstdio>
#include <cstring>

namespace sim::detail {

namespace {

unsigned Word(const unsigned char* bytes)
{
    return bytes[0] | bytes[1] << 8;
}

unsigned Long(const unsigned char* bytes)
{
    return Word(bytes) | Word(bytes + 2) << 16;
}

std::string Hex(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// A SID in SDDL: the short names of the well-known ones the program uses, else S-1-...
std::string DescribeSid(const unsigned char* sid)
{
    std::string text = "S-1-" + std::to_string(sid[7]);
    for (int i = 0; i < sid[1]; ++i) {
        text += "-" + std::to_string(Long(sid + 8 + 4 * i));
    }
    const char* const aliases[][2] = {
        {"S-1-5-18", "SY"}, {"S-1-5-32-544", "BA"}, {"S-1-5-11", "AU"}, {"S-1-1-0", "WD"},
        {"S-1-5-32-545", "BU"}, {"S-1-5-4", "IU"}, {"S-1-16-12288", "HI"}, {"S-1-16-8192", "ME"},
    };
    for (auto& alias : aliases) {
        if (text == alias[0]) {
            return alias[1];
        }
    }
    return text;
}

std::string DescribeAcl(const unsigned char* acl)
{
    std::string text;
    const unsigned char* ace = acl + 8;
    for (unsigned i = 0; i < Word(acl + 4); ++i) {
        unsigned type = ace[0], flags = ace[1], mask = Long(ace + 4);
        std::string rights = mask == 0x1F01FF ? "FA" : type == 0x11 && mask == 1 ? "NW" : Hex(mask);
        text += "(" + std::string(type == 0 ? "A" : type == 1 ? "D" : type == 0x11 ? "ML" : Hex(type)) + ";" +
                (flags == 3 ? "OICI" : flags == 1 ? "OI" : flags == 2 ? "CI" : flags == 0 ? "" : Hex(flags)) +
                ";" + rights + ";;;" + DescribeSid(ace + 8) + ")";
        ace += Word(ace + 2);
    }
    return text;
}

// Whether an access list entry lets the user's own unelevated programs write: any right that
// adds, changes or deletes, given to a group such a program runs in.
bool GivesUserWrite(const std::string& ace)
{
    size_t rightsAt = ace.find(';', ace.find(';') + 1) + 1;
    std::string rights = ace.substr(rightsAt, ace.find(';', rightsAt) - rightsAt);
    std::string sid = ace.substr(ace.rfind(';') + 1);
    bool users = sid == "AU" || sid == "WD" || sid == "BU" || sid == "IU" || sid.compare(0, 7, "S-1-5-2") == 0;
    unsigned mask = rights == "FA" ? 0x1F01FF : (unsigned)std::stoul(rights, nullptr, 16);
    const unsigned writes = 0x2 | 0x4 | 0x10 | 0x40 | 0x100 | 0x10000 | 0x40000 | 0x80000 | 0x40000000;
    return ace.compare(0, 3, "(A;") == 0 && users && (mask & writes);
}

}  // namespace

bool LetsUserWrite(const std::string& security)
{
    if (security.find("(ML;") != std::string::npos && security.find(";NW;;;HI)") != std::string::npos) {
        return false;  // no write up from the medium level the user's programs run at
    }
    if (security.compare(0, 3, "D:P") != 0) {
        return true;  // TEMP's security, the user's full control, passes on
    }
    size_t end = security.find("S:");
    std::string dacl = security.substr(0, end);
    for (size_t at = dacl.find('('); at != std::string::npos; at = dacl.find('(', at + 1)) {
        if (GivesUserWrite(dacl.substr(at, dacl.find(')', at) - at))) {
            return true;
        }
    }
    return false;
}

namespace {

// BUILTIN\Administrators.
const unsigned char AdministratorsSid[16] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};

}  // namespace

std::string DescribeDescriptor(const void* descriptor)
{
    if (!descriptor) {
        return "";
    }
    const unsigned char* bytes = (const unsigned char*)descriptor;
    unsigned control = Word(bytes + 2);
    if (bytes[0] != 1 || !(control & 0x8000)) {
        return "invalid";  // the program passes only self-relative descriptors
    }
    std::string text;
    if (Long(bytes + 4)) {
        text += "O:" + DescribeSid(bytes + Long(bytes + 4));
    }
    if ((control & 0x4) && Long(bytes + 16)) {
        text += std::string("D:") + (control & 0x1000 ? "P" : "") + DescribeAcl(bytes + Long(bytes + 16));
    }
    if ((control & 0x10) && Long(bytes + 12)) {
        text += "S:" + DescribeAcl(bytes + Long(bytes + 12));
    }
    return text;
}

size_t DescriptorSize(const void* descriptor)
{
    const unsigned char* bytes = (const unsigned char*)descriptor;
    size_t end = 20;
    for (int part = 4; part <= 16; part += 4) {
        size_t at = Long(bytes + part);
        // owner and group are SIDs, the label and access lists carry their own size
        size_t size = !at ? 0 : part <= 8 ? 8 + 4 * bytes[at + 1] : Word(bytes + at + 2);
        end = at + size > end ? at + size : end;
    }
    return end;
}

// The access list part of a folder's descriptor (DACL_SECURITY_INFORMATION only), as Windows
// gives it through a handle opened with READ_CONTROL: the list the folder was created with, or
// for any other folder the list it inherited from where it was made, with one entry of its own.
BOOL WINAPI SimGetKernelObjectSecurity(HANDLE object, DWORD parts, void* descriptor, DWORD size, DWORD* needed)
{
    LOG_CALL("GetKernelObjectSecurity", Handle(object), Num(parts), Ptr(descriptor), Num(size), Ptr(needed));
    auto open = world.fileHandles.find((uintptr_t)object);
    Entry* entry = open == world.fileHandles.end() ? nullptr : FindEntry(open->second.path);
    if (!entry || !needed) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (!(open->second.access & READ_CONTROL) || parts != DACL_SECURITY_INFORMATION) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    // An inherited list: the user's full control, passed on from the folder above.
    static const unsigned char inherited[] = {2, 0, 28, 0, 1, 0, 0, 0, 0, 0x13, 20, 0, 0xFF, 0x01, 0x1F, 0,
                                              1, 1, 0, 0, 0, 0, 0, 5, 11, 0, 0, 0};
    std::string list((const char*)inherited, sizeof inherited);
    unsigned control = 0x8404;  // self-relative, list present, inherited automatically
    const unsigned char* own = (const unsigned char*)entry->descriptor.data();
    if (!entry->descriptor.empty() && (Word(own + 2) & 0x4) && Long(own + 16)) {
        list.assign((const char*)own + Long(own + 16), Word(own + Long(own + 16) + 2));
        control = 0x8004 | (Word(own + 2) & 0x1000);
    }
    unsigned char header[20] = {1, 0, (unsigned char)control, (unsigned char)(control >> 8), 0, 0, 0, 0, 0, 0,
                                0, 0, 0, 0, 0, 0, 20, 0, 0, 0};
    *needed = (DWORD)(sizeof header + list.size());
    if (*needed > size || !descriptor) {
        return Fail(ErrorInsufficientBuffer);
    }
    std::memcpy(descriptor, header, sizeof header);
    std::memcpy((char*)descriptor + sizeof header, list.data(), list.size());
    return TRUE;
}

BOOL WINAPI SimCheckTokenMembership(HANDLE token, void* sid, BOOL* isMember)
{
    LOG_CALL("CheckTokenMembership", Handle(token), Bytes(sid, 16), Ptr(isMember));
    if (!isMember || !sid) {
        return Fail(ErrorInvalidParameter);
    }
    *isMember = world.elevated && std::memcmp(sid, AdministratorsSid, sizeof AdministratorsSid) == 0;
    return TRUE;
}

}  // namespace sim::detail

using namespace sim::detail;

namespace sim {

void SetSecurityModel(SecurityModel model)
{
    world.security = model;
}

void SetElevated(bool elevated)
{
    world.elevated = elevated;
}

std::string SecurityOf(const std::string& path)
{
    Entry* entry = FindEntry(ResolveShortNames(NormalPath(path)));
    return entry ? entry->security : "";
}

bool UserMayWriteIn(const std::string& folder)
{
    for (std::string path = FollowFolderLinks(ResolveShortNames(NormalPath(folder)));;) {
        Entry* entry = FindEntry(path);
        if (entry && !entry->security.empty()) {
            return LetsUserWrite(entry->security);
        }
        size_t cut = path.rfind('\\');
        if (cut == std::string::npos || cut == 0) {
            return true;
        }
        path = path.substr(0, cut);
    }
}

}  // namespace sim
