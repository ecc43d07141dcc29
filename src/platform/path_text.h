// Building paths and texts in fixed buffers. Every helper writes only when the whole result,
// terminator included, fits in the buffer, and says whether it did: a path that was cut off
// can name another file, so callers skip the operation instead of acting on it.
#ifndef PATH_TEXT_H
#define PATH_TEXT_H

// Appends text to the terminated string in buffer; 1 when it fitted, 0 (buffer unchanged) when not.
int AppendText(char* buffer, int capacity, const char* text);

// Copies text into buffer; 1 when it fitted, 0 (buffer emptied) when not.
int CopyText(char* buffer, int capacity, const char* text);

// Builds first + second in path (MAX_PATH bytes); 0 (path emptied) when it would not fit.
int JoinPath(char* path, const char* first, const char* second);

// Builds folder + "\" + name in path (MAX_PATH bytes); 0 when it would not fit.
int BuildChildPath(char* path, const char* folder, const char* name);

// Appends a backslash when the text is empty or does not already end with one.
int EndWithBackslash(char* buffer, int capacity);

// The last "\" or "/" in a path, read letter by letter; the path itself when it holds neither.
char* FindLastSeparator(char* path);

// 1 when part starts at a letter of text, with exact case.
int ContainsText(const char* text, const char* part);

// 1 when both texts hold the same bytes.
int SameText(const char* first, const char* second);

// 1 when a registry read left no terminator inside the buffer.
int LacksTerminator(const char* buffer, int capacity);

// The name after this one in a list of names, each ended by a zero and the list by an empty one.
const char* NextName(const char* name);

#endif
