// Deleting a file in a folder that the user's own settings name (the shortcuts). On Vista and
// later the removal runs elevated, while any program of the user may set those values and make
// links and junctions in the user's folders: the file is deleted only where it is the item the
// path names, never what a link on the way leads to.
#ifndef OWN_ITEMS_H
#define OWN_ITEMS_H

#include "platform/platform_services.h"

// Deletes the file at path, read-only or not, where it is a plain file that the path reaches
// through no link or junction; 1 when it is gone. On Windows 95, 98 and ME, which know no links
// and give the user every right, the file is deleted as the product's own files are.
// The path is changed while it is checked, and given back as it was.
int DeleteOwnFile(char* path);

#endif
