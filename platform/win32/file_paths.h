// Paths of the Windows back ends: the text service's path form (UTF-8) from
// the caller, UTF-16 for the W functions, decoded strictly so that the name
// the file system sees is exactly the one the caller meant.
#pragma once

#include <string>

namespace platform::win32 {

// False with ERROR_INVALID_NAME for text that is not valid UTF-8, or
// ERROR_NOT_ENOUGH_MEMORY.
bool wide_path(const std::string &path, std::wstring *out);
// The UTF-8 form of a name the system gave; empty when it cannot be had.
std::string utf8_path(const std::wstring &path);

}  // namespace platform::win32
