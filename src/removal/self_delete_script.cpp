#include "platform/hand_off_folder.h"
#include "platform/path_text.h"
#include "platform/start_program.h"
#include "platform/system_paths.h"
#include "removal/removal_steps.h"

const char ScriptBaseName[] = "delme";
const char ScriptExtension[] = ".bat";
const int ScriptNumberLimit = 200;
// The script names paths through the copy's folder five times, the system folder three times
// (the interpreter and ping twice) and the folder's own name five times: elevated, where the
// copy's folder lies in the system's Temp, that fits for a Windows folder of up to 174
// characters. A script that would not fit is not written.
const int ScriptTextSize = 2048;

// The script's text, every line ending in CR LF after a leading empty line. Seven control
// characters stand for what is filled in when the script is written: \1 this program's own
// file, \2 the folder it stands in (without a trailing backslash), \3 the script itself, \4
// the folder's own name, \5 the system's command interpreter, \6 DELTREE of Windows 95, 98
// and ME and \7 the system's ping with its count. The text names everything by its full path
// and holds no variable of the environment, which a program of the user's may set for the
// user: the program knows which interpreter will read it.
// The loop ends: a program's file that cannot go (held open, or made read-only again) is tried
// once for each of the script's own arguments ("x x x ...", see StartScript), each try pausing
// without using the processor; with none left the script leaves the copy, its folder and
// itself, and jumps past its last lines to "e". Neither interpreter can count otherwise
// without a variable of the environment, whose room command.com may lack.
const char CopyLoopScript[] = "\r\n@echo off\r\n:myLabel\r\nif \"%1\"==\"\" goto e\r\nshift\r\ndel \"\1\"\r\n"
                              "if exist \"\1\" \7 127.0.0.1\r\nif exist \"\1\" goto myLabel\r\n";
// A command interpreter reads a script again for each line: once the script is deleted it runs
// nothing more. cmd.exe runs the rest of the line it has read, so it removes the folder on the
// same line, named from the folder above it. Where the interpreter holds the script open until
// it ends (Wine's does), the script is only marked for deletion and the folder is not empty
// yet: a second interpreter, the system's own by its full path and without the user's AutoRun,
// goes on trying after the first has ended, a second apart (the system's ping) for half a
// minute: tries back to back were all over before a first interpreter that was slow to end, or
// a program that held the script a moment (a scanner), let the script go. Both interpreters
// run the parenthesised loop's two commands each time. The line ends the interpreter: it would
// read the script again by its path for a next line, and once "rd" has freed the folder's name
// any program may make a folder and a script there. "if" takes everything after it on the
// line, "&" too: the parentheses keep "exit" out of it.
const char FolderEndScript[] =
    "cd /d \"\2\\..\" & del \"\3\" & rd \4 & (if exist \4 start \"\" /b \"\5\" /d /c "
    "\"for /l %%i in (1,1,30) do (if exist \4 rd \4 & if exist \4 \7 127.0.0.1)\") & exit\r\n:e\r\n";
// command.com knows no "&": DELTREE removes the folder, the script in it and all, and the
// script's next line is never read. Only where DELTREE could not run does command.com reach the
// line after it, whose "cd /d" it refuses.
const char DeltreeScript[] = "\6 /y \"\2\"\r\n";
// Run from a folder that is not its own (started by hand), the script leaves the folder alone.
const char ScriptEndScript[] = "del \"\3\"\r\n:e\r\n";
const char LastFill = 7;
const char InterpreterName[] = "cmd.exe";
// The interpreter reads the script by a name relative to its working folder: a path of the
// user's TEMP on its command line would be read for variables first. /d: without the user's
// AutoRun; /v:off: without the user's delayed expansion, which would read "!" in a path as a
// variable.
const char InterpreterArguments[] = "/d /v:off /c .\\";
const char DeltreePath[] = "\\COMMAND\\DELTREE.EXE";
const char NtPing[] = "\\ping.exe -n 2";
const char Win9xPing[] = "\\ping.exe -n 4";
// command.com takes at most 127 characters after its name: "/c", the script's path in quotes
// and its arguments must fit.
const int BatchTailSize = 120;
const char Try[] = " x";

// Converts an ANSI path into the OEM code page; 1 when it converts back to the same path.
static int ConvertToOem(const char* path, char* oemPath)
{
    char back[MAX_PATH];
    DWORD length = (DWORD)lstrlenA(path) + 1;
    CharToOemBuffA(path, oemPath, length);
    OemToCharBuffA(oemPath, back, length);
    return SameText(path, back);
}

