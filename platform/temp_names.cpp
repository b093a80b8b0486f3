// The names of temporary files beside a target, the same in every back end,
// so that a run on either system recognises what another run left.
#include <cstdio>
#include <string>

#include "platform/file_names.h"

namespace platform {
namespace {

constexpr char kSuffix[] = ".tmp";
constexpr size_t kSuffixLength = sizeof kSuffix - 1;
constexpr size_t kSaltDigits = 8;

size_t name_start(const std::string &path) {
#ifdef _WIN32
  const size_t separator = path.find_last_of("\\/");
#else
  const size_t separator = path.rfind('/');
#endif
  return separator == std::string::npos ? 0 : separator + 1;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string temp_name_beside(const std::string &target, uint32_t salt) {
  const size_t start = name_start(target);
  char tail[sizeof ".00000000.tmp"];
  std::snprintf(tail, sizeof tail, ".%08x%s", static_cast<unsigned>(salt), kSuffix);
  return target.substr(0, start) + "." + target.substr(start) + tail;
}

bool is_temp_name_beside(const std::string &name) {
  // ".", at least one character of the target's name, ".", the digits, ".tmp".
  constexpr size_t kShortest = 1 + 1 + 1 + kSaltDigits + kSuffixLength;
  if (name.size() < kShortest || name[0] != '.') return false;
  if (name.compare(name.size() - kSuffixLength, kSuffixLength, kSuffix) != 0) return false;
  const size_t digits = name.size() - kSuffixLength - kSaltDigits;
  if (name[digits - 1] != '.') return false;
  for (size_t k = digits; k < digits + kSaltDigits; ++k) {
    if (!is_hex(name[k])) return false;
  }
  return true;
}

std::string temp_salt_of(const std::string &name) {
  return name.substr(name.size() - kSuffixLength - kSaltDigits, kSaltDigits);
}

}  // namespace platform
