// Tag values as a user writes them on the command line, turned into the
// engine's layout of the tag's type.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zemtiff {

struct ParsedValues {
  std::vector<uint8_t> bytes;  // the values in the engine's layout, host order
  uint32_t count = 0;          // values; for ASCII 0, the engine counts to the NUL
};

// ASCII: the words joined by single spaces. Integers in the range of the
// type; RATIONAL and SRATIONAL as N/D or a decimal; FLOAT and DOUBLE as
// decimals. Throws UsageError (for `command`) naming the word that does not fit.
ParsedValues parse_values(uint32_t type, const std::vector<std::string> &words, const std::string &command);

}  // namespace zemtiff
