#include "platform/product_key.h"

#include "platform/path_text.h"
#include "product/product_names.h"

int ReadProductValue(HKEY root, const char* valueName, char* out)
{
    // Emptied whole, so that data shorter than the buffer always ends in a terminator.
    for (int i = 0; i < MAX_PATH; ++i) {
        out[i] = 0;
    }
    HKEY productKey;
    // Opened, not created: a missing key is left missing.
    if (RegOpenKeyExA(root, ProductKeyPath, 0, KEY_QUERY_VALUE, &productKey) != ERROR_SUCCESS) {
        return 0;
    }
    DWORD size = MAX_PATH;
    LONG result = RegQueryValueExA(productKey, valueName, 0, 0, (LPBYTE)out, &size);
    RegCloseKey(productKey);
    // Data that fills the whole buffer without a terminator is not a string.
    if (result != ERROR_SUCCESS || LacksTerminator(out, MAX_PATH)) {
        out[0] = 0;
        return 0;
    }
    return 1;
}
