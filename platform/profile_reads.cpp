// The reads of the settings service over a back end's profile_value, one
// rule for every back end, so that a setting means the same wherever the
// driver runs.
#include <optional>

#include "platform/settings.h"
#include "platform/settings_value.h"

namespace platform {
namespace {

// A null name is no setting: Windows' reader would answer a list of names.
std::optional<std::string> value_of(const char *section, const char *key) {
  if (section == nullptr || key == nullptr) return std::nullopt;
  return profile_value(section, key);
}

}  // namespace

int32_t profile_text_to_int(const std::string &text) {
  size_t index = 0;
  while (index < text.size() && (text[index] == ' ' || text[index] == '\t')) ++index;
  bool negative = false;
  if (index < text.size() && (text[index] == '-' || text[index] == '+')) negative = text[index++] == '-';
  uint32_t magnitude = 0;
  for (; index < text.size() && text[index] >= '0' && text[index] <= '9'; ++index) {
    magnitude = magnitude * 10u + uint32_t(text[index] - '0');
  }
  return static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
}

// Neither read throws: when the value cannot be had for want of memory, the
// fallback stands.
std::string profile_string(const char *section, const char *key, const char *fallback) {
  try {
    std::optional<std::string> value = value_of(section, key);
    if (value) return *value;
  } catch (...) {
  }
  return fallback != nullptr ? fallback : "";
}

int32_t profile_int(const char *section, const char *key, int32_t fallback) {
  try {
    std::optional<std::string> value = value_of(section, key);
    return value ? profile_text_to_int(*value) : fallback;
  } catch (...) {
    return fallback;
  }
}

}  // namespace platform
