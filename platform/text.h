// Text service: UTF-16 to and from the ANSI code page (UTF-8 here).
#pragma once

#include <string>

namespace platform {

// Invalid input converts with U+FFFD in place of each bad sequence.
std::string utf16_to_ansi(const std::u16string &text);
std::u16string ansi_to_utf16(const std::string &text);

}  // namespace platform
