// Names of the codes some tags hold (Compression 5 is "LZW") and of TIFF's
// field types as a file stores them.
#pragma once

#include <cstdint>

namespace zemtiff {

// The name of `value` of tag `tag` when the tag holds a known code, else null.
const char *code_name(uint32_t tag, uint32_t value);

// "BYTE" ... "DOUBLE", "IFD", with 7 as "UNDEFINED" (the tag engine's type 7
// is its UTF-16 text, the file's is undefined bytes); null for other types.
const char *stored_type_name(uint32_t type);

}  // namespace zemtiff
