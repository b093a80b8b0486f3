// Names of TIFF tags and of the tag engine's value types, for display.
#pragma once

#include <cstdint>
#include <string>

namespace zemtiff {

// The TIFF 6.0 name of a tag (a few widely registered later tags too), or
// null when it has none.
const char *tiff_tag_name(uint32_t id);
// A tag for messages: "ImageWidth (256)", or "tag 40000" without a name.
std::string tag_text(uint32_t id);

// "BYTE", "ASCII", ... for the engine's value types, null for others.
const char *value_type_name(uint32_t type);
// value_type_name, or "type 99" for a type it has no name for.
std::string value_type_label(uint32_t type);

// A tag as users write it: a number (decimal or 0x hex, 1 to 65535) or a
// name of tiff_tag_name, in any case. False when it is neither.
bool tag_id_of(const std::string &text, uint32_t *id);
// An engine value type by its name of value_type_name, in any case; false
// for none.
bool value_type_of(const std::string &text, uint32_t *type);

}  // namespace zemtiff
