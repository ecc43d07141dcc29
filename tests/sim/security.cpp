// Security: the descriptor a folder is created with, whether the program runs elevated, and what
// a folder's security lets a program of the same user without an administrator's rights do.
#include "sim/world.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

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

// A SID's identifier authority: six bytes, most significant first.
unsigned long long Authority(const unsigned char* sid)
{
    unsigned long long authority = 0;
    for (int i = 2; i < 8; ++i) {
        authority = authority << 8 | sid[i];
    }
    return authority;
}

// A SID in SDDL: the short names of the well-known ones the program uses, else S-1-... (an
// authority of 2^32 or more in hex, as Windows writes it).
std::string DescribeSid(const unsigned char* sid)
{
    unsigned long long authority = Authority(sid);
    std::string text = "S-" + std::to_string(sid[0]) + "-";
    if (authority >> 32) {
        char hex[24];
        std::snprintf(hex, sizeof hex, "0x%llx", authority);
        text += hex;
    } else {
        text += std::to_string(authority);
    }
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

// An entry's inheritance and audit flags in SDDL order; a bit SDDL has no name for in hex.
std::string DescribeAceFlags(unsigned flags)
{
    const char* const names[] = {"OI", "CI", "NP", "IO", "ID", nullptr, "SA", "FA"};
    std::string text;
    for (int bit = 0; bit < 8; ++bit) {
        if ((flags >> bit & 1) && names[bit]) {
            text += names[bit];
        }
    }
    return flags & 0x20 ? text + Hex(0x20) : text;
}

std::string DescribeAcl(const unsigned char* acl)
{
    std::string text;
    const unsigned char* ace = acl + 8;
    for (unsigned i = 0; i < Word(acl + 4); ++i) {
        unsigned type = ace[0], mask = Long(ace + 4);
        std::string rights = mask == 0x1F01FF ? "FA" : type == 0x11 && mask == 1 ? "NW" : Hex(mask);
        const char* name = type == 0 ? "A" : type == 1 ? "D" : type == 2 ? "AU" : type == 3 ? "AL"
                         : type == 0x11 ? "ML" : nullptr;
        // Entries of the other kinds carry no SID where these do: only their kind is told.
        text += "(" + (name ? name + (";" + DescribeAceFlags(ace[1]) + ";" + rights + ";;;" + DescribeSid(ace + 8))
                            : Hex(type) + ";" + DescribeAceFlags(ace[1])) + ")";
        ace += Word(ace + 2);
    }
    return text;
}

// Control bits of a descriptor.
const unsigned DaclPresent = 0x4, DaclDefaulted = 0x8, SaclPresent = 0x10,
               DaclAutoInherited = 0x400, SaclAutoInherited = 0x800, DaclProtected = 0x1000,
               SaclProtected = 0x2000, SelfRelative = 0x8000;

// Errors Windows gives for a descriptor it will not take.
const DWORD ErrorUnknownRevision = 1305, ErrorPrivilegeNotHeld = 1314, ErrorInvalidAcl = 1336,
            ErrorInvalidSid = 1337, ErrorInvalidSecurityDescr = 1338, ErrorInvalidLabel = 1344;

const unsigned MandatoryLabelAce = 0x11;

bool ValidSid(const unsigned char* sid)
{
    return sid[0] == 1 && sid[1] <= 15;
}

// An access or label list as Windows checks it before it takes it: revision 2 to 4, a size of
// whole words that holds its header, and as many entries as it counts, each within the list, of
// whole words where it carries a SID, big enough for that SID. Object entries need revision 4
// and compound ones 3; entries of a kind this Windows does not know pass unread. Integrity
// labels are a kind of their own from Vista on.
bool ValidAcl(const unsigned char* acl, bool labelsKnown)
{
    unsigned revision = acl[0], size = Word(acl + 2);
    if (revision < 2 || revision > 4 || size % 2 || size < 8) {
        return false;
    }
    unsigned at = 8;
    for (unsigned i = 0; i < Word(acl + 4); ++i) {
        if (at + 4 >= size) {
            return false;  // the entry's header does not fit (Windows asks for a byte beyond it)
        }
        const unsigned char* ace = acl + at;
        unsigned type = ace[0], aceSize = Word(ace + 2);
        if (aceSize % 2 || at + aceSize > size) {
            return false;
        }
        if (type <= 3 || (labelsKnown && type == MandatoryLabelAce)) {
            // header, mask, then a SID of at least one sub-authority's room
            if (aceSize % 4 || aceSize < 20 || !ValidSid(ace + 8) || aceSize < 8 + 8 + 4u * ace[9]) {
                return false;
            }
        } else if (type == 4 && revision < 3) {
            return false;
        } else if (((type >= 5 && type <= 8) || type == 0xB || type == 0xC || type == 0xF || type == 0x10) &&
                   revision < 4) {
            return false;
        }
        at += aceSize;
    }
    return true;
}

// A descriptor's pieces: owner, group, label list, access list, by where their offset is kept;
// offset 0 where the piece is absent. A list whose present bit is off is absent however its offset
// reads.
unsigned PieceAt(const unsigned char* bytes, int piece)
{
    unsigned control = Word(bytes + 2);
    if ((piece == 12 && !(control & SaclPresent)) || (piece == 16 && !(control & DaclPresent))) {
        return 0;
    }
    return Long(bytes + piece);
}

size_t PieceSize(const unsigned char* bytes, int piece)
{
    unsigned at = PieceAt(bytes, piece);
    return !at ? 0 : piece <= 8 ? 8 + 4 * bytes[at + 1] : Word(bytes + at + 2);
}

// What is wrong with a self-relative descriptor in itself, whatever Windows is given it: 0 when
// nothing. Its pieces lie after its header, each on a 4-byte boundary; the descriptor ends where
// its pieces end, so that a piece that starts beyond the end of the others points at whatever
// follows it in memory, which is no piece (Windows reads it, and finds no SID or list there).
DWORD MalformedDescriptor(const unsigned char* bytes)
{
    if (bytes[0] != 1) {
        return ErrorUnknownRevision;
    }
    if (!(Word(bytes + 2) & SelfRelative)) {
        return ErrorInvalidSecurityDescr;  // an absolute one holds pointers: the program passes none
    }
    int order[4] = {4, 8, 12, 16};
    for (int i = 1; i < 4; ++i) {  // by offset
        for (int j = i; j > 0 && PieceAt(bytes, order[j]) < PieceAt(bytes, order[j - 1]); --j) {
            std::swap(order[j], order[j - 1]);
        }
    }
    size_t end = 20;
    for (int piece : order) {
        unsigned at = PieceAt(bytes, piece);
        if (!at) {
            continue;
        }
        if (at < 20 || at % 4 || at > end) {
            return ErrorInvalidSecurityDescr;
        }
        if (piece <= 8 && !ValidSid(bytes + at)) {
            return ErrorInvalidSid;
        }
        end = std::max(end, at + PieceSize(bytes, piece));
    }
    return 0;
}

}  // namespace

