// Conversions between UTF-16 and the ANSI code page (UTF-8 on POSIX).
// Text that does not convert is converted with U+FFFD in place of each
// invalid sequence; a null input gives a null result.
#pragma once

#include <string>

// Locked blocks (MemFreeLocked), zero-terminated; null on allocation failure.
char *WideToAnsi(const char16_t *wide);
char16_t *AnsiToWide(const char *ansi);

std::string ToNarrowString(const std::u16string &wide);
std::u16string ToWideString(const std::string &narrow);
