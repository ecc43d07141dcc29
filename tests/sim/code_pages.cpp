// Code pages: text held as UTF-8, seen through ANSI (1252-like, or with double-byte letters as in
// 932), OEM (437-like) and UTF-16.
#include "sim/code_pages.h"

#include <cstring>

#include "sim/world.h"

namespace sim {

namespace {

struct Letter {
    char32_t unicode;
    unsigned char ansi;  // 0: not in the ANSI code page
    unsigned char oem;   // 0: not in the OEM code page
    char bestFit;        // what a code page without the letter gives instead
};

const Letter Letters[] = {
    {U'\u00E9', 0xE9, 0x82, 'e'}, {U'\u00F6', 0xF6, 0x94, 'o'}, {U'\u00EF', 0xEF, 0x8B, 'i'},
    {U'\u00FC', 0xFC, 0x81, 'u'}, {U'\u00C9', 0xC9, 0x90, 'E'}, {U'\u00E8', 0xE8, 0x8A, 'e'},
    {U'\u0160', 0x8A, 0, 'S'},    {U'\u00D8', 0xD8, 0, 'O'},    {U'\u00F0', 0xF0, 0, 'd'},
    {U'\u03B1', 0, 0xE0, 'a'},    {U'\u0141', 0, 0, 'L'},       {U'\u0142', 0, 0, 'l'},
    {U'\u0105', 0, 0, 'a'},
    // Windows' best fit gives the fullwidth letters their ASCII ones: the reverse solidus a
    // backslash, which a name of a file may hold and a path may not.
    {U'\uFF3C', 0, 0, '\\'},
};

// Bytes of a code page that no letter above claims stand for private-use characters of their
// own, one range per code page, so that they too come back as they went in.
const char32_t AnsiPrivateBase = 0xF700;
const char32_t OemPrivateBase = 0xF600;

const Letter* FindLetter(char32_t unicode)
{
    for (const Letter& letter : Letters) {
        if (letter.unicode == unicode) {
            return &letter;
        }
    }
    return nullptr;
}

char32_t FromCodePage(unsigned char byte, bool oem)
{
    if (byte < 0x80) {
        return byte;
    }
    for (const Letter& letter : Letters) {
        if ((oem ? letter.oem : letter.ansi) == byte) {
            return letter.unicode;
        }
    }
    return (oem ? OemPrivateBase : AnsiPrivateBase) + byte;
}

char ToCodePage(char32_t unicode, bool oem)
{
    if (unicode < 0x80) {
        return (char)unicode;
    }
    char32_t base = oem ? OemPrivateBase : AnsiPrivateBase;
    if (unicode >= base + 0x80 && unicode <= base + 0xFF) {
        return (char)(unicode - base);
    }
    const Letter* letter = FindLetter(unicode);
    if (!letter) {
        return '?';
    }
    unsigned char byte = oem ? letter->oem : letter->ansi;
    return byte ? (char)byte : letter->bestFit;
}

// Letters that a double-byte ANSI code page (modelled on 932) writes as a lead and a trail byte:
// a path of them takes twice as many ANSI bytes as wide characters. The OEM code page of such a
// Windows is the same one, so they pass to OEM unchanged. A trail byte may be 0x5C, the byte of
// "\": only a reader that steps by letters tells the two apart.
struct DoubleByteLetter {
    char32_t unicode;
    unsigned char lead;
    unsigned char trail;
};

const DoubleByteLetter DoubleByteLetters[] = {
    {U'\u3042', 0x82, 0xA0}, {U'\u3044', 0x82, 0xA2}, {U'\u3046', 0x82, 0xA4},
    {U'\u3048', 0x82, 0xA6}, {U'\u304A', 0x82, 0xA8}, {U'\u30BD', 0x83, 0x5C},
    {U'\u8868', 0x95, 0x5C}, {U'\u80FD', 0x94, 0x5C},
    // スタートアップ and プログラム, the Startup and Programs folders of a Japanese Windows
    {U'\u30B9', 0x83, 0x58}, {U'\u30BF', 0x83, 0x5E}, {U'\u30FC', 0x81, 0x5B},
    {U'\u30C8', 0x83, 0x67}, {U'\u30A2', 0x83, 0x41}, {U'\u30C3', 0x83, 0x62},
    {U'\u30D7', 0x83, 0x76}, {U'\u30ED', 0x83, 0x8D}, {U'\u30B0', 0x83, 0x4F},
    {U'\u30E9', 0x83, 0x89}, {U'\u30E0', 0x83, 0x80},
};

// Any other lead byte and the byte after it are one letter too; each pair stands for a
// character of its own in a range that no letter above takes, so that it comes back intact.
const char32_t PairBase = 0x8A00;

// 932's lead bytes: 0x81 to 0x9F and 0xE0 to 0xFC.
int LeadIndex(unsigned char byte)
{
    return byte >= 0x81 && byte <= 0x9F ? byte - 0x81 : byte >= 0xE0 && byte <= 0xFC ? byte - 0xE0 + 31 : -1;
}

// The double-byte letter that starts at bytes[at], or 0 (always 0 unless the ANSI code page is
// double-byte). A lead byte before the end or a terminator is a letter of its own.
char32_t DecodeDoubleByte(const std::string& bytes, size_t at)
{
    if (!detail::world.doubleByteAnsi || LeadIndex((unsigned char)bytes[at]) < 0 ||
        at + 1 >= bytes.size() || bytes[at + 1] == 0) {
        return 0;
    }
    unsigned char lead = (unsigned char)bytes[at];
    unsigned char trail = (unsigned char)bytes[at + 1];
    for (const DoubleByteLetter& letter : DoubleByteLetters) {
        if (lead == letter.lead && trail == letter.trail) {
            return letter.unicode;
        }
    }
    return PairBase + (char32_t)(LeadIndex(lead) << 8 | trail);
}

// Appends the ANSI bytes of a letter: two for a double-byte letter where the code page has them.
// A double-byte code page has no single-byte letter at a lead byte.
void AppendAnsi(std::string& out, char32_t unicode)
{
    if (detail::world.doubleByteAnsi) {
        for (const DoubleByteLetter& letter : DoubleByteLetters) {
            if (letter.unicode == unicode) {
                out += {(char)letter.lead, (char)letter.trail};
                return;
            }
        }
        if (unicode >= PairBase && unicode < PairBase + (60 << 8)) {
            int index = (int)(unicode - PairBase) >> 8;
            out += (char)(index < 31 ? 0x81 + index : 0xE0 + index - 31);
            out += (char)((unicode - PairBase) & 0xFF);
            return;
        }
    }
    char byte = ToCodePage(unicode, false);
    if (detail::world.doubleByteAnsi && LeadIndex((unsigned char)byte) >= 0) {
        const Letter* letter = FindLetter(unicode);
        byte = letter ? letter->bestFit : '?';
    }
    out += byte;
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += (char)c;
    } else if (c < 0x800) {
        out += (char)(0xC0 | (c >> 6));
        out += (char)(0x80 | (c & 0x3F));
    } else {
        out += (char)(0xE0 | (c >> 12));
        out += (char)(0x80 | ((c >> 6) & 0x3F));
        out += (char)(0x80 | (c & 0x3F));
    }
}

// Decodes one UTF-8 letter of two or three bytes at text[at]; 0 when none starts there.
size_t DecodeUtf8(const std::string& text, size_t at, char32_t& c)
{
    unsigned char first = (unsigned char)text[at];
    size_t length = (first & 0xE0) == 0xC0 ? 2 : (first & 0xF0) == 0xE0 ? 3 : 0;
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    c = first & (length == 2 ? 0x1F : 0x0F);
    for (size_t i = 1; i < length; ++i) {
        unsigned char next = (unsigned char)text[at + i];
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (next & 0x3F);
    }
    bool shortest = length == 2 ? c >= 0x80 : c >= 0x800;
    bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    return shortest && !surrogate ? length : 0;
}

// Calls visit with each letter of a text as tests write it (see TextFromTest).
template <typename Visit>
void ForEachLetter(const std::string& text, Visit visit)
{
    for (size_t at = 0; at < text.size();) {
        char32_t c = (unsigned char)text[at];
        size_t used = c < 0x80 ? 1 : DecodeUtf8(text, at, c);
        if (used == 0) {
            c = DecodeDoubleByte(text, at);
            used = c ? 2 : 1;
            c = c ? c : FromCodePage((unsigned char)text[at], false);
        }
        visit(c);
        at += used;
    }
}

// A double-byte Windows reads ANSI and OEM texts in one code page: nothing changes.
std::string ConvertBytes(const std::string& bytes, bool fromOem)
{
    if (detail::world.doubleByteAnsi) {
        return bytes;
    }
    std::string out;
    for (size_t at = 0; at < bytes.size(); ++at) {
        out += ToCodePage(FromCodePage((unsigned char)bytes[at], fromOem), !fromOem);
    }
    return out;
}

}  // namespace