// The command interpreter reads a script in the OEM code page, where an accented letter of the
// ANSI code page has another byte (or none): a path written as ANSI names a folder that does not
// exist. The path goes in converted, or as its short form where it has no OEM form of its own.
static int ConvertToInterpreterPath(const char* path, char* oemPath)
{
    char shortPath[MAX_PATH];
    return ConvertToOem(path, oemPath) ||
           (FitsPath(GetShortPathNameA(path, shortPath, MAX_PATH)) &&
            ConvertToOem(shortPath, oemPath));
}

// Appends a path for the command interpreter, which reads "%" as the start of a variable:
// each "%" is written as "%%" so that the script names exactly this path. 0 when the path has
// no form the interpreter can read (a quote among them), or the text would not fit.
static int AppendScriptPath(char* text, const char* ansiPath)
{
    char path[MAX_PATH];
    if (!ConvertToInterpreterPath(ansiPath, path)) {
        return 0;
    }
    for (int i = 0; path[i]; ++i) {
        // A quote would end the quoted path early, and the rest of it would run as commands.
        if (path[i] == '"') {
            return 0;
        }
        const char* piece = path[i] == '%' ? "%%" : 0;
        char single[2] = {path[i], 0};
        if (!AppendText(text, ScriptTextSize, piece ? piece : single)) {
            return 0;
        }
    }
    return 1;
}

// Appends the script's text, filling in the texts that its control characters stand for.
static int AppendScriptText(char* text, const char* script, const char* const* fills)
{
    for (; *script; ++script) {
        char single[2] = {*script, 0};
        if (!(*script <= LastFill ? AppendScriptPath(text, fills[*script - 1])
                                  : AppendText(text, ScriptTextSize, single))) {
            return 0;
        }
    }
    return 1;
}

// The system's own command interpreter, by its full path: no other one is looked for.
static int FindInterpreter(char* path)
{
    return FitsPath(GetSystemDirectoryA(path, MAX_PATH)) && EndWithBackslash(path, MAX_PATH) &&
           AppendText(path, MAX_PATH, InterpreterName);
}

// A program of the system's by its full path, in the folder that findFolder names. command.com
// takes a blank for the end of a command's name: a folder with one gets none.
static int FindSystemProgram(char* path, UINT(WINAPI* findFolder)(LPSTR, UINT), const char* name)
{
    return FitsPath(findFolder(path, MAX_PATH)) && !ContainsText(path, " ") && AppendText(path, MAX_PATH, name);
}

// The system's ping.exe, with the pause it makes between two tries of the script's loop: one
// second on Windows NT, in the system folder; three on 95, 98 and ME, in the Windows folder,
// where the command line holds fewer tries.
static int FindPing(char* ping)
{
    return RunsOnWindowsNt() ? FindSystemProgram(ping, GetSystemDirectoryA, NtPing)
                             : FindSystemProgram(ping, GetWindowsDirectoryA, Win9xPing);
}

// Kept out of line: its buffers and the script's text would make one stack frame larger than a
// page, which this program, built without stack probes, must not have. 0 when the text does not
// fit or names a path the interpreter cannot read; else 2 where the script removes the folder
// that the first run made, and 1 where it leaves its folder alone.
__attribute__((noinline)) static int BuildScriptText(char* text, const char* program, const char* folder,
                                                     const char* scriptPath)
{
    char folderPath[MAX_PATH];
    char folderName[MAX_PATH];
    char interpreter[MAX_PATH];
    char deltree[MAX_PATH];
    char ping[MAX_PATH];
    CopyText(folderPath, MAX_PATH, folder);
    folderPath[lstrlenA(folderPath) - 1] = 0;  // the trailing backslash
    const char* const fills[] = {program, folderPath, scriptPath, folderName, interpreter, deltree, ping};
    text[0] = 0;
    // Without ping (a system folder with a blank, which no Windows setup makes) there is no script.
    if (!FindPing(ping) || !AppendScriptText(text, CopyLoopScript, fills)) {
        return 0;
    }
    if (!FindHandOffFolderName(folderPath, folderName) || !FindInterpreter(interpreter)) {
        return AppendScriptText(text, ScriptEndScript, fills);
    }
    if (!RunsOnWindowsNt() && FindSystemProgram(deltree, GetWindowsDirectoryA, DeltreePath) &&
        !AppendScriptText(text, DeltreeScript, fills)) {
        return 0;
    }
    return 2 * AppendScriptText(text, FolderEndScript, fills);
}

