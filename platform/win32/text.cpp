// Text through the system's converters. The ANSI side is the code page of the
// system (CP_ACP), as every A function of Windows reads it; paths are strict
// UTF-8, which the W functions then receive unit for unit.
#include "platform/text.h"

#include <windows.h>

#include <climits>
#include <new>

namespace platform {
namespace {

// The converters count in int; a longer text cannot be handed to them.
int checked_length(size_t length) {
  if (length > size_t(INT_MAX)) throw std::bad_alloc();
  return int(length);
}

// No best fit: a character the code page lacks becomes its default
// character rather than a look-alike ("\u2215" must not turn into '/').
std::string from_utf16(UINT codePage, DWORD flags, const std::u16string &text) {
  if (text.empty()) return {};
  const auto *wide = reinterpret_cast<const wchar_t *>(text.data());
  const int length = checked_length(text.size());
  const int bytes = WideCharToMultiByte(codePage, flags, wide, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(size_t(bytes), '\0');
  if (WideCharToMultiByte(codePage, flags, wide, length, out.data(), bytes, nullptr, nullptr) != bytes) return {};
  return out;
}

std::u16string to_utf16(UINT codePage, DWORD flags, const std::string &text) {
  if (text.empty()) return {};
  const int length = checked_length(text.size());
  const int units = MultiByteToWideChar(codePage, flags, text.data(), length, nullptr, 0);
  if (units <= 0) return {};
  std::u16string out(size_t(units), u'\0');
  if (MultiByteToWideChar(codePage, flags, text.data(), length, reinterpret_cast<wchar_t *>(out.data()), units) !=
      units) {
    return {};
  }
  return out;
}

}  // namespace

std::string utf16_to_ansi(const std::u16string &text) { return from_utf16(CP_ACP, WC_NO_BEST_FIT_CHARS, text); }

std::u16string ansi_to_utf16(const std::string &text) { return to_utf16(CP_ACP, 0, text); }

std::string utf16_to_path(const std::u16string &path) { return from_utf16(CP_UTF8, WC_ERR_INVALID_CHARS, path); }

std::u16string path_to_utf16(const std::string &path) { return to_utf16(CP_UTF8, MB_ERR_INVALID_CHARS, path); }

}  // namespace platform
