/*
 * Runs a 32-bit Windows program in the Unicorn emulator and passes its system calls to the host
 * functions of the same names. LoadImage parses the file, and MapImage maps it and fills the
 * import slots with the addresses of small stubs, so a call lands in OnTrap. There a Call copies
 * the arguments to the host, the matching entry of Services makes the real call, and results go
 * back to emulated memory and EAX before the stub returns. Run holds the state that the hooks and
 * the serving functions share. An engine is kept for reuse by path, so PrepareRun has to come
 * before emulation starts. A run ends at ExitProcess or at the first failure recorded.
 */
#include "emulator/pe_runner.h"

#include <unicorn/unicorn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <forward_list>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "platform/platform_services.h"
#include "sim/simulated_windows.h"

namespace emu {

namespace {

// The emulated address space: the program at its preferred base, a stack below it, and above it
// a page of traps (one small stub an import) and a page of texts that the system hands out.
const uint32_t StackBase = 0x00100000;
// The stack covers 0x00100000 up to 0x00140000; LoadImage refuses a program whose base lies below
// that end.
const uint32_t StackSize = 0x00040000;
// Also the upper bound for the program's image, which must end at or below this address.
const uint32_t TrapBase = 0x7F000000;
// Room for 0x1000 / 8 = 512 stubs, counting both the imports and the functions found at run time.
const uint32_t TrapSize = 0x1000;
// Links a trap's number and its address both ways: trap 5 is at 0x7F000028, and 0x28 / 8 gives 5
// again. The longest stub instruction, "ret n", takes three bytes and so fits.
const uint32_t TrapStride = 8;
const uint32_t DataBase = 0x7F010000;
const uint32_t DataSize = 0x10000;
// PrepareRun puts it at the top of the stack. Nothing is mapped there, so an entry point that does
// return ends as a fetch fault in OnUnmapped. OnTrap accepts it as a return address, for an entry
// point that jumps to an import instead of calling it.
const uint32_t ExitSentinel = 0x7F0F0000;  // the entry point's return address: never reached
// Counted in blocks of instructions (each ends at a jump, call or return): a hook on every
// block is installed once, where a count of instructions would make the emulator translate the
// program afresh on every run.
const uint64_t BlockLimit = 10000000;
// In characters, not bytes. It bounds ReadText when the program passes a text without a
// terminator.
const size_t TextLimit = 0x10000;

// A section as the file's table gives it. The address already includes the image's base, unlike
// the relative addresses that FileOffset takes.
struct Section {
    uint32_t address;
    // Size in memory. It may exceed fileSize, and the rest then stays zero; 0 makes MapImage go by
    // fileSize.
    uint32_t size;
    uint32_t fileOffset;
    uint32_t fileSize;
};

// One imported function. The name is "#" and a number when the program imports it by ordinal.
struct Import {
    std::string dll;
    std::string name;
    uint32_t slot;  // address of its entry in the import address table
};

// What LoadImage took from the file. Check refusal first: when it is set, parsing stopped early
// and the later fields may still be empty.
struct Image {
    std::vector<uint8_t> file;
    uint32_t base = 0;
    // Relative to base; RunProgram adds the two.
    uint32_t entry = 0;
    uint32_t size = 0;
    uint32_t headerSize = 0;
    std::vector<Section> sections;
    std::vector<Import> imports;
    // Empty when the program can be run, else the message that RunResult carries as its failure.
    std::string refusal;
};

// Little-endian. A read past the end gives 0 instead of failing, so a truncated file shows up as
// zero fields, which end the import walks. The top byte is widened to unsigned before the shift,
// since shifting it as an int could reach the sign bit.
uint32_t Read32(const std::vector<uint8_t>& file, size_t at)
{
    if (at + 4 > file.size()) {
        return 0;
    }
    return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | (uint32_t)file[at + 3] << 24;
}

// Same rule as Read32: past the end of the file it gives 0.
uint16_t Read16(const std::vector<uint8_t>& file, size_t at)
{
    return at + 2 > file.size() ? 0 : (uint16_t)(file[at] | file[at + 1] << 8);
}

// The file offset of a relative address, or 0 when no section holds it.
size_t FileOffset(const Image& image, uint32_t rva)
{
    // The headers are mapped unchanged from the start of the file, so there a relative address is
    // the file offset.
    if (rva < image.headerSize) {
        return rva;
    }
    // Section addresses are absolute, so the base comes off before comparing. The range tested is
    // fileSize long: bytes that exist in memory but not in the file have no offset.
    for (const Section& section : image.sections) {
        uint32_t start = section.address - image.base;
        if (rva >= start && rva < start + section.fileSize) {
            return section.fileOffset + (rva - start);
        }
    }
    return 0;
}

// A zero-terminated text in the file, cut at 256 characters or at the end of the file. An address
// that no section holds gives "".
std::string FileText(const Image& image, uint32_t rva)
{
    size_t at = FileOffset(image, rva);
    std::string text;
    while (at && at < image.file.size() && image.file[at] && text.size() < 256) {
        text += (char)image.file[at++];
    }
    return text;
}

// Walks the import descriptors, 20 bytes apiece, and for each DLL its list of functions, until an
// empty entry ends the list. LoadImage must have filled the sections before, because FileOffset
// searches them.
void ReadImports(Image& image, uint32_t directory)
{
    for (uint32_t descriptor = directory;; descriptor += 20) {
        size_t at = FileOffset(image, descriptor);
        uint32_t lookup = Read32(image.file, at);
        uint32_t name = Read32(image.file, at + 12);
        uint32_t thunks = Read32(image.file, at + 16);
        // An import directory address of 0 maps to offset 0 and ends the walk at once, so a
        // program without imports gets an empty list.
        if (!at || (name == 0 && thunks == 0)) {
            return;
        }
        std::string dll = FileText(image, name);
        for (uint32_t i = 0;; ++i) {
            // The names come from the lookup table where there is one, since the address table may
            // hold addresses already; without it the address table doubles as the name list.
            uint32_t entry = Read32(image.file, FileOffset(image, (lookup ? lookup : thunks) + 4 * i));
            if (entry == 0) {
                break;
            }
            // The high bit marks an import by ordinal: 0x80000011 becomes "#17". Otherwise the
            // entry is the address of a two-byte hint with the name after it, hence the + 2.
            std::string function = entry & 0x80000000u ? "#" + std::to_string(entry & 0xFFFF)
                                                        : FileText(image, entry + 2);
            // The slot is in the address table even when the name came from the lookup table,
            // because the program calls through the address table.
            image.imports.push_back(Import{dll, function, image.base + thunks + 4 * i});
        }
    }
}

// Checks the headers from the outside in and stops at the first thing the runner cannot handle,
// with the reason in refusal. A file that cannot be opened reads as empty and is refused as not
// being a PE file.
Image LoadImage(const std::string& path)
{
    Image image;
    std::ifstream in(path, std::ios::binary);
    image.file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The offset of the PE header. Reading it before the size check is harmless, as Read32 gives 0
    // on a short file.
    uint32_t pe = Read32(image.file, 0x3C);
    if (image.file.size() < 0x40 || image.file[0] != 'M' || image.file[1] != 'Z' ||
        Read32(image.file, pe) != 0x4550) {
        image.refusal = path + " is not a PE file";
        return image;
    }
    uint16_t machine = Read16(image.file, pe + 4);
    uint16_t sectionCount = Read16(image.file, pe + 6);
    uint16_t optionalSize = Read16(image.file, pe + 20);
    size_t optional = pe + 24;
    // The optional header offsets used below hold for the 32-bit layout, so other layouts have to
    // be turned away here.
    if (machine != 0x14C || Read16(image.file, optional) != 0x10B) {
        image.refusal = path + " is not a 32-bit i386 program";
        return image;
    }
    image.entry = Read32(image.file, optional + 16);
    image.base = Read32(image.file, optional + 28);
    // Rounded up to whole 4 KB pages, which the emulator requires for a mapping: 0x5234 becomes
    // 0x6000.
    image.size = (Read32(image.file, optional + 56) + 0xFFF) & ~0xFFFu;
    image.headerSize = Read32(image.file, optional + 60);
    // No relocations are applied, so the program runs at its preferred base or not at all. The
    // base must clear the stack, be a multiple of 64 KB and leave the image ending by TrapBase.
    // The sum is taken in 64 bits so that a huge size cannot wrap around and pass.
    if (image.base < StackBase + StackSize || image.base % 0x10000 ||
        (uint64_t)image.base + image.size > TrapBase) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "%s would need relocating: its preferred base 0x%x is not free here",
                      path.c_str(), image.base);
        image.refusal = text;
        return image;
    }
    // The optional header's length varies, so the section table is found by the length that the
    // file header states; its entries are 40 bytes long.
    size_t table = optional + optionalSize;
    for (uint16_t i = 0; i < sectionCount; ++i) {
        size_t at = table + 40 * i;
        image.sections.push_back(Section{image.base + Read32(image.file, at + 12),
                                         Read32(image.file, at + 8), Read32(image.file, at + 20),
                                         Read32(image.file, at + 16)});
    }
    // The data directories start 96 bytes into the 32-bit optional header, and the import
    // directory is the second, 8 bytes further on.
    ReadImports(image, Read32(image.file, optional + 96 + 8));
    return image;
}

