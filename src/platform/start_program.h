// How this program starts other programs. With an administrator's rights it must not start
// anything that a program of the user's can choose: the shell finds what opens a file in
// HKEY_CLASSES_ROOT, where the user's own classes win over the system's, so on Windows NT a
// program is started by its full path with CreateProcessA. On Windows 95, 98 and ME, where the
// user holds every right anyway, the shell starts it as it always has.
#ifndef START_PROGRAM_H
#define START_PROGRAM_H

#include "platform/platform_services.h"

// Starts program (a full path) with arguments (or none) in folder, shown as showCommand; does
// not wait for it. On Windows NT the program gets this run's inheritable handles where
// passHandles is 1. Where process is not 0 it receives the started process's handle, for the
// caller to close, or 0 where Windows gives none (95, 98 and ME). 1 when it started.
int StartProgram(const char* program, const char* arguments, const char* folder, int showCommand, int passHandles,
                 HANDLE* process);

#endif
