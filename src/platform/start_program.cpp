#include "platform/start_program.h"

#include "platform/path_text.h"
#include "platform/system_paths.h"

// The program's quoted path, a blank and the arguments (the script's fill a whole path's room).
const int CommandLineSize = 2 * MAX_PATH + 4;

static int StartWithShell(const char* program, const char* arguments, const char* folder, int showCommand)
{
    return (INT_PTR)ShellExecuteA(0, 0, program, arguments, folder, showCommand) > 32;
}

int StartProgram(const char* program, const char* arguments, const char* folder, int showCommand, int passHandles,
                 HANDLE* process)
{
    if (process) {
        *process = 0;
    }
    if (!RunsOnWindowsNt()) {
        return StartWithShell(program, arguments, folder, showCommand);
    }
    char commandLine[CommandLineSize];
    if (!CopyText(commandLine, CommandLineSize, "\"") || !AppendText(commandLine, CommandLineSize, program) ||
        !AppendText(commandLine, CommandLineSize, "\" ") ||
        !AppendText(commandLine, CommandLineSize, arguments ? arguments : "")) {
        return 0;
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = (WORD)showCommand;
    PROCESS_INFORMATION started;
    // The program is named twice: by itself, so that Windows looks for nothing, and first on
    // the command line, where the program reads its own name.
    if (!CreateProcessA(program, commandLine, 0, 0, passHandles, 0, 0, folder && folder[0] ? folder : 0,
                        &startup, &started)) {
        return 0;
    }
    CloseHandle(started.hThread);
    if (process) {
        *process = started.hProcess;
    } else {
        CloseHandle(started.hProcess);
    }
    return 1;
}