// ---------------------------------------------------------------- a call in progress

struct Run;

// Emulated memory as the runner reads and writes it (see HostMemory).
bool ReadGuest(Run& run, uint32_t address, void* out, size_t size);
bool WriteGuest(Run& run, uint32_t address, const void* data, size_t size);

// One call from the program: its arguments read from the emulated stack, and the host copies of
// its buffers, written back once the simulation has served it.
struct Call {
    Run& run;
    uc_engine* uc;
    uint32_t stack;  // the stack pointer at the trap: the return address is there
    // Lists, so that what a call was handed stays where it is while more is added.
    std::forward_list<std::string> texts;
    std::forward_list<std::u16string> wideTexts;
    // Holds the copies for both Buffer and Bytes. What decides whether one goes back to the
    // program is its entry in writeBack.
    std::forward_list<std::vector<char>> buffers;
    // Emulated address and host copy. The pointers stay valid because adding to a forward_list
    // does not move its elements.
    std::forward_list<std::pair<uint32_t, std::vector<char>*>> writeBack;
    std::forward_list<DWORD> numbers;
    std::forward_list<std::pair<uint32_t, DWORD*>> numberBack;
    // Once set, OnTrap stops the run after the call and neither writes buffers back nor sets EAX.
    // Setting it does not by itself keep the host function from being called.
    std::string failure;

    // The 32-bit word i of the arguments, counted from 0, just above the return address: Arg(2) is
    // at stack + 12. Arg(-1) works out to stack + 0, the return address itself, and OnTrap uses it
    // so. An unreadable stack gives 0.
    uint32_t Arg(int i)
    {
        uint32_t value = 0;
        ReadGuest(run, stack + 4 + 4 * i, &value, 4);
        return value;
    }

    // The result has the full size even when the memory is unreadable, so callers may index it
    // before the failure is looked at.
    std::vector<char> ReadMemory(uint32_t address, size_t size)
    {
        std::vector<char> bytes(size);
        if (size && !ReadGuest(run, address, bytes.data(), size)) {
            failure = "unreadable argument memory at " + std::to_string(address);
        }
        return bytes;
    }

    // The terminated text, narrow or wide, that argument i points at; nullptr for none.
    template <typename Char>
    const Char* ReadText(int i, std::forward_list<std::basic_string<Char>>& store)
    {
        uint32_t address = Arg(i);
        if (!address) {
            return nullptr;
        }
        std::basic_string<Char> text;
        Char c = 0;
        // Reads one character at a time and so touches nothing past the terminator. Unreadable
        // memory ends the text there without setting a failure.
        while (text.size() < TextLimit &&
               ReadGuest(run, address + (uint32_t)(sizeof(Char) * text.size()), &c, sizeof(Char)) && c) {
            text += c;
        }
        // The returned pointer lives as long as this Call. Asking for the same argument twice
        // reads it again and keeps a second copy.
        store.push_front(text);
        return store.front().c_str();
    }

    const char* Text(int i) { return ReadText(i, texts); }
    const char16_t* Wide(int i) { return ReadText(i, wideTexts); }

    // A buffer of size bytes that the call may fill: it starts as the emulated bytes are.
    char* Buffer(int i, size_t size)
    {
        // A null pointer stays null, so the host function sees an optional argument as left out,
        // just as the program passed it.
        uint32_t address = Arg(i);
        if (!address) {
            return nullptr;
        }
        // The whole buffer is written back later, so it must start with the emulated bytes; those
        // the host function does not touch then return unchanged.
        buffers.push_front(ReadMemory(address, size));
        writeBack.push_front({address, &buffers.front()});
        return buffers.front().data();
    }

    // For input of a known length, which may contain zero bytes. It is not entered in writeBack,
    // so the program's memory stays as it was.
    const char* Bytes(int i, size_t size)
    {
        uint32_t address = Arg(i);
        if (!address) {
            return nullptr;
        }
        buffers.push_front(ReadMemory(address, size));
        return buffers.front().data();
    }

    // A 32-bit value that goes in and comes back out, such as a size. An entry that also needs the
    // value for another argument keeps this pointer, because a second Number(i) would make a
    // separate copy with its own write.
    DWORD* Number(int i)
    {
        uint32_t address = Arg(i);
        if (!address) {
            return nullptr;
        }
        DWORD value = 0;
        ReadGuest(run, address, &value, 4);
        numbers.push_front(value);
        numberBack.push_front({address, &numbers.front()});
        return &numbers.front();
    }

    // Handles are signed 32-bit values (INVALID_HANDLE_VALUE is -1); keys and windows are not.
    HANDLE Handle(int i) { return (HANDLE)(intptr_t)(int32_t)Arg(i); }
    HKEY Key(int i) { return (HKEY)(uintptr_t)Arg(i); }
    HWND Window(int i) { return (HWND)(uintptr_t)Arg(i); }
    // The emulated address as a bare number. Nothing is copied, so it does not point at host
    // memory.
    void* Pointer(int i) { return (void*)(uintptr_t)Arg(i); }

    // Called by OnTrap after a call without failure. Numbers go last, so where one overlaps a
    // buffer the number wins.
    void WriteBack()
    {
        for (auto& buffer : writeBack) {
            WriteGuest(run, buffer.first, buffer.second->data(), buffer.second->size());
        }
        for (auto& number : numberBack) {
            WriteGuest(run, number.first, number.second, 4);
        }
    }
};

// Keeps the low 32 bits, which is what the program can hold. INVALID_HANDLE_VALUE becomes
// 0xFFFFFFFF, and Handle turns that back into -1 by extending the sign.
uint32_t HandleValue(HANDLE handle)
{
    return (uint32_t)(uintptr_t)handle;
}

// ---------------------------------------------------------------- the run

typedef uint32_t (*Serve)(Call& call);

// How one function is served. The argument count shapes the stub that AddTrap writes, so a wrong
// count unbalances the program's stack. -1 marks a cdecl function, whose caller pops.
struct Service {
    const char* name;
    int arguments;  // 32-bit words the function takes; the stub pops them (stdcall)
    Serve serve;
};

