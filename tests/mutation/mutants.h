// Damaged copies of a sound document, made the ways files are damaged in
// the wild and by hostile hands: flipped bytes, counts and offsets pointed
// past the end of the file or at each other, entries repeated or of no
// known type, chains that loop or lead out of the file, and truncation.
// Each mutant is a function of the source and its seed alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mutation {

struct Mutant {
  std::vector<uint8_t> bytes;
  std::string how;  // the changes made, for a failure's message
};

Mutant Mutate(const std::vector<uint8_t> &source, uint32_t seed);

}  // namespace mutation
