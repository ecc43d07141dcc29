// Where this program's DLLs come from. Windows looks for a DLL loaded by name in the program's
// own folder and in the current folder before, or instead of, the system folder: the first run
// starts in the install folder and the second in TEMP, and a DLL that another program put there
// under a system DLL's name would run with this program's rights.
#ifndef DLL_SEARCH_H
#define DLL_SEARCH_H

// Limits the search for DLLs loaded by name to the system folder. Called first in each run,
// before any call that may load a DLL. Where Windows lacks the function for that (before
// Windows 8 without its update), it takes the current folder out of the search and loads, from
// the system folder by full path, the DLLs that the program's later calls load by name. On
// Windows 95, 98, NT 4.0 and 2000, which have neither function, it changes nothing.
void LimitDllSearch();

#endif