// State of one engine. The services, trapNames and lateTraps last from run to run, in step with
// the stubs in emulated memory; PrepareRun resets result, blocks, nextData and lateFunctions. The
// hooks hold a pointer to this object, so it must not move.
struct Run {
    uc_engine* uc = nullptr;
    const Image* image = nullptr;
    std::vector<const Service*> services;     // by trap number; nullptr: not served
    std::vector<std::string> trapNames;       // "DLL!Function"
    std::map<std::string, uint32_t> lateTraps;  // functions found at run time, by name
    std::map<uint32_t, FARPROC> lateFunctions;  // their host functions, by trap number
    // The next free address in the data page. ServeGetCommandLineA moves it up, and nothing is
    // freed during a run.
    uint32_t nextData = DataBase;
    RunResult result;
    uint64_t blocks = 0;
    char* stackMemory = nullptr;  // host memory behind the stack and the data page
    char* dataMemory = nullptr;
};

// The stack and the data page are host memory that the emulator reaches as device memory,
// through the two functions below: a write to ordinary emulated memory makes this emulator look
// for translated code to discard, several allocations a write. The runner reads and writes them
// directly.
uint64_t ReadDevice(uc_engine*, uint64_t offset, unsigned size, void* memory)
{
    // Starts at zero because a read of one or two bytes fills just the low end of the value. This
    // relies on a little-endian host.
    uint64_t value = 0;
    std::memcpy(&value, (char*)memory + offset, size);
    return value;
}

void WriteDevice(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* memory)
{
    std::memcpy((char*)memory + offset, &value, size);
}

// The host address of a range that lies wholly inside the stack or the data page, else nullptr,
// which sends the caller to the emulator's own memory functions. The end is computed in 64 bits so
// that an address near the top cannot wrap into range.
char* HostMemory(Run& run, uint32_t address, size_t size)
{
    if (address >= StackBase && (uint64_t)address + size <= StackBase + StackSize) {
        return run.stackMemory + (address - StackBase);
    }
    if (address >= DataBase && (uint64_t)address + size <= DataBase + DataSize) {
        return run.dataMemory + (address - DataBase);
    }
    return nullptr;
}

// False when part of the range is not mapped. Callers that ignore the result set their variable to
// zero beforehand.
bool ReadGuest(Run& run, uint32_t address, void* out, size_t size)
{
    if (char* host = HostMemory(run, address, size)) {
        std::memcpy(out, host, size);
        return true;
    }
    return uc_mem_read(run.uc, address, out, size) == UC_ERR_OK;
}

bool WriteGuest(Run& run, uint32_t address, const void* data, size_t size)
{
    if (char* host = HostMemory(run, address, size)) {
        std::memcpy(host, data, size);
        return true;
    }
    return uc_mem_write(run.uc, address, data, size) == UC_ERR_OK;
}

uint32_t ServeGetCommandLineA(Call& call);
uint32_t ServeGetProcAddress(Call& call);
uint32_t ServeExitProcess(Call& call);
uint32_t ServeWsprintfA(Call& call);
uint32_t ServeCreateDirectoryA(Call& call);
uint32_t ServeCreateProcessA(Call& call);
uint32_t ServeNtCreateFile(Call& call);

template <typename Function>
Function Late(Call& call);

