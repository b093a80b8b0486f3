// Settings service: private-profile reads of "ZEMSUITE.INI".
// The file is $ZEMSUITE_INI when that names a file. Else, on POSIX,
// $XDG_CONFIG_HOME/ZEMSUITE.INI (default ~/.config/ZEMSUITE.INI), else
// /etc/ZEMSUITE.INI: the first that exists; on Windows the bare name, which
// the system looks for in the Windows directory.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The value of `key` in `section`, or `fallback` when the file, the section
// or the key is missing.
std::string profile_string(const char *section, const char *key, const char *fallback);
// The value as an integer (a leading decimal number; 0 when there is none), or
// `fallback` when the key is missing.
int32_t profile_int(const char *section, const char *key, int32_t fallback);
// How profile_int reads a value: a leading decimal number with an optional
// sign, wrapping like a 32-bit integer; 0 when the text has none.
int32_t profile_text_to_int(const std::string &text);

}  // namespace platform
