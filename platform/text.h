// Text service: UTF-16 to and from the ANSI code page, and to and from the
// form in which paths reach the other services of this layer.
//
// POSIX: the ANSI code page is UTF-8, and a path is its file name's bytes.
// Windows: the ANSI code page is the system's (CP_ACP); a path handed to the
// files, modules and version-info services as std::string is UTF-8, which
// they decode to the wide form the file system takes.
#pragma once

#include <string>

namespace platform {

// POSIX: lossless for file names: each byte of `text` outside a valid UTF-8
// sequence becomes U+DC80..U+DCFF (0xDC00 + the byte), and utf16_to_ansi
// turns those units back into the same bytes, so ansi -> utf16 -> ansi gives
// the bytes it started with. Any other lone surrogate converts to U+FFFD.
// Windows: a character the code page lacks (a lone surrogate among them)
// becomes the code page's default character; a byte sequence that is not
// text of the code page converts as the system converts it. Neither throws
// anything but std::bad_alloc.
std::string utf16_to_ansi(const std::u16string &text);
std::u16string ansi_to_utf16(const std::string &text);

// POSIX: exactly utf16_to_ansi and ansi_to_utf16, escapes included.
// Windows: strict UTF-8, so that a path reaches the file system exactly or
// not at all: a lone surrogate, or a byte sequence that is not UTF-8, gives
// an empty result; an empty result for a text that is not empty is the sign
// of a name no file can have (ERROR_INVALID_NAME for the files service).
std::string utf16_to_path(const std::u16string &path);
std::u16string path_to_utf16(const std::string &path);

}  // namespace platform