// Entries turn 32-bit arguments into host ones: texts and buffers become copies, handles and keys
// are widened, and structures whose layout may differ on the host are moved field by field. The
// count is in 32-bit words: CreateFileA takes 7, so its stub pops 28 bytes.
const Service Services[] = {
    {"CloseHandle", 1, [](Call& c) { return (uint32_t)CloseHandle(c.Handle(0)); }},
    {"CopyFileA", 3, [](Call& c) { return (uint32_t)CopyFileA(c.Text(0), c.Text(1), c.Arg(2)); }},
    {"CreateDirectoryA", 2, ServeCreateDirectoryA},
    {"CreateFileA", 7, [](Call& c) {
         return HandleValue(CreateFileA(c.Text(0), c.Arg(1), c.Arg(2), (LPSECURITY_ATTRIBUTES)c.Pointer(3),
                                        c.Arg(4), c.Arg(5), c.Handle(6))); }},
    {"CreateProcessA", 10, ServeCreateProcessA},
    {"DeleteFileA", 1, [](Call& c) { return (uint32_t)DeleteFileA(c.Text(0)); }},
    {"ExitProcess", 1, ServeExitProcess},
    {"FindClose", 1, [](Call& c) { return (uint32_t)FindClose(c.Handle(0)); }},
    {"FindFirstFileA", 2, [](Call& c) {
         const char* pattern = c.Text(0);
         // The search fills a host structure first. The program's buffer is fetched after success,
         // so a failed search leaves it untouched.
         WIN32_FIND_DATAA found = {};
         HANDLE search = FindFirstFileA(pattern, &found);
         // The 32-bit structure is 44 bytes of numbers and then the names, 260 + 14 bytes, which
         // makes 318, padded to 320. Buffer preloads the two padding bytes, so they go back as
         // they were.
         char* out = search != INVALID_HANDLE_VALUE ? c.Buffer(1, 320) : nullptr;
         if (out) {
             std::memcpy(out, &found, 44);  // attributes, three times, sizes, reserved words
             std::memcpy(out + 44, found.cFileName, MAX_PATH + 14);
         }
         return HandleValue(search); }},
    {"FindNextFileA", 2, [](Call& c) {
         WIN32_FIND_DATAA found = {};
         BOOL more = FindNextFileA(c.Handle(0), &found);
         // As in FindFirstFileA: with no more files the program keeps its last result.
         char* out = more ? c.Buffer(1, 320) : nullptr;
         if (out) {
             std::memcpy(out, &found, 44);
             std::memcpy(out + 44, found.cFileName, MAX_PATH + 14);
         }
         return (uint32_t)more; }},
    {"GetCommandLineA", 0, ServeGetCommandLineA},
    {"GetFileAttributesA", 1, [](Call& c) { return (uint32_t)GetFileAttributesA(c.Text(0)); }},
    {"GetFileInformationByHandle", 2, [](Call& c) {
         // Filled on the host and copied over if the call succeeds. A null pointer from the
         // program is passed on as null, so the host function decides what that means.
         BY_HANDLE_FILE_INFORMATION information = {};
         BOOL done = GetFileInformationByHandle(c.Handle(0), c.Arg(1) ? &information : nullptr);
         char* out = done ? c.Buffer(1, 52) : nullptr;  // eleven DWORDs and three FILETIMEs
         if (out) {
             std::memcpy(out, &information, 52);
         }
         return (uint32_t)done; }},
    {"GetVersion", 0, [](Call&) { return (uint32_t)GetVersion(); }},
    {"GetLastError", 0, [](Call&) { return (uint32_t)GetLastError(); }},
    {"GetModuleFileNameA", 3, [](Call& c) {
         return (uint32_t)GetModuleFileNameA((HINSTANCE)c.Pointer(0), c.Buffer(1, c.Arg(2)), c.Arg(2)); }},
    {"GetModuleHandleA", 1, [](Call& c) { return HandleValue(GetModuleHandleA(c.Text(0))); }},
    {"GetProcAddress", 2, ServeGetProcAddress},
    {"GetWindowsDirectoryA", 2, [](Call& c) {
         return (uint32_t)GetWindowsDirectoryA(c.Buffer(0, c.Arg(1)), c.Arg(1)); }},
    {"GetSystemDirectoryA", 2, [](Call& c) {
         return (uint32_t)GetSystemDirectoryA(c.Buffer(0, c.Arg(1)), c.Arg(1)); }},
    {"LoadLibraryA", 1, [](Call& c) { return HandleValue(LoadLibraryA(c.Text(0))); }},
    {"GetShortPathNameA", 3, [](Call& c) {
         return (uint32_t)GetShortPathNameA(c.Text(0), c.Buffer(1, c.Arg(2)), c.Arg(2)); }},
    {"GetTempPathA", 2, [](Call& c) { return (uint32_t)GetTempPathA(c.Arg(0), c.Buffer(1, c.Arg(0))); }},
    {"IsBadReadPtr", 2, [](Call& c) { return (uint32_t)IsBadReadPtr(c.Pointer(0), c.Arg(1)); }},
    {"IsBadWritePtr", 2, [](Call& c) { return (uint32_t)IsBadWritePtr(c.Pointer(0), c.Arg(1)); }},
    {"MultiByteToWideChar", 6, [](Call& c) {
         // The output size counts 16-bit characters, so the buffer takes twice as many bytes.
         return (uint32_t)MultiByteToWideChar(c.Arg(0), c.Arg(1), c.Text(2), (int)c.Arg(3),
                                              (LPWSTR)c.Buffer(4, 2 * c.Arg(5)), (int)c.Arg(5)); }},
    {"OpenProcess", 3, [](Call& c) { return HandleValue(OpenProcess(c.Arg(0), c.Arg(1), c.Arg(2))); }},
    {"RemoveDirectoryA", 1, [](Call& c) { return (uint32_t)RemoveDirectoryA(c.Text(0)); }},
    {"SetFileAttributesA", 2, [](Call& c) { return (uint32_t)SetFileAttributesA(c.Text(0), c.Arg(1)); }},
    {"Sleep", 1, [](Call& c) { Sleep(c.Arg(0)); return 0u; }},
    {"WaitForSingleObject", 2, [](Call& c) { return (uint32_t)WaitForSingleObject(c.Handle(0), c.Arg(1)); }},
    {"WideCharToMultiByte", 8, [](Call& c) {
         return (uint32_t)WideCharToMultiByte(c.Arg(0), c.Arg(1), (LPCWSTR)c.Wide(2), (int)c.Arg(3),
                                              c.Buffer(4, c.Arg(5)), (int)c.Arg(5), c.Text(6),
                                              (BOOL*)c.Number(7)); }},
    {"WriteFile", 5, [](Call& c) {
         // The data goes through Bytes with its length, since it may hold zeros that would cut a
         // text short. The count written comes back through Number.
         return (uint32_t)WriteFile(c.Handle(0), c.Bytes(1, c.Arg(2)), c.Arg(2), c.Number(3),
                                    (LPOVERLAPPED)c.Pointer(4)); }},
    {"lstrlenA", 1, [](Call& c) { return (uint32_t)lstrlenA(c.Text(0)); }},
    {"lstrcmpiA", 2, [](Call& c) { return (uint32_t)lstrcmpiA(c.Text(0), c.Text(1)); }},
    {"RegCloseKey", 1, [](Call& c) { return (uint32_t)RegCloseKey(c.Key(0)); }},
    {"RegCreateKeyExA", 9, [](Call& c) {
         // A host key handle can be wider than the program's four-byte slot, so the function fills
         // a local variable and the shortened value goes back through Number.
         HKEY key = nullptr;
         LSTATUS status = RegCreateKeyExA(c.Key(0), c.Text(1), c.Arg(2), (LPSTR)c.Text(3), c.Arg(4),
                                          c.Arg(5), (LPSECURITY_ATTRIBUTES)c.Pointer(6),
                                          c.Arg(7) ? &key : nullptr, c.Number(8));
         if (DWORD* out = c.Number(7)) {
             *out = HandleValue(key);
         }
         return (uint32_t)status; }},
    {"RegDeleteKeyA", 2, [](Call& c) { return (uint32_t)RegDeleteKeyA(c.Key(0), c.Text(1)); }},
    {"RegEnumKeyExA", 8, [](Call& c) {
         // Fetched first because its value sizes the name buffer. The same pointer then goes to
         // the function, so the new length returns to the program.
         DWORD* size = c.Number(3);
         return (uint32_t)RegEnumKeyExA(c.Key(0), c.Arg(1), c.Buffer(2, size ? *size : 0), size,
                                        c.Number(4), c.Buffer(5, 0), c.Number(6),
                                        (PFILETIME)c.Buffer(7, 8)); }},
    {"RegOpenKeyExA", 5, [](Call& c) {
         // A local variable for the same reason as in RegCreateKeyExA.
         HKEY key = nullptr;
         LSTATUS status = RegOpenKeyExA(c.Key(0), c.Text(1), c.Arg(2), c.Arg(3), c.Arg(4) ? &key : nullptr);
         if (DWORD* out = c.Number(4)) {
             *out = HandleValue(key);
         }
         return (uint32_t)status; }},
    {"RegQueryInfoKeyA", 12, [](Call& c) {
         return (uint32_t)RegQueryInfoKeyA(c.Key(0), c.Buffer(1, 0), c.Number(2), c.Number(3),
                                           c.Number(4), c.Number(5), c.Number(6), c.Number(7),
                                           c.Number(8), c.Number(9), c.Number(10),
                                           (PFILETIME)c.Buffer(11, 8)); }},
    {"RegQueryValueExA", 6, [](Call& c) {
         // The size going in is the buffer's capacity and the size coming out is the value's
         // length. Without a size the buffer is mirrored as 0 bytes.
         DWORD* size = c.Number(5);
         return (uint32_t)RegQueryValueExA(c.Key(0), c.Text(1), c.Number(2), c.Number(3),
                                           (LPBYTE)c.Buffer(4, size ? *size : 0), size); }},
    {"CharToOemBuffA", 3, [](Call& c) {
         return (uint32_t)CharToOemBuffA(c.Bytes(0, c.Arg(2)), c.Buffer(1, c.Arg(2)), c.Arg(2)); }},
    {"CharNextA", 1, [](Call& c) {
         // The host returns a pointer into the copied text, which means nothing to the program.
         // The distance moved is added to the emulated address instead: one byte on from
         // 0x00402000 gives 0x00402001.
         const char* text = c.Text(0);
         return c.Arg(0) + (uint32_t)(CharNextA(text) - text); }},
    {"FindWindowA", 2, [](Call& c) { return HandleValue(FindWindowA(c.Text(0), c.Text(1))); }},
    {"GetWindowThreadProcessId", 2, [](Call& c) {
         return (uint32_t)GetWindowThreadProcessId(c.Window(0), c.Number(1)); }},
    {"MessageBoxA", 4, [](Call& c) {
         return (uint32_t)MessageBoxA(c.Window(0), c.Text(1), c.Text(2), c.Arg(3)); }},
    {"OemToCharBuffA", 3, [](Call& c) {
         return (uint32_t)OemToCharBuffA(c.Bytes(0, c.Arg(2)), c.Buffer(1, c.Arg(2)), c.Arg(2)); }},
    {"PostMessageA", 4, [](Call& c) {
         // The last argument is extended with its sign, so 0xFFFFFFFF arrives as -1 on a 64-bit
         // host too.
         return (uint32_t)PostMessageA(c.Window(0), c.Arg(1), c.Arg(2), (LPARAM)(int32_t)c.Arg(3)); }},
    {"wsprintfA", -1, ServeWsprintfA},
    {"SHChangeNotify", 4, [](Call& c) {
         // The flags decide what the third argument is: with SHCNF_PATH it is a text to copy, and
         // otherwise it goes over as a bare number.
         const void* item = c.Arg(1) == SHCNF_PATH ? (const void*)c.Text(2) : c.Pointer(2);
         SHChangeNotify((LONG)c.Arg(0), c.Arg(1), item, c.Pointer(3));
         return 0u; }},
    {"ShellExecuteA", 6, [](Call& c) {
         return HandleValue(ShellExecuteA(c.Window(0), c.Text(1), c.Text(2), c.Text(3), c.Text(4),
                                          (int)c.Arg(5))); }},
    // Found at run time with GetProcAddress, where the simulation has them.
    {"GetTempPathW", 2, [](Call& c) {
         // Late finds the host function that GetProcAddress returned in this run. The size counts
         // 16-bit characters, hence the doubled buffer.
         auto function = Late<DWORD(WINAPI*)(DWORD, LPWSTR)>(c);
         return (uint32_t)function(c.Arg(0), (LPWSTR)c.Buffer(1, 2 * c.Arg(0))); }},
    {"GetModuleFileNameW", 3, [](Call& c) {
         auto function = Late<DWORD(WINAPI*)(HMODULE, LPWSTR, DWORD)>(c);
         return (uint32_t)function((HMODULE)c.Pointer(0), (LPWSTR)c.Buffer(1, 2 * c.Arg(2)), c.Arg(2)); }},
    {"GetShortPathNameW", 3, [](Call& c) {
         auto function = Late<DWORD(WINAPI*)(LPCWSTR, LPWSTR, DWORD)>(c);
         return (uint32_t)function((LPCWSTR)c.Wide(0), (LPWSTR)c.Buffer(1, 2 * c.Arg(2)), c.Arg(2)); }},
    {"GetFileAttributesW", 1, [](Call& c) {
         return (uint32_t)Late<DWORD(WINAPI*)(LPCWSTR)>(c)((LPCWSTR)c.Wide(0)); }},
    {"SetDefaultDllDirectories", 1, [](Call& c) {
         return (uint32_t)Late<BOOL(WINAPI*)(DWORD)>(c)(c.Arg(0)); }},
    {"SetDllDirectoryA", 1, [](Call& c) { return (uint32_t)Late<BOOL(WINAPI*)(LPCSTR)>(c)(c.Text(0)); }},
    {"CheckTokenMembership", 3, [](Call& c) {
         auto function = Late<BOOL(WINAPI*)(HANDLE, void*, BOOL*)>(c);
         // A SID has no fixed size: 8 bytes, then 4 for every sub-authority, whose count is in
         // byte 1. The header is read first to learn the length; with two sub-authorities it is 8
         // + 4 * 2 = 16 bytes.
         uint8_t header[8] = {0};
         ReadGuest(c.run, c.Arg(1), header, sizeof header);
         return (uint32_t)function(c.Handle(0), (void*)c.Bytes(1, 8 + 4 * header[1]), (BOOL*)c.Number(2)); }},
    {"GetKernelObjectSecurity", 5, [](Call& c) {
         auto function = Late<BOOL(WINAPI*)(HANDLE, DWORD, void*, DWORD, DWORD*)>(c);
         return (uint32_t)function(c.Handle(0), c.Arg(1), c.Buffer(2, c.Arg(3)), c.Arg(3), c.Number(4)); }},
    {"GetSystemWindowsDirectoryA", 2, [](Call& c) {
         auto function = Late<UINT(WINAPI*)(LPSTR, UINT)>(c);
         return (uint32_t)function(c.Buffer(0, c.Arg(1)), c.Arg(1)); }},
    {"GetFinalPathNameByHandleW", 4, [](Call& c) {
         auto function = Late<DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD)>(c);
         return (uint32_t)function(c.Handle(0), (LPWSTR)c.Buffer(1, 2 * c.Arg(2)), c.Arg(2), c.Arg(3)); }},
    // FILE_BASIC_INFO is 40 bytes in both builds (four 8-aligned times, the attributes at 32),
    // FILE_DISPOSITION_INFO one byte: the bytes go over as they are.
    {"SetFileInformationByHandle", 4, [](Call& c) {
         auto function = Late<BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD)>(c);
         return (uint32_t)function(c.Handle(0), (int)c.Arg(1), (LPVOID)c.Bytes(2, c.Arg(3)), c.Arg(3)); }},
    {"NtDeleteKey", 1, [](Call& c) { return (uint32_t)Late<LONG(WINAPI*)(HKEY)>(c)(c.Key(0)); }},
    {"NtCreateFile", 11, ServeNtCreateFile},
    // FILE_BASIC_INFORMATION is 40 bytes in both builds, FILE_DISPOSITION_INFORMATION one: the
    // bytes go over as they are, and the status block comes back as a 32-bit program lays it out.
    {"NtSetInformationFile", 5, [](Call& c) {
         auto function = Late<NTSTATUS(WINAPI*)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, int)>(c);
         IO_STATUS_BLOCK status = {};
         NTSTATUS result = function(c.Handle(0), c.Arg(1) ? &status : nullptr, (void*)c.Bytes(2, c.Arg(3)),
                                    c.Arg(3), (int)c.Arg(4));
         uint32_t block[2] = {(uint32_t)status.Status, (uint32_t)status.Information};
         // A negative status is a failure, and then the program's status block is left alone.
         if (result >= 0 && c.Arg(1)) {
             WriteGuest(c.run, c.Arg(1), block, sizeof block);
         }
         return (uint32_t)result; }},
    {"SystemFunction036", 2, [](Call& c) {
         auto function = Late<BOOLEAN(WINAPI*)(void*, ULONG)>(c);
         return (uint32_t)function(c.Buffer(0, c.Arg(1)), c.Arg(1)); }},
    {"RegQueryValueExW", 6, [](Call& c) {
         auto function = Late<LSTATUS(WINAPI*)(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD)>(c);
         DWORD* size = c.Number(5);
         return (uint32_t)function(c.Key(0), (LPCWSTR)c.Wide(1), c.Number(2), c.Number(3),
                                   (LPBYTE)c.Buffer(4, size ? *size : 0), size); }},
};

