// Paths of the default I/O functions: zero-terminated UTF-16 from the caller,
// the text service's path form for the files service. None of these throws.
#pragma once

#include <string>
#include <string_view>

// False (last error "path not found") for a null path or when memory runs out.
bool ReadWidePath(const void *path, std::u16string *out);
// True when `path` begins with `prefix` (lower case), written in any case.
bool HasSchemePrefix(const std::u16string &path, std::u16string_view prefix);
// Drops a leading "file://", written in any case.
void StripFileScheme(std::u16string *path);
// False when the conversion cannot be made: last error "not enough memory",
// or "invalid name" for a path no file can have (on Windows, one that is not
// valid UTF-16). On POSIX every path converts, lone surrogates as the text
// service escapes or replaces them.
bool LocalPathText(const std::u16string &path, std::string *out);
// The same for a path in the ANSI code page, which is the path form itself
// only on POSIX.
bool AnsiPathText(const char *path, std::string *out);
