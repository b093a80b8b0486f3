// Wide and ANSI strings in locked blocks, and the string-object forms built
// on them.
#include "support/strings.h"

#include <cstring>
#include <new>

#include <boost/shared_ptr.hpp>

#include "platform/text.h"
#include "support/memory.h"

char *WideToAnsi(const char16_t *wide) {
  if (wide == nullptr) return nullptr;
  std::string converted;
  try {
    converted = platform::utf16_to_ansi(std::u16string(wide));
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  auto *block = static_cast<char *>(MemAllocLocked(converted.size() + 1, 0));
  if (block == nullptr) return nullptr;
  std::memcpy(block, converted.c_str(), converted.size() + 1);
  return block;
}

char16_t *AnsiToWide(const char *ansi) {
  if (ansi == nullptr) return nullptr;
  std::u16string converted;
  try {
    converted = platform::ansi_to_utf16(std::string(ansi));
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  size_t units = converted.size() + 1;
  auto *block = static_cast<char16_t *>(MemAllocLocked(units * sizeof(char16_t), 0));
  if (block == nullptr) return nullptr;
  std::memcpy(block, converted.c_str(), units * sizeof(char16_t));
  return block;
}

// The holder takes the block before anything else can throw, so it is freed
// whichever way the function is left. A failed conversion throws
// std::bad_alloc like any other allocation of the string object.
std::string ToNarrowString(const std::u16string &wide) {
  boost::shared_ptr<char> block(WideToAnsi(wide.c_str()), MemFreeLocked);
  if (!block) throw std::bad_alloc();
  return std::string(block.get());
}

std::u16string ToWideString(const std::string &narrow) {
  boost::shared_ptr<char16_t> block(AnsiToWide(narrow.c_str()), MemFreeLocked);
  if (!block) throw std::bad_alloc();
  return std::u16string(block.get());
}