// Matches the exact name, whichever DLL it is imported from. nullptr is no error at this point:
// the trap is still made, and the run stops if the program calls it.
const Service* FindService(const std::string& name)
{
    for (const Service& service : Services) {
        if (name == service.name) {
            return &service;
        }
    }
    return nullptr;
}

uint32_t CurrentTrap(Call& call);

template <typename Function>
Function Late(Call& call)
{
    // Works while a trap is being served, as it takes the function from the current trap's number.
    // The lookup throws if this run has not obtained that function through GetProcAddress. The
    // cast goes by way of a plain function pointer to change the signature.
    return (Function)(void (*)(void))call.run.lateFunctions.at(CurrentTrap(call));
}

// Asks the emulator to stop, but the rest of OnTrap still runs, so this call is counted like the
// others. The exited flag tells RunProgram that the end was a proper one.
uint32_t ServeExitProcess(Call& call)
{
    call.run.result.exited = true;
    call.run.result.exitCode = call.Arg(0);
    uc_emu_stop(call.uc);
    return 0;
}

// The program needs a pointer it can read itself, so the text is copied into the data page. A
// repeated call makes another copy at a new address.
uint32_t ServeGetCommandLineA(Call& call)
{
    const char* text = GetCommandLineA();
    size_t size = std::strlen(text) + 1;
    uint32_t address = call.run.nextData;
    if (address + size > DataBase + DataSize) {
        call.failure = "no room for the command line";
        return 0;
    }
    WriteGuest(call.run, address, text, size);
    // Rounded up to a multiple of 4: "uninstall.exe /internally" takes 26 bytes with its
    // terminator, so 28 are used.
    call.run.nextData += (uint32_t)((size + 3) & ~3u);
    return address;
}

// Serves the wide functions where the simulation has them: each gets a trap of its own.
uint32_t AddTrap(Run& run, const std::string& name, const Service* service);

// The host's GetProcAddress decides whether the function exists, and 0 goes back if not. If it
// does, the program gets a trap address, never the host pointer, which it could not call.
uint32_t ServeGetProcAddress(Call& call)
{
    const char* name = call.Text(1);
    FARPROC function = GetProcAddress((HMODULE)call.Pointer(0), name);
    if (!function) {
        return 0;
    }
    // A name seen before, even in an earlier run, keeps its trap, so repeated runs do not fill the
    // trap page. A function found on the host but absent from Services still gets a trap, and
    // stops the run once called.
    auto known = call.run.lateTraps.find(name);
    uint32_t trap = known != call.run.lateTraps.end() ? known->second
                                                      : AddTrap(call.run, name, FindService(name));
    call.run.lateTraps[name] = trap;
    // Recorded on every lookup, since PrepareRun empties this map while the traps remain.
    call.run.lateFunctions[(trap - TrapBase) / TrapStride] = function;
    return trap;
}

