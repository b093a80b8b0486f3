// Short English texts for the driver's failure codes and the tag engine's.
#pragma once

#include <cstdint>

namespace zemtiff {

// The text of `code`; "unknown error" for a code without one.
const char *error_text(int32_t code);

}  // namespace zemtiff
