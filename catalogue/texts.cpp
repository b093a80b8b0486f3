/*
 * Fetches localised strings by asking for the length first and then filling a buffer of that size
 * plus a zero byte, substitutes arguments into them, and cuts the result to fit a fixed buffer. No
 * state is kept here, so each call looks its text up again.
 */
#include "catalogue/texts.h"

#include <cstring>
#include <type_traits>

#include "zemlocn.h"

namespace catalogue {

std::string localised_driver_name() {
  int32_t length = LocTextLength(kDriverNameKey);
  if (length < 0) length = 0;
  std::vector<char> scratch(size_t(length) + 1, '\0');
  const char *name = LocTextGet(scratch.data(), kDriverNameKey, uint32_t(scratch.size()));
  return name == nullptr ? std::string{} : std::string(name);
}

std::string text_for(const char *key) {
  uint32_t size = 0;
  uintptr_t ref = LocTextFind(key, &size);
  if (ref == 0) return key;  // the size given is then the key's own
  std::vector<char> buffer(size_t(size) + 1, '\0');
  const char *text = LocTextFetch(buffer.data(), ref, size);
  return text == nullptr ? std::string{} : std::string(text);
}

std::string format_text(const std::string &format, const std::vector<FormatArgument> &arguments) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    // A lone % at the end of the format is ordinary text.
    if (c != '%' || i + 1 >= format.size()) {
      out += c;
      continue;
    }
    char kind = format[i + 1];
    if (kind == '%') {
      out += '%';
      ++i;
    } else if ((kind == 'd' || kind == 'i' || kind == 'u' || kind == 's') && next < arguments.size()) {
      std::visit(
          [&](const auto &value) {
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
              out += value;
            } else {
              out += std::to_string(value);
            }
          },
          arguments[next++]);
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

void copy_cut(const std::string &text, char *buffer, size_t capacity) {
  if (buffer == nullptr || capacity == 0) return;
  size_t n = text.size();
  if (n > capacity - 1) {
    // text[n] is the first byte left out; while it is a UTF-8 continuation byte, the cut moves
    // back to the start of that character. With capacity 2, a single two-byte character leaves an
    // empty string.
    n = capacity - 1;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace catalogue