// A self-relative descriptor at address, copied to the host as long as its header, its SIDs and
// its lists say it is.
std::vector<char> ReadDescriptor(Call& call, uint32_t address)
{
    // The fixed header. Its offsets count from the descriptor's own start, so they remain valid in
    // the host copy.
    uint8_t header[20] = {0};
    ReadGuest(call.run, address, header, sizeof header);
    size_t size = sizeof header;
    for (int piece : {4, 8, 12, 16}) {  // owner, group, label list, access list
        uint32_t offset = header[piece] | header[piece + 1] << 8 | header[piece + 2] << 16 | header[piece + 3] << 24;
        uint8_t pieceHeader[4] = {0};
        // An offset of 0 means that the descriptor lacks this piece.
        if (offset && ReadGuest(call.run, address + offset, pieceHeader, sizeof pieceHeader)) {
            // Owner and group are SIDs, 8 bytes plus 4 for every sub-authority; the two lists
            // state their length in bytes 2 and 3.
            size_t length = piece <= 8 ? 8 + 4 * (size_t)pieceHeader[1] : (size_t)(pieceHeader[2] | pieceHeader[3] << 8);
            // The pieces may come in any order, so the furthest end counts. An owner at offset 20
            // with two sub-authorities ends at 20 + 16 = 36.
            size = std::max(size, (size_t)offset + length);
        }
    }
    return call.ReadMemory(address, size);
}

// The security attributes and the descriptor they point to are copied to the host.
uint32_t ServeCreateDirectoryA(Call& call)
{
    // Three 32-bit words, 12 bytes; on a 64-bit host the structure is larger, so it is rebuilt
    // below and not copied whole. Without attributes the words stay 0 and no descriptor is read.
    uint32_t attributes[3] = {0};  // length, descriptor, inherit
    if (call.Arg(1) && !ReadGuest(call.run, call.Arg(1), attributes, sizeof attributes)) {
        call.failure = "CreateDirectoryA: unreadable security attributes";
        return 0;
    }
    // Kept in a local variable because the host structure points into it until the call returns.
    std::vector<char> descriptor = attributes[1] ? ReadDescriptor(call, attributes[1]) : std::vector<char>();
    SECURITY_ATTRIBUTES security = {attributes[0], attributes[1] ? descriptor.data() : nullptr,
                                    (BOOL)attributes[2]};
    return (uint32_t)CreateDirectoryA(call.Text(0), call.Arg(1) ? &security : nullptr);
}

// OBJECT_ATTRIBUTES (24 bytes), its UNICODE_STRING (8 bytes) and IO_STATUS_BLOCK (8 bytes) as a
// 32-bit program lays them out; the handle and the status block are written back.
uint32_t ServeNtCreateFile(Call& call)
{
    // Fetched by Late, because the program obtains this function at run time.
    auto function = Late<NTSTATUS(WINAPI*)(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*, IO_STATUS_BLOCK*, void*, ULONG,
                                           ULONG, ULONG, ULONG, void*, ULONG)>(call);
    uint32_t attributes[6] = {0};  // length, root, name, attributes, descriptor, quality of service
    uint32_t name[2] = {0};        // lengths, buffer
    // Object attributes are required here. The name may be absent, but if there is a pointer to
    // it, it must be readable.
    if (!call.Arg(2) || !ReadGuest(call.run, call.Arg(2), attributes, sizeof attributes) ||
        (attributes[2] && !ReadGuest(call.run, attributes[2], name, sizeof name))) {
        call.failure = "NtCreateFile: unreadable object attributes";
        return 0;
    }
    // The length must be the 24 bytes of the 32-bit layout. The host function is still called
    // after a mismatch, and OnTrap stops the run afterwards.
    if (attributes[0] != sizeof attributes) {
        call.failure = "NtCreateFile given OBJECT_ATTRIBUTES of " + std::to_string(attributes[0]) + " bytes";
    }
    // The first word packs two 16-bit lengths in bytes, the used one low and the capacity high.
    // The name need not be terminated, so it is copied by length: 10 bytes give 5 characters.
    std::vector<char> nameBytes = call.ReadMemory(name[1], name[0] & 0xFFFF);
    std::u16string nameText(nameBytes.size() / 2, u'\0');
    std::memcpy(nameText.data(), nameBytes.data(), nameText.size() * 2);
    UNICODE_STRING objectName = {(USHORT)(name[0] & 0xFFFF), (USHORT)(name[0] >> 16), nameText.data()};
    std::vector<char> descriptor = attributes[4] ? ReadDescriptor(call, attributes[4]) : std::vector<char>();
    // RootDirectory: a handle the simulation gave out, as the program holds it (signed, as Handle reads one).
    OBJECT_ATTRIBUTES object = {sizeof(OBJECT_ATTRIBUTES), (HANDLE)(intptr_t)(int32_t)attributes[1],
                                attributes[2] ? &objectName : nullptr, attributes[3],
                                attributes[4] ? descriptor.data() : nullptr, (void*)(uintptr_t)attributes[5]};
    HANDLE file = 0;
    IO_STATUS_BLOCK status = {};
    NTSTATUS result = function(call.Arg(0) ? &file : nullptr, call.Arg(1), &object, call.Arg(3) ? &status : nullptr,
                               call.Pointer(4), call.Arg(5), call.Arg(6), call.Arg(7), call.Arg(8), call.Pointer(9),
                               call.Arg(10));
    // As with other NT calls, a negative status is a failure, and neither the handle nor the
    // status block is then written.
    if (result >= 0 && call.Arg(0)) {
        uint32_t handle = HandleValue(file);
        WriteGuest(call.run, call.Arg(0), &handle, sizeof handle);
    }
    if (result >= 0 && call.Arg(3)) {
        uint32_t block[2] = {(uint32_t)status.Status, (uint32_t)status.Information};
        WriteGuest(call.run, call.Arg(3), block, sizeof block);
    }
    return (uint32_t)result;
}

// cdecl: the caller pops. The program formats numbers only, with one conversion at most.
// STARTUPINFOA and PROCESS_INFORMATION as a 32-bit program lays them out: 68 and 16 bytes.
uint32_t ServeCreateProcessA(Call& call)
{
    // The size of the 32-bit structure. The host's own may be larger, so the fields are picked out
    // by their 32-bit offsets.
    const uint32_t StartupSize = 68;
    uint32_t startupAddress = call.Arg(8);
    STARTUPINFOA startup = {};
    if (startupAddress) {
        std::vector<char> bytes = call.ReadMemory(startupAddress, StartupSize);
        // The size, the flags (at 44) and the show mode (at 48) are carried over. The other fields
        // stay zero on the host, so the title, desktop and standard handles do not reach the
        // simulation.
        std::memcpy(&startup.cb, bytes.data(), 4);
        std::memcpy(&startup.dwFlags, bytes.data() + 44, 4);
        std::memcpy(&startup.wShowWindow, bytes.data() + 48, 2);
        if (startup.cb != StartupSize) {
            call.failure = "CreateProcessA given a STARTUPINFOA of " + std::to_string(startup.cb) + " bytes";
        }
    }
    PROCESS_INFORMATION started = {};
    // Windows may change the command line in place, so it goes through Buffer, with room for the
    // terminator, and is written back. A null command line counts as "" for the size, and Buffer
    // still passes null.
    BOOL result = CreateProcessA(call.Text(0), call.Buffer(1, 1 + std::strlen(call.Text(1) ? call.Text(1) : "")),
                                 (LPSECURITY_ATTRIBUTES)call.Pointer(2), (LPSECURITY_ATTRIBUTES)call.Pointer(3),
                                 call.Arg(4), call.Arg(5), call.Pointer(6), call.Text(7),
                                 startupAddress ? &startup : nullptr, call.Arg(9) ? &started : nullptr);
    if (result && call.Arg(9)) {
        // Two handles and two ids, 16 bytes in the 32-bit layout, shortened by HandleValue and
        // written when the process was started.
        uint32_t out[4] = {HandleValue(started.hProcess), HandleValue(started.hThread), started.dwProcessId,
                           started.dwThreadId};
        WriteGuest(call.run, call.Arg(9), out, sizeof out);
    }
    return (uint32_t)result;
}

