#include "platform/path_text.h"

#include "platform/platform_services.h"

int AppendText(char* buffer, int capacity, const char* text)
{
    int used = lstrlenA(buffer);
    int added = lstrlenA(text);
    if (used + added >= capacity) {
        return 0;
    }
    for (int i = 0; i <= added; ++i) {
        buffer[used + i] = text[i];
    }
    return 1;
}

int CopyText(char* buffer, int capacity, const char* text)
{
    buffer[0] = 0;
    return AppendText(buffer, capacity, text);
}

int EndWithBackslash(char* buffer, int capacity)
{
    char* last = FindLastSeparator(buffer);
    if (*last == '\\' && !last[1]) {
        return 1;
    }
    return AppendText(buffer, capacity, "\\");
}

// In a double-byte ANSI code page (Japanese, Chinese, Korean) the second byte of a letter may be
// that of "\" (0x5C): only a walk from the start, a letter at a time, tells a separator from it.
char* FindLastSeparator(char* path)
{
    char* last = path;
    for (char* c = path; *c; c = CharNextA(c)) {
        if (*c == '\\' || *c == '/') {
            last = c;
        }
    }
    return last;
}

int ContainsText(const char* text, const char* part)
{
    for (; *text; text = CharNextA(text)) {
        int i = 0;
        while (part[i] && text[i] == part[i]) {
            ++i;
        }
        if (part[i] == 0) {
            return 1;
        }
    }
    return 0;
}

int SameText(const char* first, const char* second)
{
    int i = 0;
    while (first[i] && first[i] == second[i]) {
        ++i;
    }
    return first[i] == second[i];
}

const char* NextName(const char* name)
{
    return name + lstrlenA(name) + 1;
}

int LacksTerminator(const char* buffer, int capacity)
{
    for (int i = 0; i < capacity; ++i) {
        if (buffer[i] == 0) {
            return 0;
        }
    }
    return 1;
}

int JoinPath(char* path, const char* first, const char* second)
{
    return CopyText(path, MAX_PATH, first) && AppendText(path, MAX_PATH, second);
}

int BuildChildPath(char* path, const char* folder, const char* name)
{
    return JoinPath(path, folder, "\\") && AppendText(path, MAX_PATH, name);
}
