/*
 * Prepares callers' paths for the files service, turning exceptions into false with a last error
 * set; ANSI paths are widened first, then share the UTF-16 conversion.
 */
#include "io/local_path.h"

#include <iterator>

#include "platform/files.h"
#include "platform/text.h"

namespace {

constexpr char16_t kFileScheme[] = u"file://";
// The array's size counts its terminating zero, so 8 becomes 7, the units to erase.
constexpr size_t kFileSchemeLength = std::size(kFileScheme) - 1;

char16_t ascii_lower(char16_t unit) {
  return (unit >= u'A' && unit <= u'Z') ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
}

}  // namespace

bool ReadWidePath(const void *path, std::u16string *out) {
  if (path == nullptr) {
    platform::set_last_error(platform::kErrorPathNotFound);
    return false;
  }
  try {
    out->assign(static_cast<const char16_t *>(path));
    return true;
  } catch (...) {
    platform::set_last_error(platform::kErrorNotEnoughMemory);
    return false;
  }
}

bool HasSchemePrefix(const std::u16string &path, std::u16string_view prefix) {
  if (path.size() < prefix.size()) return false;
  for (size_t index = 0; index < prefix.size(); ++index) {
    // Only the path is folded: an upper-case letter in `prefix` would never match.
    if (ascii_lower(path[index]) != prefix[index]) return false;
  }
  return true;
}

void StripFileScheme(std::u16string *path) {
  if (HasSchemePrefix(*path, kFileScheme)) path->erase(0, kFileSchemeLength);
}

bool LocalPathText(const std::u16string &path, std::string *out) {
  try {
    *out = platform::utf16_to_path(path);
    // Empty text from a non-empty path means the conversion failed; an empty path succeeds as
    // empty.
    if (out->empty() && !path.empty()) {
      platform::set_last_error(platform::kErrorInvalidName);
      return false;
    }
    return true;
  } catch (...) {
    platform::set_last_error(platform::kErrorNotEnoughMemory);
    return false;
  }
}

bool AnsiPathText(const char *path, std::string *out) {
  try {
    // The widening runs outside LocalPathText's own try block, so its exceptions are caught here.
    return LocalPathText(platform::ansi_to_utf16(path), out);
  } catch (...) {
    platform::set_last_error(platform::kErrorNotEnoughMemory);
    return false;
  }
}
