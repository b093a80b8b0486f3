// Text service: UTF-16 to and from the ANSI code page (UTF-8 here).
#pragma once

#include <string>

namespace platform {

// Lossless for file names: each byte of `text` outside a valid UTF-8
// sequence becomes U+DC80..U+DCFF (0xDC00 + the byte), and utf16_to_ansi turns
// those units back into the same bytes, so ansi -> utf16 -> ansi gives the
// bytes it started with. Any other lone surrogate converts to U+FFFD.
std::string utf16_to_ansi(const std::u16string &text);
std::u16string ansi_to_utf16(const std::string &text);

}  // namespace platform