// Checks the format before use, because the host call has to be given its arguments explicitly: a
// format may contain one conversion of a plain integer, and anything beyond that is a failure.
uint32_t ServeWsprintfA(Call& call)
{
    const char* format = call.Text(1);
    int conversions = 0;
    for (const char* at = format; at && *at; ++at) {
        // "%%" prints a percent sign and takes no argument, so both characters are skipped without
        // counting.
        if (*at == '%' && at[1] == '%') {
            ++at;
        } else if (*at == '%') {
            ++conversions;
            // Skips the width and the minus sign to reach the conversion letter: in "%08x" two
            // characters are skipped and the x is accepted. A letter such as s would need its
            // pointer translated, so it is refused.
            if (!std::strchr("%diux", at[std::strspn(at + 1, "0123456789-") + 1])) {
                call.failure = std::string("wsprintfA: format \"") + format + "\" is not served";
                return 0;
            }
        }
    }
    if (!format || conversions > 1) {
        call.failure = "wsprintfA: format not served";
        return 0;
    }
    // Windows writes only the text and its terminator, up to 1,025 bytes: a small buffer near the
    // top of the stack is as good as any.
    char buffer[1025];
    int length = conversions ? wsprintfA(buffer, format, (int)call.Arg(2)) : wsprintfA(buffer, format);
    // The length leaves out the terminator, hence the + 1.
    if (!WriteGuest(call.run, call.Arg(0), buffer, (size_t)length + 1)) {
        call.failure = "wsprintfA: unwritable buffer";
    }
    return (uint32_t)length;
}

// Adds a stub at the next free place and returns its address. The services and trapNames must grow
// together, because OnTrap uses one number for both.
uint32_t AddTrap(Run& run, const std::string& name, const Service* service)
{
    uint32_t index = (uint32_t)run.services.size();
    // The call is served by a hook on this address, before "ret n" pops the arguments
    // (stdcall), or "ret" leaves them to the caller (cdecl, or not served).
    uint8_t stub[TrapStride] = {0xC3, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90};
    // "ret n" is C2 and a 16-bit count: four arguments give C2 10 00, which pops 16 bytes. For
    // none, for -1 and for a function not served, the plain "ret" stays.
    if (service && service->arguments > 0) {
        stub[0] = 0xC2;
        stub[1] = (uint8_t)(4 * service->arguments);
        stub[2] = 0;
    }
    uint32_t address = TrapBase + index * TrapStride;
    uc_mem_write(run.uc, address, stub, sizeof stub);
    run.services.push_back(service);
    run.trapNames.push_back(name);
    return address;
}

uint32_t ReadRegister(uc_engine* uc, int id)
{
    uint32_t value = 0;
    uc_reg_read(uc, id, &value);
    return value;
}

// Valid while a trap's hook is running, when EIP still stands on the stub.
uint32_t CurrentTrap(Call& call)
{
    return (ReadRegister(call.uc, UC_X86_REG_EIP) - TrapBase) / TrapStride;
}

// Keeps the first failure, the one nearest the cause, and ends the emulation. Callers must still
// return by themselves.
void Stop(Run& run, const std::string& failure)
{
    if (run.result.failure.empty()) {
        run.result.failure = failure;
    }
    uc_emu_stop(run.uc);
}

std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// A stdcall function pops its own arguments: a caller that pops them again right after the
// call declared it as cdecl, and its stack is out of balance from here on.
bool CallerPopsAgain(Run& run, uint32_t returnAddress, const Service& service)
{
    // "add esp, n" with a small n is 83 C4 n. After Sleep, with one argument, the bytes looked for
    // are 83 C4 04. If the code cannot be read, the zeros match nothing.
    uint8_t code[3] = {0};
    uc_mem_read(run.uc, returnAddress, code, 3);
    // Functions without arguments and cdecl ones (-1) are left out; after a cdecl call this
    // instruction is correct.
    return service.arguments > 0 && code[0] == 0x83 && code[1] == 0xC4 &&
           code[2] == 4 * service.arguments;
}

// Runs before an instruction in the trap page executes, and does the whole call there: check the
// caller, serve, write back, set EAX. The stub's "ret" then returns to the program.
void OnTrap(uc_engine* uc, uint64_t address, uint32_t, void* data)
{
    Run& run = *(Run*)data;
    uint32_t trap = (uint32_t)(address - TrapBase) / TrapStride;
    // A proper call hits the start of a stub that exists; any other address in the page means that
    // the program jumped astray.
    if (address % TrapStride || trap >= run.services.size()) {
        Stop(run, "emulator fault: a jump into the traps at " + Hex((uint32_t)address));
        return;
    }
    const std::string& name = run.trapNames[trap];
    const Service* service = run.services[trap];
    if (!service) {
        Stop(run, "import not served: " + name);
        return;
    }
    Call call{run, uc, ReadRegister(uc, UC_X86_REG_ESP), {}, {}, {}, {}, {}, {}, {}};
    // Arg(-1) is the word at the stack pointer, where the call instruction put the return address.
    uint32_t returnAddress = call.Arg(-1);
    // Catches an imbalance from earlier code before the arguments are trusted: the pointer must be
    // a multiple of 4 and inside the stack, at least 64 bytes above its bottom.
    if (call.stack % 4 || call.stack < StackBase + 64 || call.stack > StackBase + StackSize) {
        Stop(run, "stack out of balance at the call of " + name + ": " + Hex(call.stack));
        return;
    }
    // The return address must lie in the image. One outside it suggests that the stack pointer is
    // off by some words although it passed the check above.
    if (returnAddress != ExitSentinel &&
        (returnAddress < run.image->base || returnAddress >= run.image->base + run.image->size)) {
        Stop(run, name + " called from outside the program: " + Hex(returnAddress));
        return;
    }
    uint32_t value = service->serve(call);
    // Comes before WriteBack, so a call that failed in the runner leaves the program's memory as
    // it was, apart from what its serving function wrote directly.
    if (!call.failure.empty()) {
        Stop(run, name + ": " + call.failure);
        return;
    }
    call.WriteBack();
    uc_reg_write(uc, UC_X86_REG_EAX, &value);
    run.result.calls++;
    // Skipped after ExitProcess, which does not return, so the bytes behind that call say nothing
    // about the caller's stack.
    if (!run.result.exited && CallerPopsAgain(run, returnAddress, *service)) {
        Stop(run, "stack out of balance after " + name + " (called at " + Hex(returnAddress) +
                      "): the caller pops the arguments the function already popped");
    }
}

void OnBlock(uc_engine*, uint64_t address, uint32_t, void* data)
{
    Run& run = *(Run*)data;
    // The count covers one run. Block 10,000,000 still passes, and the next one stops the run.
    if (++run.blocks > BlockLimit) {
        Stop(run, "ran past the limit of " + std::to_string(BlockLimit) + " blocks of instructions, at " +
                      Hex((uint32_t)address));
    }
}

// Reports an access to an address where nothing is mapped, with the instruction that made it.
// Returning false tells the emulator that the page was not supplied, so the access is not retried.
bool OnUnmapped(uc_engine* uc, uc_mem_type type, uint64_t address, int, int64_t, void* data)
{
    Run& run = *(Run*)data;
    const char* kind = type == UC_MEM_FETCH_UNMAPPED ? "fetch" : type == UC_MEM_WRITE_UNMAPPED ? "write" : "read";
    Stop(run, std::string("emulator fault: ") + kind + " of unmapped " + Hex((uint32_t)address) +
                  " at " + Hex(ReadRegister(uc, UC_X86_REG_EIP)));
    return false;
}