bool IsPlainAscii(const std::string& text)
{
    for (char c : text) {
        if ((unsigned char)c >= 0x80) {
            return false;
        }
    }
    return true;
}

std::string TextFromAnsi(const std::string& ansi)
{
    if (IsPlainAscii(ansi)) {
        return ansi;
    }
    std::string out;
    for (size_t at = 0; at < ansi.size(); ++at) {
        char32_t letter = DecodeDoubleByte(ansi, at);
        AppendUtf8(out, letter ? letter : FromCodePage((unsigned char)ansi[at], false));
        at += letter ? 1 : 0;
    }
    return out;
}

std::string TextToAnsi(const std::string& text)
{
    if (IsPlainAscii(text)) {
        return text;
    }
    std::string out;
    out.reserve(text.size());
    ForEachLetter(text, [&](char32_t c) { AppendAnsi(out, c); });
    return out;
}

std::u16string TextToWide(const std::string& text)
{
    if (IsPlainAscii(text)) {
        return std::u16string(text.begin(), text.end());
    }
    std::u16string out;
    out.reserve(text.size());
    ForEachLetter(text, [&](char32_t c) { out += (char16_t)c; });
    return out;
}

std::string TextFromWide(const std::u16string& wide)
{
    std::string out;
    for (char16_t c : wide) {
        AppendUtf8(out, c);
    }
    return out;
}

