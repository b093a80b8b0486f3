// Names of TIFF tags and of the tag engine's value types, for display.
#pragma once

#include <cstdint>

namespace zemtiff {

// The TIFF 6.0 name of a tag (a few widely registered later tags too), or
// null when it has none.
const char *tiff_tag_name(uint32_t id);

// "BYTE", "ASCII", ... for the engine's value types, null for others.
const char *value_type_name(uint32_t type);

}  // namespace zemtiff
