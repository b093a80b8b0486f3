// Paths of the default I/O functions: zero-terminated UTF-16 from the caller,
// UTF-8 for the files service. None of these throws.
#pragma once

#include <string>
#include <string_view>

// False (last error "path not found") for a null path or when memory runs out.
bool ReadWidePath(const void *path, std::u16string *out);
// True when `path` begins with `prefix` (lower case), written in any case.
bool HasSchemePrefix(const std::u16string &path, std::u16string_view prefix);
// Drops a leading "file://", written in any case.
void StripFileScheme(std::u16string *path);
// False (last error "not enough memory") when the conversion cannot be made;
// text that is not valid UTF-16 converts with replacement characters.
bool LocalPathText(const std::u16string &path, std::string *out);
