// What a folder's security is where the first run makes it, and what it must mean where either
// run reads it back.
#include "platform/folder_security.h"

// The folder's security where the run holds an administrator's rights, as Windows reads it (a
// self-relative security descriptor): owned by Administrators, its own list, not inherited from
// the folder above, that gives SYSTEM and Administrators full control of the folder and of
// everything made in it, and nobody else anything; and a high integrity label that keeps lower
// processes from writing to it even where they would be allowed to. The owner is named, not
// left to the token: a policy may make an administrator's own account the owner of what it
// creates.
const BYTE AdministratorsOnlyDescriptor[] = {
    1, 0, 0x14, 0x90,  // revision; control: self-relative, protected list, list and label present
    20, 0, 0, 0, 0, 0, 0, 0, 36, 0, 0, 0, 64, 0, 0, 0,  // owner, group, label list, access list
    1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0,  // owner: Administrators (S-1-5-32-544)
    // Label list: one mandatory label, high (S-1-16-12288), no write up, inherited by files and folders.
    2, 0, 28, 0, 1, 0, 0, 0,
    0x11, 3, 20, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 16, 0x00, 0x30, 0, 0,
    // Access list: two entries, each inherited by files and folders.
    2, 0, 52, 0, 2, 0, 0, 0,
    0, 3, 20, 0, 0xFF, 0x01, 0x1F, 0, 1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0,  // SYSTEM (S-1-5-18): all
    0, 3, 24, 0, 0xFF, 0x01, 0x1F, 0, 1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0,  // Administrators: all
};
// The two SIDs, where the descriptor holds them.
const BYTE* const AdministratorsGroup = AdministratorsOnlyDescriptor + 20;
const BYTE* const SystemAccount = AdministratorsOnlyDescriptor + 80;

// Rights that write, delete, or change the permissions or the owner, on a folder or a file, as
// an access list grants them, generic rights among them.
const DWORD WritingRights = 0x2 | 0x4 | 0x10 | 0x40 | 0x100 | DELETE | 0x40000 | 0x80000 | 0x1000000 | 0x2000000 |
                            0x10000000 | 0x40000000;
const BYTE AccessAllowedEntry = 0;
const BYTE AccessDeniedEntry = 1;
const BYTE MandatoryLabelEntry = 0x11;
const BYTE InheritOnlyEntry = 0x8;
const WORD SelfRelativeControl = 0x8000;
const WORD AccessListPresent = 0x4;
const WORD LabelListPresent = 0x10;
const DWORD HighIntegrity = 0x3000;
const DWORD NoWriteUp = 0x1;

// Numbers as a descriptor stores them, read a byte at a time: its parts lie wherever its
// offsets say.
static DWORD ReadWord(const BYTE* bytes)
{
    return bytes[0] | bytes[1] << 8;
}

static DWORD ReadLong(const BYTE* bytes)
{
    return ReadWord(bytes) | ReadWord(bytes + 2) << 16;
}

// 1 when length bytes from offset at lie within size bytes; measured without a sum that could
// wrap past 4 GB, whatever offset a descriptor names.
static int FitsWithin(DWORD at, DWORD length, DWORD size)
{
    return at <= size && length <= size - at;
}

// The length of the SID at offset at of a piece size bytes long: 0 where it does not fit.
static DWORD MeasureSid(const BYTE* piece, DWORD size, DWORD at)
{
    if (!FitsWithin(at, 8, size) || piece[at] != 1) {
        return 0;
    }
    DWORD length = 8 + 4 * (DWORD)piece[at + 1];
    return FitsWithin(at, length, size) ? length : 0;
}

static int IsSid(const BYTE* sid, DWORD length, const BYTE* known)
{
    if (length != 8 + 4 * (DWORD)known[1]) {
        return 0;
    }
    for (DWORD i = 0; i < length; ++i) {
        if (sid[i] != known[i]) {
            return 0;
        }
    }
    return 1;
}