std::string AnsiToOem(const std::string& ansi)
{
    return ConvertBytes(ansi, false);
}

std::string OemToAnsi(const std::string& oem)
{
    return ConvertBytes(oem, true);
}

bool DecodesAsPair(const std::string& bytes)
{
    return DecodeDoubleByte(bytes, 0) != 0;
}

void SetDoubleByteAnsi(bool on)
{
    detail::world.doubleByteAnsi = on;
}

std::string TextFromTest(const std::string& text)
{
    if (IsPlainAscii(text)) {
        return text;
    }
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    ForEachLetter(text, [&](char32_t c) { AppendUtf8(out, c); });
    return out;
}

}  // namespace sim

// ---------------------------------------------------------------- the conversion functions

using namespace sim::detail;

// Only whole, terminated texts (length -1) are converted, as the program passes them.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR text,
                        int textSize, LPCSTR defaultChar, BOOL* usedDefaultChar)
{
    LOG_CALL("WideCharToMultiByte", Num(codePage), Num(flags), WideText(wide), Num(wideLength), Ptr(text),
                Num(textSize), Ptr(defaultChar), Ptr(usedDefaultChar));
    // Flags that these functions do not know are refused, as Wine and Windows refuse them.
    const DWORD knownFlags = 0x0200 | 0x0040 | 0x0020 | 0x0010 | 0x0400 | 0x0080;
    if (wideLength != -1 || !wide || (flags & ~knownFlags)) {
        return Fail(ErrorInvalidParameter);
    }
    std::string converted = sim::TextToAnsi(sim::TextFromWide(wide));
    if (usedDefaultChar) {
        *usedDefaultChar = converted.find('?') != std::string::npos;
    }
    if ((int)converted.size() + 1 > textSize) {
        // Windows fills the buffer it was given, without a terminator, and then fails.
        if (text && textSize > 0) {
            std::memcpy(text, converted.data(), (size_t)textSize);
        }
        return Fail(ErrorInsufficientBuffer);
    }
    CopyOut(converted, text, (DWORD)textSize);
    return (int)converted.size() + 1;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int textLength, LPWSTR wide,
                        int wideSize)
{
    LOG_CALL("MultiByteToWideChar", Num(codePage), Num(flags), Text(text), Num(textLength), Ptr(wide),
                Num(wideSize));
    if (textLength != -1 || !text || (flags & ~(DWORD)0x0F)) {
        return Fail(ErrorInvalidParameter);
    }
    std::u16string converted = sim::TextToWide(sim::TextFromAnsi(text));
    if ((int)converted.size() + 1 > wideSize) {
        return Fail(ErrorInsufficientBuffer);
    }
    CopyOut(converted, wide, (DWORD)wideSize);
    return (int)converted.size() + 1;
}

BOOL CharToOemBuffA(LPCSTR source, LPSTR target, DWORD length)
{
    LOG_CALL("CharToOemBuffA", Bytes(source, length), Ptr(target), Num(length));
    std::string converted = sim::AnsiToOem(std::string(source, length));
    std::memcpy(target, converted.data(), length);
    return TRUE;
}

// Steps over one letter: two bytes for a lead byte of a double-byte code page and the byte after
// it, unless that is the terminator; none at the terminator. It reads only the text it is given:
// no turn for a program of the user's, and no change planned for a call of its own.
LPSTR CharNextA(LPCSTR text)
{
    if (world.logCalls) {
        LogLine("CharNextA", Bytes(text, text[0] ? 1 : 0));
    }
    if (!text[0]) {
        return (LPSTR)text;
    }
    std::string letter(text, text[1] ? 2 : 1);
    return (LPSTR)(text + (sim::DecodesAsPair(letter) ? 2 : 1));
}

BOOL OemToCharBuffA(LPCSTR source, LPSTR target, DWORD length)
{
    LOG_CALL("OemToCharBuffA", Bytes(source, length), Ptr(target), Num(length));
    std::string converted = sim::OemToAnsi(std::string(source, length));
    std::memcpy(target, converted.data(), length);
    return TRUE;
}
