// Orientation (tiff::kTagOrientation): a tag list holds the host's
// numbering, the file TIFF's. Page open maps file values to list values; page
// close maps them back; a host that speaks TIFF's numbering maps the same way.
#pragma once

#include <cstdint>

#include "support/tiff_vocabulary.h"

// TIFF value in the file -> value in the tag list; values outside 1 to 8
// read as top-left, TIFF's default.
inline uint32_t orientation_from_file(uint32_t fileValue) {
  static constexpr uint8_t kToHost[9] = {1, 1, 5, 3, 7, 6, 4, 8, 2};
  return fileValue >= 1 && fileValue <= 8 ? kToHost[fileValue] : tiff::kOrientationTopLeft;
}

// Value in the tag list -> TIFF value written. The table covers 0 to 8
// (0 stays 0); any other host value is written as top-left, as open would
// read it.
inline uint32_t orientation_to_file(uint32_t hostValue) {
  static constexpr uint8_t kToFile[9] = {0, 1, 8, 3, 6, 2, 5, 4, 7};
  return hostValue <= 8 ? kToFile[hostValue] : tiff::kOrientationTopLeft;
}
