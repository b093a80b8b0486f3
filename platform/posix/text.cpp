// UTF-16 <-> UTF-8 with utfcpp. utfcpp throws on bad input; a host's path or a
// document's text may be anything, so bad sequences are replaced instead.
#include "platform/text.h"

#include <cstdint>
#include <iterator>

#include <utf8cpp/utf8.h>

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_lead(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_trail(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string utf16_to_ansi(const std::u16string &text) {
  std::string out;
  out.reserve(text.size());
  auto sink = std::back_inserter(out);
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t u = text[i];
    char32_t cp = u;
    if (is_lead(u) && i + 1 < text.size() && is_trail(text[i + 1])) {
      cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
      ++i;
    } else if (is_lead(u) || is_trail(u)) {
      // A lone half of a pair; the unit after a lone lead is looked at again.
      cp = kReplacement;
    }
    sink = utf8::append(static_cast<uint32_t>(cp), sink);
  }
  return out;
}

std::u16string ansi_to_utf16(const std::string &text) {
  std::string valid;
  valid.reserve(text.size());
  utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(valid), static_cast<uint32_t>(kReplacement));
  std::u16string out;
  out.reserve(valid.size());
  utf8::utf8to16(valid.begin(), valid.end(), std::back_inserter(out));
  return out;
}

}  // namespace platform
