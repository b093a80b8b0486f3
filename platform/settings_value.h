// The back ends' half of the settings service: each finds a value its own
// way; the reads of platform/settings.h, shared, make fallbacks and integers
// of what it finds.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The value of `key` in `section` (neither null), or nothing when the file,
// the section or the key is missing. Throws nothing but std::bad_alloc.
std::optional<std::string> profile_value(const char *section, const char *key);

}  // namespace platform
