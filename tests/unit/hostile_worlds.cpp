/*
 * Lists the hostile values and builds the simulated machine in which one of them stands in one
 * place the program reads. A test loops over targets and variants, drops the pairs Applies refuses
 * and hands the rest to ArrangeWorld. That lays down the ordinary installation and the bystanders
 * first and then puts the hostile value over the sample's own, so the order of its steps matters.
 * Traps go in at paths a cut-off name would point to.
 */
#include "hostile_worlds.h"

#include "sample_world.h"

// Indexed by Target, so the order must follow the enum: InstallPathValue is 0 and ModulePath is 4.
const char* const TargetNames[] = {"InstallPath", "Startup", "Programs", "TEMP", "module path"};

namespace {

// A path of exactly length characters that starts like a real folder.
std::string PathOfLength(size_t length, const std::string& start = "C:\\Program Files\\QUENDRA Software\\")
{
    std::string path = start;
    // The default start has 34 characters, so six letters come first and a backslash follows at
    // index 40, then at each further multiple of 40. Each added name stays within 39 letters, and
    // only the whole path is too long.
    while (path.size() < length) {
        path += (path.size() % 40 == 0) ? '\\' : 'q';
    }
    return path.substr(0, length);
}

}  // namespace

std::vector<Variant> Variants()
{
    // A 260-byte buffer holds 259 characters and a terminator, so the lengths step across that
    // limit. The DWORD's size of 4 is given because the literal alone would end at its zero byte.
    return {
        {"empty", true, "", REG_SZ},
        {"one character", true, "C", REG_SZ},
        {"258 characters", true, PathOfLength(258), REG_SZ},
        {"259 characters", true, PathOfLength(259), REG_SZ},
        {"260 characters", true, PathOfLength(260), REG_SZ},
        {"over 260 characters", true, PathOfLength(400), REG_SZ},
        {"260 bytes without terminator", false, PathOfLength(260), REG_SZ},
        {"short, without terminator", false, "C:\\Program Files\\QUENDRA Software\\Dovrance", REG_SZ},
        {"DWORD", false, std::string("C:\\\0", 4), REG_DWORD},
        {"binary", false, std::string("\x01\x02\x03\x04\x05\x06\x07", 7), REG_BINARY},
        {"trailing backslashes", true, "C:\\Program Files\\QUENDRA Software\\Dovrance\\\\\\", REG_SZ},
        {"percent signs", true, "C:\\Program Files\\QUENDRA Software\\Dov%rance%", REG_SZ},
        {"drive root", true, "C:\\", REG_SZ},
        {"doubled backslashes", true, "C:\\\\Program Files\\\\QUENDRA Software\\\\Dovrance", REG_SZ},
        {"percent signs past the script's buffer", true, "C:\\" + std::string(200, '%'), REG_SZ},
        {"a lone backslash", true, "\\", REG_SZ},
    };
}

bool Applies(Target target, const Variant& variant)
{
    // A program's own file cannot be a drive's root, which every path of the world passes through.
    if (target == ModulePath && variant.value == "C:\\") {
        return false;
    }
    // Decided before the general rule below, which would let this text through for every target.
    if (variant.value == "\\") {
        return target == TempPath || target == StartupValue;  // the root of the current drive
    }
    return variant.text || (target != TempPath && target != ModulePath);
}

void ArrangeWorld(Target target, const Variant& variant)
{
    MakeFirstRunWorld();
    InstallFiles(InstallFolder);
    InstallKeysAndShortcuts();
    sim::AddFile("C:\\Documents\\letter.txt", "mine");
    sim::AddFile("C:\\Program Files\\QUENDRA Software\\Kelvar\\kelvar.exe", "other");
    sim::AddKey(HKEY_CURRENT_USER, "Software\\QUENDRA Software\\Kelvar");
    sim::AddKey(HKEY_LOCAL_MACHINE, "Software\\QUENDRA Software\\Kelvar");
    sim::AddFile("C:\\TEMP\\draft.txt", "draft");
    // A hostile TEMP matters where the folder goes there, as an administrator on XP and 2000;
    // and elevated on Vista a copy that cannot name its own folder removes nothing.
    if (target == TempPath || target == ModulePath) {
        sim::SetSecurityModel(sim::SecurityWithoutLabels);
    }

    std::string text = variant.value;
    // What a reader that stops at the first zero sees: the DWORD's four bytes become a bare drive
    // root, while the 260 raw bytes, which hold no zero, stay whole.
    std::string cut = text.find('\0') == std::string::npos ? text : text.substr(0, text.find('\0'));
    switch (target) {
    case InstallPathValue:
    case StartupValue:
    case ProgramsValue: {
        const char* name = target == InstallPathValue ? "InstallPath"
                           : target == StartupValue   ? "StartUp"
                                                      : "Programs";
        const std::string& key = target == InstallPathValue ? ProductKey : ShellFoldersPath;
        if (variant.text) {
            sim::SetStringValue(target == InstallPathValue ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                                key, name, text);
        } else {
            sim::SetRawValue(target == InstallPathValue ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                             key, name, variant.type, text);
        }
        if (cut.size() > 1 && target == InstallPathValue) {
            InstallFiles(cut);
            // Written again once the files are there, so that the variant's exact bytes stand at
            // the end: a text of 259 characters becomes 260 bytes with its terminator, raw bytes
            // get none added.
            sim::SetRawValue(HKEY_LOCAL_MACHINE, ProductKey, "InstallPath", variant.type,
                             variant.text ? text + '\0' : text);
        } else if (cut.size() > 1) {
            sim::AddFile(cut + "\\" + ShortcutName);
        } else if (cut == "\\") {
            sim::AddFile("\\" + ShortcutName);
        }
        break;
    }
    case TempPath:
        if (cut.size() > 1) {
            sim::AddFolder(cut);
        }
        sim::SetTempPath(cut);
        break;
    case ModulePath:
        sim::AddFile(cut, ProgramBytes);
        sim::SetModulePath(cut);
        if (cut.size() >= MAX_PATH) {
            sim::AddFile(cut.substr(0, MAX_PATH - 1), "trap");  // where a cut-off path points
        }
        break;
    }
    // Files at the cut-off forms of the paths built from the value must never be deleted.
    for (const std::string& name : InstalledFileNames) {
        std::string full = cut + "\\" + name;
        // At 257 characters the cut-off path still holds the backslash and one letter of the name.
        // At 258 it would end in the backslash and name no file, so no trap is laid.
        if (full.size() > 259 && cut.size() < 258) {
            sim::AddFile(full.substr(0, 259), "trap");
        }
    }
}