DWORD RefusedDescriptor(const void* descriptor)
{
    const unsigned char* bytes = (const unsigned char*)descriptor;
    if (DWORD error = MalformedDescriptor(bytes)) {
        return error;
    }
    bool labels = world.security == sim::SecurityWithLabels;
    const unsigned char* sacl = PieceAt(bytes, 12) ? bytes + PieceAt(bytes, 12) : nullptr;
    const unsigned char* dacl = PieceAt(bytes, 16) ? bytes + PieceAt(bytes, 16) : nullptr;
    if ((sacl && !ValidAcl(sacl, labels)) || (dacl && !ValidAcl(dacl, labels))) {
        return ErrorInvalidAcl;
    }
    // A label belongs in the label list only.
    if (labels && dacl) {
        const unsigned char* ace = dacl + 8;
        for (unsigned i = 0; i < Word(dacl + 4); ++i, ace += Word(ace + 2)) {
            if (ace[0] == MandatoryLabelAce) {
                return ErrorInvalidAcl;
            }
        }
    }
    if (!(Word(bytes + 2) & SaclPresent)) {
        return 0;
    }
    // Before Vista any label list is an audit list, which takes a privilege the run does not
    // hold; from Vista on a list of labels only does not, but any other entry there does. A
    // label names an integrity level (S-1-16-level), no higher than the run's own: high where it
    // is elevated, medium else.
    if (!labels) {
        return ErrorPrivilegeNotHeld;
    }
    const unsigned char* ace = sacl ? sacl + 8 : nullptr;
    for (unsigned i = 0; sacl && i < Word(sacl + 4); ++i, ace += Word(ace + 2)) {
        if (ace[0] != MandatoryLabelAce) {
            return ErrorPrivilegeNotHeld;
        }
        if (ace[9] != 1 || Authority(ace + 8) != 16) {
            return ErrorInvalidLabel;
        }
        if (Long(ace + 16) > (world.elevated ? 0x3000u : 0x2000u)) {
            return ErrorInvalidLabel;
        }
    }
    return 0;
}