// Parses a path once in the life of the process and keeps refusals too. A file rewritten under the
// same path is therefore not read again. The map is not freed, and its elements do not move, so
// Run may keep a pointer to an image.
const Image& CachedImage(const std::string& path)
{
    static std::map<std::string, Image>* images = new std::map<std::string, Image>();
    auto found = images->find(path);
    if (found == images->end()) {
        found = images->emplace(path, LoadImage(path)).first;
    }
    return found->second;
}

// Maps the four regions, copies the program in as a loader would, and connects its imports.
bool MapImage(Run& run)
{
    const Image& image = *run.image;
    if (uc_mem_map(run.uc, image.base, image.size, UC_PROT_ALL) != UC_ERR_OK ||
        uc_mmio_map(run.uc, StackBase, StackSize, ReadDevice, run.stackMemory, WriteDevice,
                    run.stackMemory) != UC_ERR_OK ||
        uc_mem_map(run.uc, TrapBase, TrapSize, UC_PROT_READ | UC_PROT_EXEC) != UC_ERR_OK ||
        uc_mmio_map(run.uc, DataBase, DataSize, ReadDevice, run.dataMemory, WriteDevice,
                    run.dataMemory) != UC_ERR_OK) {
        run.result.failure = "the emulator could not map the program";
        return false;
    }
    // The smaller size guards against a header length that runs past the end of the file.
    uc_mem_write(run.uc, image.base, image.file.data(), std::min<size_t>(image.headerSize, image.file.size()));
    for (const Section& section : image.sections) {
        // Copies no more than the section has in memory: 0x1234 bytes in memory and 0x1400 in the
        // file give 0x1234. When memory is larger, the remainder keeps the zeros of the fresh
        // mapping.
        size_t size = std::min(section.size ? section.size : section.fileSize, section.fileSize);
        // A section whose bytes would run past the end of the file is not copied and stays zero.
        if (section.fileOffset + size <= image.file.size() && size > 0) {
            uc_mem_write(run.uc, section.address, image.file.data() + section.fileOffset, size);
        }
    }
    // Has to follow the sections, because the slots lie in the image and copying a section would
    // overwrite them.
    for (const Import& import : image.imports) {
        uint32_t trap = AddTrap(run, import.dll + "!" + import.name, FindService(import.name));
        uc_mem_write(run.uc, import.slot, &trap, 4);
    }
    return true;
}

// One emulator a program file, set up once: its image mapped, its imports pointed at traps and
// the translated code kept. Each run restores the image where a run changed it, clears the
// stack and starts from the saved registers.
struct Engine {
    // The hooks point at this member, which is why engines are allocated with new and kept by
    // pointer.
    Run run;
    std::vector<char> image;  // the mapped image as set up
    // Working space for the comparison in PrepareRun, kept so that a run does not allocate it
    // again.
    std::vector<char> imageNow;
    // Saved with the stack pointer set and before any code has run.
    uc_context* registers = nullptr;
};

// Builds an engine ready for PrepareRun, or returns nullptr with the reason in refusal.
Engine* SetUpEngine(const std::string& exePath, RunResult& refusal)
{
    const Image& image = CachedImage(exePath);
    if (!image.refusal.empty()) {
        refusal.failure = image.refusal;
        return nullptr;
    }
    Engine* engine = new Engine();
    Run& run = engine->run;
    run.image = &image;
    run.stackMemory = (char*)std::aligned_alloc(0x1000, StackSize);
    run.dataMemory = (char*)std::aligned_alloc(0x1000, DataSize);
    if (uc_open(UC_ARCH_X86, UC_MODE_32, &run.uc) != UC_ERR_OK || !MapImage(run)) {
        refusal.failure = run.result.failure.empty() ? "the emulator could not start" : run.result.failure;
        delete engine;
        return nullptr;
    }
    uc_hook traps;
    uc_hook blocks;
    uc_hook faults;
    // The end of a hook's range is inclusive, hence the - 1.
    uc_hook_add(run.uc, &traps, UC_HOOK_CODE, (void*)OnTrap, &run, TrapBase, TrapBase + TrapSize - 1);
    // A range whose start is above its end means all addresses to the emulator.
    uc_hook_add(run.uc, &blocks, UC_HOOK_BLOCK, (void*)OnBlock, &run, 1, 0);
    uc_hook_add(run.uc, &faults, UC_HOOK_MEM_UNMAPPED, (void*)OnUnmapped, &run, 1, 0);
    engine->image.resize(image.size);
    engine->imageNow.resize(image.size);
    // Taken after MapImage, so the copy includes the trap addresses in the import slots, and
    // restoring it keeps the imports connected.
    uc_mem_read(run.uc, image.base, engine->image.data(), image.size);
    // 16 bytes below the top, at 0x0013FFF0; PrepareRun writes the return address at this same
    // place, so the two offsets must agree.
    uint32_t stack = StackBase + StackSize - 16;
    uc_reg_write(run.uc, UC_X86_REG_ESP, &stack);
    uc_context_alloc(run.uc, &engine->registers);
    uc_context_save(run.uc, engine->registers);
    return engine;
}

// Engines live as long as the process, one a program file.
Engine* CachedEngine(const std::string& exePath, RunResult& refusal)
{
    static std::map<std::string, Engine*>* engines = new std::map<std::string, Engine*>();
    auto found = engines->find(exePath);
    if (found != engines->end()) {
        return found->second;
    }
    Engine* engine = SetUpEngine(exePath, refusal);
    // A failed setup is not kept, so the next call tries again, though with the image as first
    // parsed.
    if (engine) {
        (*engines)[exePath] = engine;
    }
    return engine;
}

// Puts an engine back to its starting state. It must run before every emulation, the first
// included, since it also places the return address on the stack.
void PrepareRun(Engine& engine)
{
    Run& run = engine.run;
    run.result = RunResult();
    run.blocks = 0;
    // The functions belong to the world of the last run, so the program has to look them up again.
    run.lateFunctions.clear();
    run.nextData = DataBase;
    uc_mem_read(run.uc, run.image->base, engine.imageNow.data(), engine.imageNow.size());
    // Writes the image back only if the run changed it, because a write can make the emulator
    // discard code it has translated.
    if (engine.imageNow != engine.image) {
        uc_mem_write(run.uc, run.image->base, engine.image.data(), engine.image.size());
    }
    std::memset(run.stackMemory, 0, StackSize);
    // After the clearing, which would otherwise wipe it.
    std::memcpy(run.stackMemory + StackSize - 16, &ExitSentinel, 4);
    uc_context_restore(run.uc, engine.registers);
}

}  // namespace

// Runs the program from its entry point to its end in whatever simulated world is set up at the
// time. A refusal or a setup error comes back as a failure, without anything having been run.
RunResult RunProgram(const std::string& exePath)
{
    RunResult refusal;
    Engine* engine = CachedEngine(exePath, refusal);
    if (!engine) {
        return refusal;
    }
    PrepareRun(*engine);
    Run& run = engine->run;
    // The last three arguments are the end address, the time limit and the instruction limit. The
    // zeros set no limits, so the hooks are what ends a run.
    uc_err error = uc_emu_start(run.uc, run.image->base + run.image->entry, 0, 0, 0);
    // Neither a proper exit nor a failure from a hook: the emulator stopped by itself, for example
    // at an instruction it cannot execute, and its own error text is used.
    if (!run.result.exited && run.result.failure.empty()) {
        uint32_t eip = ReadRegister(run.uc, UC_X86_REG_EIP);
        run.result.failure = std::string("emulator fault: ") + uc_strerror(error) + " at " + Hex(eip);
    }
    // Returned as a copy, because the next PrepareRun on this engine clears the result.
    return run.result;
}

}  // namespace emu
