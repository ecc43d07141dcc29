// The descriptor an item keeps, as Windows builds it from the one a program gives when it
// creates the item: the owner the program named where its token lets it name that one, else the
// token's own; the access list given, its generic rights mapped to a file's own, and, where the
// list is not protected, the entries the folder above passes on merged after it (marked
// inherited); the label list as given; every piece laid out anew, so that offsets and sizes are
// Windows' own and not the program's.
#include "sim/world.h"

#include <cstring>

namespace sim::detail {

namespace {

const unsigned char SystemSid[12] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
const unsigned char UsersSid[16] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x21, 2, 0, 0};
const unsigned char CreatorOwnerSid[12] = {1, 1, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0};

// Entry flags.
const unsigned ObjectInherit = 0x1, ContainerInherit = 0x2, NoPropagate = 0x4, InheritOnly = 0x8,
               Inherited = 0x10;
const DWORD ErrorInvalidOwner = 1307;

unsigned Word(const unsigned char* bytes)
{
    return bytes[0] | bytes[1] << 8;
}

unsigned Long(const unsigned char* bytes)
{
    return Word(bytes) | Word(bytes + 2) << 16;
}

std::string SidBytes(const unsigned char* sid)
{
    return std::string((const char*)sid, 8 + 4 * sid[1]);
}

// A file's and a folder's own rights for the generic ones.
unsigned MapGenericRights(unsigned mask)
{
    const unsigned genericRead = 0x80000000, genericWrite = 0x40000000, genericExecute = 0x20000000,
                   genericAll = 0x10000000;
    unsigned mapped = mask & ~(genericRead | genericWrite | genericExecute | genericAll);
    mapped |= mask & genericRead ? 0x120089 : 0;
    mapped |= mask & genericWrite ? 0x120116 : 0;
    mapped |= mask & genericExecute ? 0x1200A0 : 0;
    mapped |= mask & genericAll ? 0x1F01FF : 0;
    return mapped;
}

void AppendEntry(std::string& entries, unsigned type, unsigned flags, unsigned mask, const std::string& sid)
{
    unsigned size = (unsigned)(8 + sid.size());
    unsigned char header[8] = {(unsigned char)type, (unsigned char)flags, (unsigned char)size, (unsigned char)(size >> 8),
                               (unsigned char)mask, (unsigned char)(mask >> 8), (unsigned char)(mask >> 16),
                               (unsigned char)(mask >> 24)};
    entries += std::string((const char*)header, sizeof header) + sid;
}

std::string MakeList(const std::string& entries, unsigned count)
{
    unsigned size = (unsigned)(8 + entries.size());
    unsigned char header[8] = {2, 0, (unsigned char)size, (unsigned char)(size >> 8), (unsigned char)count,
                               (unsigned char)(count >> 8), 0, 0};
    return std::string((const char*)header, sizeof header) + entries;
}

// The entries the folder above passes on to a folder made in it: its own descriptor's where the
// program made it with one; the system's Temp's as Windows sets it (the creator's full control
// of what it makes, SYSTEM's and Administrators', and Users' right to add files and folders to
// it, passed to folders); elsewhere a user's folder's (the user, SYSTEM and Administrators).
std::string ParentEntries(const std::string& parentNormal, unsigned& count)
{
    std::string entries;
    count = 0;
    Entry* parent = FindEntry(parentNormal);
    if (parent && !parent->descriptor.empty()) {
        const unsigned char* bytes = (const unsigned char*)parent->descriptor.data();
        if ((Word(bytes + 2) & 0x4) && Long(bytes + 16)) {
            const unsigned char* list = bytes + Long(bytes + 16);
            entries.assign((const char*)list + 8, Word(list + 2) - 8);
            count = Word(list + 4);
        }
        return entries;
    }
    const unsigned both = ObjectInherit | ContainerInherit;
    if (parentNormal == sim::NormalPath(SystemTempFolder)) {
        AppendEntry(entries, 0, both | InheritOnly, 0x10000000, SidBytes(CreatorOwnerSid));
        AppendEntry(entries, 0, both, 0x1F01FF, SidBytes(SystemSid));
        AppendEntry(entries, 0, both, 0x1F01FF, SidBytes(AdministratorsSid));
        AppendEntry(entries, 0, ContainerInherit, 0x100026, SidBytes(UsersSid));
        count = 4;
        return entries;
    }
    AppendEntry(entries, 0, both, 0x1F01FF, SidBytes(SystemSid));
    AppendEntry(entries, 0, both, 0x1F01FF, SidBytes(AdministratorsSid));
    AppendEntry(entries, 0, both, 0x1F01FF, std::string((const char*)UserAccountSid, sizeof UserAccountSid));
    count = 3;
    return entries;
}

// What a folder inherits of the entries its parent passes on: those for folders as its own,
// those only for files as passed on (inherit-only), the creator's turned into the owner's.
void InheritEntries(const std::string& parentEntries, unsigned parentCount, const std::string& owner,
                    std::string& entries, unsigned& count)
{
    const unsigned char* ace = (const unsigned char*)parentEntries.data();
    for (unsigned i = 0; i < parentCount; ++i, ace += Word(ace + 2)) {
        unsigned flags = ace[1], size = Word(ace + 2);
        if (!(flags & (ObjectInherit | ContainerInherit)) || ace[0] > 1) {
            continue;
        }
        std::string sid((const char*)ace + 8, size - 8);
        if (flags & ContainerInherit) {
            bool creator = sid == SidBytes(CreatorOwnerSid);
            unsigned own = flags & NoPropagate ? 0 : flags & (ObjectInherit | ContainerInherit);
            AppendEntry(entries, ace[0], Inherited, MapGenericRights(Long(ace + 4)), creator ? owner : sid);
            ++count;
            if (own && (creator || (Long(ace + 4) & 0xF0000000))) {
                AppendEntry(entries, ace[0], own | InheritOnly | Inherited, Long(ace + 4), sid);
                ++count;
            } else if (own) {
                // One entry serves both: the folder's own and the one it passes on.
                entries[entries.size() - sid.size() - 7] = (char)(own | Inherited);
            }
        } else if (!(flags & NoPropagate)) {
            AppendEntry(entries, ace[0], ObjectInherit | InheritOnly | Inherited, Long(ace + 4), sid);
            ++count;
        }
    }
}

}  // namespace

