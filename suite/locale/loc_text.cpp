// The text functions of the localisation library. Where the text of a key
// comes from is the catalogue's business (catalogue.h); a catalogue without
// an entry hands back the key itself, which is how "no localised text" is
// told apart from a translation that happens to read the same.
#include <cstring>

#include "catalogue.h"
#include "zemlocn.h"

namespace {

const char *text_of(const char *key) { return key == nullptr ? "" : catalogue_text(key); }

// The longest prefix of `length` bytes or fewer that does not end inside a
// UTF-8 sequence.
size_t cut_length(const char *text, size_t length, size_t room) {
  if (length <= room) return length;
  size_t n = room;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

const char *copy_cut(char *buffer, const char *text, uint32_t size) {
  if (buffer == nullptr || size == 0) return text;
  size_t n = cut_length(text, std::strlen(text), size - 1);
  std::memmove(buffer, text, n);
  buffer[n] = '\0';
  return buffer;
}

uint32_t size_with_terminator(const char *text) {
  size_t n = std::strlen(text);
  return n >= UINT32_MAX ? UINT32_MAX : uint32_t(n + 1);
}

}  // namespace

extern "C" {

ZEML_API int32_t LocTextLength(const char *key) {
  size_t n = std::strlen(text_of(key));
  return n > size_t(INT32_MAX) ? INT32_MAX : int32_t(n);
}

ZEML_API const char *LocTextGet(char *buffer, const char *key, uint32_t size) {
  return copy_cut(buffer, text_of(key), size);
}

ZEML_API uintptr_t LocTextFind(const char *key, uint32_t *size) {
  const char *text = text_of(key);
  bool localised = key != nullptr && text != key;
  if (size != nullptr) *size = size_with_terminator(text);
  return localised ? reinterpret_cast<uintptr_t>(text) : 0;
}

ZEML_API const char *LocTextFetch(char *buffer, uintptr_t ref, uint32_t size) {
  const char *text = ref == 0 ? "" : reinterpret_cast<const char *>(ref);
  return copy_cut(buffer, text, size);
}

}  // extern "C"