namespace {

// Whether an access list entry lets the user's own unelevated programs write: any right that
// adds, changes or deletes, given to a group such a program runs in.
bool GivesUserWrite(const std::string& ace)
{
    if (ace.compare(0, 3, "(A;") != 0) {
        return false;  // only an entry that allows gives anything
    }
    size_t rightsAt = ace.find(';', ace.find(';') + 1) + 1;
    std::string rights = ace.substr(rightsAt, ace.find(';', rightsAt) - rightsAt);
    std::string sid = ace.substr(ace.rfind(';') + 1);
    bool users = sid == "AU" || sid == "WD" || sid == "BU" || sid == "IU" || sid.compare(0, 7, "S-1-5-2") == 0;
    unsigned mask = rights == "FA" ? 0x1F01FF : (unsigned)std::stoul(rights, nullptr, 16);
    const unsigned writes = 0x2 | 0x4 | 0x10 | 0x40 | 0x100 | 0x10000 | 0x40000 | 0x80000 | 0x40000000;
    return users && (mask & writes);
}

}  // namespace

bool LetsUserWrite(const std::string& named)
{
    // The owner goes first where one is named; what the owner may do is the list's to say.
    std::string security = named.compare(0, 2, "O:") == 0 && named.find("D:") != std::string::npos
                               ? named.substr(named.find("D:"))
                               : named;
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


// The security a folder takes from a descriptor Windows took, in SDDL: its owner and group
// where it names them, its access list unless it says the list is a default (a folder above
// passes its inheritable entries on in place of a default), its label list; each with the
// control bits the folder keeps (protected, inherited automatically). A list that is present
// without entries' room (offset 0) is a null list: no access control at all.
std::string DescribeDescriptor(const void* descriptor)
{
    if (!descriptor) {
        return "";
    }
    const unsigned char* bytes = (const unsigned char*)descriptor;
    unsigned control = Word(bytes + 2);
    if (MalformedDescriptor(bytes) || (PieceAt(bytes, 12) && !ValidAcl(bytes + PieceAt(bytes, 12), true)) ||
        (PieceAt(bytes, 16) && !ValidAcl(bytes + PieceAt(bytes, 16), true))) {
        return "invalid";
    }
    auto list = [&](int piece, unsigned protectedBit, unsigned autoInheritedBit) {
        std::string text = std::string(control & protectedBit ? "P" : "") + (control & autoInheritedBit ? "AI" : "");
        return text + (Long(bytes + piece) ? DescribeAcl(bytes + Long(bytes + piece)) : "NO_ACCESS_CONTROL");
    };
    std::string text;
    if (Long(bytes + 4)) {
        text += "O:" + DescribeSid(bytes + Long(bytes + 4));
    }
    if (Long(bytes + 8)) {
        text += "G:" + DescribeSid(bytes + Long(bytes + 8));
    }
    if ((control & DaclPresent) && !(control & DaclDefaulted)) {
        text += "D:" + list(16, DaclProtected, DaclAutoInherited);
    }
    if (control & SaclPresent) {
        text += "S:" + list(12, SaclProtected, SaclAutoInherited);
    }
    return text;
}

size_t DescriptorSize(const void* descriptor)
{
    const unsigned char* bytes = (const unsigned char*)descriptor;
    size_t end = 20;
    for (int piece = 4; piece <= 16; piece += 4) {
        end = std::max(end, PieceAt(bytes, piece) + PieceSize(bytes, piece));
    }
    return end;
}

namespace {

uint32_t NextRandom(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state ^ state >> 15;
}

}  // namespace

// The security of an item through a handle opened with READ_CONTROL: its owner, access list and
// integrity label, each where asked (OWNER_, DACL_, LABEL_SECURITY_INFORMATION). An item made
// with a descriptor has the owner, list and label it named; else the owner is who made it (the
// administrator's group where the program ran elevated, the user's account else) and the list
// the one inherited from where it was made, with one entry, and no label.
BOOL WINAPI SimGetKernelObjectSecurity(HANDLE object, DWORD parts, void* descriptor, DWORD size, DWORD* needed)
{
    LOG_CALL("GetKernelObjectSecurity", Handle(object), Num(parts), Ptr(descriptor), Num(size), Ptr(needed));
    auto open = world.fileHandles.find((uintptr_t)object);
    Entry* entry = open == world.fileHandles.end() ? nullptr : FindEntry(open->second.path);
    if (!entry || !needed) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    const DWORD labelPart = 0x10, ownerPart = 0x1;
    if (!(open->second.access & READ_CONTROL) ||
        (parts & ~(DWORD)(DACL_SECURITY_INFORMATION | labelPart | ownerPart)) || !parts) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    if (!entry->securityAsRead.empty()) {
        *needed = (DWORD)entry->securityAsRead.size();
        if (*needed > size || !descriptor) {
            return Fail(ErrorInsufficientBuffer);
        }
        std::string whole = entry->securityAsRead + entry->securityLeftAfter;
        std::memcpy(descriptor, whole.data(), std::min<size_t>(whole.size(), size));
        return TRUE;
    }
    // An inherited list: the user's full control, passed on from the folder above.
    static const unsigned char inherited[] = {2, 0, 28, 0, 1, 0, 0, 0, 0, 0x13, 20, 0, 0xFF, 0x01, 0x1F, 0,
                                              1, 1, 0, 0, 0, 0, 0, 5, 11, 0, 0, 0};
    std::string list, label, owner;
    unsigned control = 0x8000;  // self-relative
    const unsigned char* own = (const unsigned char*)entry->descriptor.data();
    if (parts & DACL_SECURITY_INFORMATION) {
        list.assign((const char*)inherited, sizeof inherited);
        control |= 0x404;  // list present, inherited automatically
        if (!entry->descriptor.empty() && (Word(own + 2) & (DaclPresent | DaclDefaulted)) == DaclPresent &&
            Long(own + 16)) {
            list.assign((const char*)own + Long(own + 16), Word(own + Long(own + 16) + 2));
            control = 0x8004 | (Word(own + 2) & (DaclProtected | DaclAutoInherited));
        }
    }
    if (!entry->descriptor.empty() && (parts & labelPart) && (Word(own + 2) & 0x10) && Long(own + 12)) {
        label.assign((const char*)own + Long(own + 12), Word(own + Long(own + 12) + 2));
        control |= 0x10;
    }
    if (parts & ownerPart) {
        if (!entry->descriptor.empty() && Long(own + 4)) {
            owner.assign((const char*)own + Long(own + 4), 8 + 4 * own[Long(own + 4) + 1]);
        } else if (world.elevated && !entry->usersOwn) {
            owner.assign((const char*)AdministratorsSid, sizeof AdministratorsSid);
        } else {
            owner.assign((const char*)UserAccountSid, sizeof UserAccountSid);
        }
    }
    unsigned char header[20] = {1, 0, (unsigned char)control, (unsigned char)(control >> 8)};
    header[4] = owner.empty() ? 0 : 20;
    header[12] = label.empty() ? 0 : (unsigned char)(20 + owner.size());
    header[16] = list.empty() ? 0 : (unsigned char)(20 + owner.size() + label.size());
    std::string whole = std::string((const char*)header, sizeof header) + owner + label + list;
    *needed = (DWORD)whole.size();
    if (FailsThisCall("GetKernelObjectSecurity large")) {
        *needed = 0x10000;  // a list of many entries
    }
    if (*needed > size || !descriptor) {
        return Fail(ErrorInsufficientBuffer);
    }
    std::memcpy(descriptor, whole.data(), whole.size());
    return FailsThisCall("GetKernelObjectSecurity") ? Fail(ERROR_ACCESS_DENIED) : TRUE;
}

BOOLEAN WINAPI SimSystemFunction036(void* buffer, ULONG size)
{
    LOG_CALL("SystemFunction036", Ptr(buffer), Num(size));
    if (!buffer || FailsThisCall("SystemFunction036")) {
        return 0;
    }
    for (ULONG i = 0; i < size; i += 4) {
        uint32_t number = NextRandom(world.randomState);
        std::memcpy((char*)buffer + i, &number, std::min<ULONG>(4, size - i));
    }
    return 1;
}

BOOL WINAPI SimCheckTokenMembership(HANDLE token, void* sid, BOOL* isMember)
{
    LOG_CALL("CheckTokenMembership", Handle(token), Bytes(sid, 16), Ptr(isMember));
    if (!isMember || !sid || FailsThisCall("CheckTokenMembership")) {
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

namespace {

std::vector<uint32_t> RandomNumbersFrom(uint32_t state, int count)
{
    std::vector<uint32_t> numbers;
    for (int i = 0; i < count; ++i) {
        numbers.push_back(NextRandom(state));
    }
    return numbers;
}

}  // namespace

std::vector<uint32_t> UpcomingRandomNumbers(int count)
{
    return RandomNumbersFrom(world.randomState, count);
}

std::vector<uint32_t> FirstRandomNumbers(int count)
{
    return RandomNumbersFrom(FirstRandomState, count);
}

void SetSecurityAsRead(const std::string& path, const std::string& descriptor, const std::string& leftAfter)
{
    Entry* entry = FindEntry(ResolveShortNames(NormalPath(path)));
    entry->securityAsRead = descriptor;
    entry->securityLeftAfter = leftAfter;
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
