// Draws a simulated machine from fuzzer input: registry values, TEMP, the program's own path, the
// names in the picture folder, which operations fail, the product's window and process, whether
// the wide functions and short names are there, a registry link among the product's keys, and
// the ANSI code page (Western, or Japanese with names whose last letter's second byte is that of "\").
#ifndef DRAW_WORLD_H
#define DRAW_WORLD_H

#include <fuzzer/FuzzedDataProvider.h>

#include "sim/product_items.h"

// Returns whether the drawn Windows is an NT (its command interpreter cmd.exe, else command.com).
bool DrawWorld(FuzzedDataProvider& input);

// Runs the script the second run started, if any, as the drawn Windows would once both runs have
// ended; stops at a script the interpreter cannot run and at anything it leaves in TEMP.
void RunStartedScript(bool nt, const sim::Footprint& before);

// Stops the run at any change since before that is not the uninstaller's own, at any item of the
// product that should be gone and is not, at a planted DLL loaded, or at any handle left open.
void StopAtWrongEndState(const sim::ProductItems& items, const sim::RequiredRemovals& required,
                         const sim::Footprint& before);

#endif
