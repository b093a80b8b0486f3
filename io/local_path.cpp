#include "io/local_path.h"

#include "platform/files.h"
#include "platform/text.h"

namespace {

constexpr char16_t kFileScheme[] = u"file://";
constexpr size_t kFileSchemeLength = 7;

char16_t ascii_lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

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

void StripFileScheme(std::u16string *path) {
  if (path->size() < kFileSchemeLength) return;
  for (size_t i = 0; i < kFileSchemeLength; ++i) {
    if (ascii_lower((*path)[i]) != kFileScheme[i]) return;
  }
  path->erase(0, kFileSchemeLength);
}

bool LocalPathText(const std::u16string &path, std::string *out) {
  try {
    *out = platform::utf16_to_ansi(path);
    return true;
  } catch (...) {
    platform::set_last_error(platform::kErrorNotEnoughMemory);
    return false;
  }
}
