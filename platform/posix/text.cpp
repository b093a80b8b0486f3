// UTF-16 <-> UTF-8 with utfcpp. utfcpp throws on bad input; a host's path or a
// document's text may be anything. A file name on Linux is any bytes, so a
// byte outside a valid UTF-8 sequence travels through UTF-16 as the lone
// trail surrogate U+DC80..U+DCFF and comes back as itself (the escape
// Python's file system encoding uses); other lone surrogates become U+FFFD.
#include "platform/text.h"

#include <cstdint>
#include <iterator>

#include <utf8cpp/utf8.h>

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// A surrogate pair carries the code point less kFirstPaired, ten bits in
// each half.
constexpr char16_t kFirstLead = 0xD800;
constexpr char16_t kLastLead = 0xDBFF;
constexpr char16_t kFirstTrail = 0xDC00;
constexpr char16_t kLastTrail = 0xDFFF;
constexpr char32_t kFirstPaired = 0x10000;
constexpr int kBitsPerHalf = 10;

bool is_lead(char16_t unit) { return unit >= kFirstLead && unit <= kLastLead; }
bool is_trail(char16_t unit) { return unit >= kFirstTrail && unit <= kLastTrail; }

// Only bytes 0x80..0xFF are ever invalid UTF-8, so the escapes of the bytes
// fill U+DC80..U+DCFF exactly.
constexpr char16_t kEscapeBase = 0xDC00;
constexpr char16_t kFirstEscape = 0xDC80;
constexpr char16_t kLastEscape = 0xDCFF;

bool is_escape(char16_t unit) { return unit >= kFirstEscape && unit <= kLastEscape; }

char32_t paired(char16_t lead, char16_t trail) {
  return kFirstPaired + ((char32_t(lead) - kFirstLead) << kBitsPerHalf) + (char32_t(trail) - kFirstTrail);
}

}  // namespace

std::string utf16_to_ansi(const std::u16string &text) {
  std::string out;
  out.reserve(text.size());
  auto sink = std::back_inserter(out);
  for (size_t index = 0; index < text.size(); ++index) {
    const char16_t unit = text[index];
    char32_t code_point = unit;
    if (is_lead(unit) && index + 1 < text.size() && is_trail(text[index + 1])) {
      code_point = paired(unit, text[index + 1]);
      ++index;
    } else if (is_escape(unit)) {
      out.push_back(static_cast<char>(unit - kEscapeBase));
      continue;
    } else if (is_lead(unit) || is_trail(unit)) {
      // A lone half of a pair; the unit after a lone lead is looked at again.
      code_point = kReplacement;
    }
    sink = utf8::append(static_cast<uint32_t>(code_point), sink);
  }
  return out;
}

std::u16string ansi_to_utf16(const std::string &text) {
  std::u16string out;
  out.reserve(text.size());
  auto sink = std::back_inserter(out);
  auto from = text.begin();
  while (from != text.end()) {
    auto bad = utf8::find_invalid(from, text.end());
    sink = utf8::utf8to16(from, bad, sink);
    if (bad == text.end()) break;
    out.push_back(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(*bad)));
    from = bad + 1;
  }
  return out;
}

// A file name is its bytes here: the escapes above already carry any of them.
std::string utf16_to_path(const std::u16string &path) { return utf16_to_ansi(path); }
std::u16string path_to_utf16(const std::string &path) { return ansi_to_utf16(path); }

}  // namespace platform