// Starts the script hidden (out of line, for the same reason), with one argument for each try
// of its loop, as many as its command line holds. On Windows NT its interpreter is the system's
// own, by its full path, never one that a file class of the user's names. It runs from the
// folder above the folder that the first run made (the interpreter's console keeps the folder
// it starts in busy, under Wine for as long as any interpreter of it runs), or beside a script
// elsewhere, and names the script from there. On Windows 95, 98 and ME the shell starts it from
// TEMP, outside the folder that DELTREE removes.
__attribute__((noinline)) static void StartScript(const char* folder, const char* scriptPath, int ownFolder)
{
    char workingFolder[MAX_PATH];
    char interpreter[MAX_PATH];
    char arguments[MAX_PATH];
    const char* program = scriptPath;
    int capacity = BatchTailSize - lstrlenA(scriptPath);
    arguments[0] = 0;
    if (!RunsOnWindowsNt()) {
        if (!FindTempFolder(workingFolder)) {
            workingFolder[0] = 0;
        }
    } else {
        int length = lstrlenA(folder);
        if (ownFolder) {
            // The first run's folder has an ASCII name: the backslash before it ends the folder above.
            --length;
            while (length > 0 && folder[length - 1] != '\\') {
                --length;
            }
        }
        CopyText(workingFolder, MAX_PATH, folder);
        workingFolder[length] = 0;
        if (!FindInterpreter(interpreter) || !CopyText(arguments, MAX_PATH, InterpreterArguments) ||
            !AppendText(arguments, MAX_PATH, scriptPath + length)) {
            return;
        }
        program = interpreter;
        capacity = MAX_PATH;
    }
    int tries = 0;
    while (AppendText(arguments, capacity, Try)) {
        tries = 1;
    }
    if (tries) {
        StartProgram(program, arguments, workingFolder, SW_HIDE, FALSE, 0);
    }
}

// Creates the first free delmeN.bat in the folder, N from 1 to the limit; returns the open file, or
// INVALID_HANDLE_VALUE when no number is free or the name would not fit.
static HANDLE CreateScriptFile(const char* folder, char* scriptPath)
{
    char basePath[MAX_PATH];
    char number[16];
    if (!JoinPath(basePath, folder, ScriptBaseName)) {
        return INVALID_HANDLE_VALUE;
    }
    for (int n = 1; n <= ScriptNumberLimit; ++n) {
        wsprintfA(number, "%i", n);
        if (!JoinPath(scriptPath, basePath, number) ||
            !AppendText(scriptPath, MAX_PATH, ScriptExtension)) {
            return INVALID_HANDLE_VALUE;
        }
        HANDLE script = CreateFileA(scriptPath, GENERIC_WRITE, 0, 0, CREATE_NEW,
                                    FILE_FLAG_SEQUENTIAL_SCAN, 0);
        if (script != INVALID_HANDLE_VALUE) {
            return script;
        }
    }
    return INVALID_HANDLE_VALUE;
}

// This program's own file and the folder it is in, with a trailing backslash; 0 when its path
// is unknown or names no file. Windows takes "/" for a separator as well.
static int FindRunningFolder(char* program, char* folder)
{
    if (!FindModulePath(program) || !CopyText(folder, MAX_PATH, program)) {
        return 0;
    }
    // A path without a file name after the folder names no program: the script's loop would
    // wait for a folder to go.
    char* cut = FindLastSeparator(folder);
    int named = (*cut == '\\' || *cut == '/') && cut[1];
    cut[1] = 0;
    return named;
}

// This run's own file cannot be deleted while it runs: a hidden script beside it keeps trying
// until the run has ended, then deletes itself and, in the folder the first run made for the
// copy, that folder.
void ScheduleSelfDelete()
{
    char program[MAX_PATH];
    char folder[MAX_PATH];
    char scriptPath[MAX_PATH];
    char text[ScriptTextSize];

    if (!FindRunningFolder(program, folder)) {
        return;
    }
    HANDLE script = CreateScriptFile(folder, scriptPath);
    if (script == INVALID_HANDLE_VALUE) {
        return;
    }
    int built = BuildScriptText(text, program, folder, scriptPath);
    DWORD length = (DWORD)lstrlenA(text);
    DWORD written;
    if (built && (!WriteFile(script, text, length, &written, 0) || written != length)) {
        built = 0;
    }
    CloseHandle(script);
    if (!built) {
        // A script cut short (a full disk), or naming its paths in letters the interpreter reads
        // as others, would delete some other file, or run its last line on part of a path.
        DeleteFileA(scriptPath);
        return;
    }
    // del passes over a read-only, hidden or system file: a removal run started by hand from an
    // install that was read-only gave its own file that attribute back.
    SetFileAttributesA(program, FILE_ATTRIBUTE_NORMAL);
    StartScript(folder, scriptPath, built == 2);
}
