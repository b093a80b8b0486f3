// One tag's values as text for the `tags` command: numbers, fractions or
// quoted text, capped so that a long array stays one line.
#pragma once

#include <cstdint>
#include <string>

#include "zemtiffn.h"

namespace zemtiff {

inline constexpr uint32_t kMaxValuesShown = 16;
inline constexpr uint32_t kMaxTextShown = 200;

// The tag's values, "... (N more)" past the cap; for a tag whose data the
// driver left in the file (flag 8), where they lie.
std::string describe_values(ZemtTag *tag);

// A RATIONAL's or SRATIONAL's value as a number; 0 for a zero denominator.
double rational_value(uint32_t type, uint32_t numerator, uint32_t denominator);

}  // namespace zemtiff