const unsigned char AdministratorsSid[16] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};
const unsigned char UserAccountSid[28] = {1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 1, 0, 0, 0,
                                          2, 0, 0, 0, 3, 0, 0, 0, 0xE9, 3, 0, 0};

std::string BuildItemDescriptor(const void* given, const std::string& parentNormal, DWORD& error)
{
    const unsigned char* bytes = (const unsigned char*)given;
    unsigned control = Word(bytes + 2);
    error = 0;
    std::string tokenOwner = world.elevated ? SidBytes(AdministratorsSid)
                                            : std::string((const char*)UserAccountSid, sizeof UserAccountSid);
    std::string owner = tokenOwner;
    if (Long(bytes + 4)) {
        owner = SidBytes(bytes + Long(bytes + 4));
        // A token may name as owner its user, or a group it holds as one it may own with.
        if (owner != tokenOwner && owner != std::string((const char*)UserAccountSid, sizeof UserAccountSid)) {
            error = ErrorInvalidOwner;
            return "";
        }
    }
    std::string entries;
    unsigned count = 0;
    bool present = (control & 0x4) && !(control & 0x8);
    bool nullList = present && !Long(bytes + 16);
    if (present && !nullList) {
        const unsigned char* list = bytes + Long(bytes + 16);
        const unsigned char* ace = list + 8;
        for (unsigned i = 0; i < Word(list + 4); ++i, ace += Word(ace + 2)) {
            std::string sid((const char*)ace + 8, Word(ace + 2) - 8);
            bool mapped = ace[0] <= 1 && !(ace[1] & InheritOnly);
            AppendEntry(entries, ace[0], ace[1], mapped ? MapGenericRights(Long(ace + 4)) : Long(ace + 4), sid);
            ++count;
        }
    }
    bool protectedList = control & 0x1000;
    if (!nullList && !protectedList) {
        unsigned parentCount;
        std::string parentEntries = ParentEntries(parentNormal, parentCount);
        InheritEntries(parentEntries, parentCount, owner, entries, count);
    }
    std::string label;
    if ((control & 0x10) && Long(bytes + 12)) {
        const unsigned char* list = bytes + Long(bytes + 12);
        label.assign((const char*)list, Word(list + 2));
    }
    std::string list = nullList ? "" : MakeList(entries, count);
    unsigned built = 0x8000 | 0x4 | (protectedList ? 0x1000 : 0x400) | (label.empty() ? 0 : 0x10);
    unsigned labelAt = label.empty() ? 0 : 20;
    unsigned listAt = nullList ? 0 : 20 + (unsigned)label.size();
    unsigned ownerAt = 20 + (unsigned)(label.size() + list.size());
    unsigned char header[20] = {1, 0, (unsigned char)built, (unsigned char)(built >> 8)};
    for (int i = 0; i < 4; ++i) {
        header[4 + i] = (unsigned char)(ownerAt >> (8 * i));
        header[12 + i] = (unsigned char)(labelAt >> (8 * i));
        header[16 + i] = (unsigned char)(listAt >> (8 * i));
    }
    return std::string((const char*)header, sizeof header) + label + list + owner;
}

}  // namespace sim::detail