static int IsAdministratorsOrSystem(const BYTE* sid, DWORD length)
{
    return IsSid(sid, length, AdministratorsGroup) || IsSid(sid, length, SystemAccount);
}

// The list that the descriptor's offset at field names (12 the label list's, 16 the access
// list's), where its present bit is set and the whole list lies within the size read; else 0,
// a missing list and a null one (no access control at all) among them.
static const BYTE* FindList(const BYTE* descriptor, DWORD size, int field, WORD presentBit)
{
    DWORD at = ReadLong(descriptor + field);
    if (!(ReadWord(descriptor + 2) & presentBit) || at < 20 || !FitsWithin(at, 8, size)) {
        return 0;
    }
    DWORD listSize = ReadWord(descriptor + at + 2);
    return listSize >= 8 && FitsWithin(at, listSize, size) ? descriptor + at : 0;
}

// The list's entry at offset at, where its header and SID lie within the list: its size, else 0.
static DWORD MeasureEntry(const BYTE* list, DWORD at)
{
    DWORD listSize = ReadWord(list + 2);
    if (!FitsWithin(at, 8, listSize)) {
        return 0;
    }
    DWORD size = ReadWord(list + at + 2);
    return FitsWithin(at, size, listSize) && MeasureSid(list + at, size, 8) ? size : 0;
}

// 1 when only SYSTEM and Administrators hold any right that writes, deletes, or changes the
// permissions or the owner, on the folder or on what is made in it: every entry that allows
// such a right names one of the two, and every entry is one that allows or denies. An entry of
// any other kind, or one that does not fit, refuses.
static int LetsOnlyAdministratorsWrite(const BYTE* list)
{
    DWORD at = 8;
    for (DWORD i = 0; i < ReadWord(list + 4); ++i) {
        DWORD size = MeasureEntry(list, at);
        const BYTE* entry = list + at;
        if (!size || (entry[0] != AccessAllowedEntry && entry[0] != AccessDeniedEntry) ||
            (entry[0] == AccessAllowedEntry && (ReadLong(entry + 4) & WritingRights) &&
             !IsAdministratorsOrSystem(entry + 8, MeasureSid(entry, size, 8)))) {
            return 0;
        }
        at += size;
    }
    return 1;
}

// 1 when the folder's own label, the label list's first label that is not only passed on to
// what is made in it (inherit-only), is high or above, with no write up.
static int CarriesHighLabel(const BYTE* list)
{
    DWORD at = 8;
    for (DWORD i = 0; i < ReadWord(list + 4); ++i) {
        DWORD size = MeasureEntry(list, at);
        const BYTE* entry = list + at;
        if (!size) {
            return 0;
        }
        if (entry[0] == MandatoryLabelEntry && !(entry[1] & InheritOnlyEntry)) {
            const BYTE* sid = entry + 8;
            return size >= 20 && sid[1] == 1 && ReadLong(sid + 2) == 0 && sid[6] == 0 && sid[7] == 16 &&
                   ReadLong(sid + 8) >= HighIntegrity && (ReadLong(entry + 4) & NoWriteUp);
        }
        at += size;
    }
    return 0;
}

int MeansAdministratorsOnly(const BYTE* descriptor, DWORD size)
{
    if (size < 20) {
        return 0;
    }
    const BYTE* accessList = FindList(descriptor, size, 16, AccessListPresent);
    const BYTE* labelList = FindList(descriptor, size, 12, LabelListPresent);
    DWORD ownerAt = ReadLong(descriptor + 4);
    DWORD ownerLength = ownerAt >= 20 ? MeasureSid(descriptor, size, ownerAt) : 0;
    return (ReadWord(descriptor + 2) & SelfRelativeControl) && ownerLength &&
           IsAdministratorsOrSystem(descriptor + ownerAt, ownerLength) && accessList &&
           LetsOnlyAdministratorsWrite(accessList) && labelList && CarriesHighLabel(labelList);
}

