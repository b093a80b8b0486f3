// Names of the codes some tags hold (Compression 5 is "LZW") and of TIFF's
// field types as a file stores them.
#pragma once

#include <cstdint>

namespace zemtiff {

// The name of `value` of tag `tag` when the tag holds a known code, else null.
const char *code_name(uint32_t tag, uint32_t value);

// The driver's tag lists number orientations the host's way and turn them
// into TIFF's when a page is written (and back when it is read): a value of
// a list in TIFF's numbering, and a TIFF value as a list holds it. Values
// outside 1 to 8 pass unchanged.
uint32_t orientation_from_list(uint32_t listValue);
uint32_t orientation_for_list(uint32_t tiffValue);

// "BYTE" ... "DOUBLE", "IFD", with 7 as "UNDEFINED" (the tag engine's type 7
// is its UTF-16 text, the file's is undefined bytes); null for other types.
const char *stored_type_name(uint32_t type);

}  // namespace zemtiff
