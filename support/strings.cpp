// Wide and ANSI strings in locked blocks, and the string-object forms built
// on them.
#include "support/strings.h"

#include <cstring>
#include <new>
#include <string>

#include <boost/shared_ptr.hpp>

#include "platform/text.h"
#include "support/memory.h"

namespace {

// The converted text, terminator included, in a locked block; null when the
// conversion or the block finds no memory.
template <typename Char, typename Convert>
Char *convert_into_block(Convert convert) {
  std::basic_string<Char> converted;
  try {
    converted = convert();
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  const size_t bytes = (converted.size() + 1) * sizeof(Char);
  auto *block = static_cast<Char *>(MemAllocLocked(bytes, 0));
  if (block == nullptr) return nullptr;
  std::memcpy(block, converted.c_str(), bytes);
  return block;
}

}  // namespace

char *WideToAnsi(const char16_t *wide) {
  if (wide == nullptr) return nullptr;
  return convert_into_block<char>([wide] { return platform::utf16_to_ansi(std::u16string(wide)); });
}

char16_t *AnsiToWide(const char *ansi) {
  if (ansi == nullptr) return nullptr;
  return convert_into_block<char16_t>([ansi] { return platform::ansi_to_utf16(std::string(ansi)); });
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
