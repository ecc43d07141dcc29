// The product's own key, read by both runs: the first to test its rights where the product lies,
// the second to find what it removes.
#ifndef PRODUCT_KEY_H
#define PRODUCT_KEY_H

#include "platform/platform_services.h"

// Reads the string value valueName of the product key below root into out (MAX_PATH bytes),
// emptied first. 1 when out holds the value with its terminator; 0 when the key or the value is
// missing, is not read whole, or fills the buffer without a terminator (out is then empty).
int ReadProductValue(HKEY root, const char* valueName, char* out);

#endif
