// The integer reading of a profile value: one rule for every back end, so
// that a setting means the same wherever the driver runs.
#include "platform/settings.h"

namespace platform {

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

}  // namespace platform
