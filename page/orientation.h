// Orientation (274): the tag list holds the host's numbering, the file TIFF's.
// Page open maps file values to list values; page close maps them back.
#pragma once

#include <cstdint>

// TIFF value in the file -> value in the tag list; values outside 1 to 8
// read as 1 (top-left, TIFF's default).
inline uint32_t orientation_from_file(uint32_t tiff) {
  static constexpr uint8_t kToHost[9] = {1, 1, 5, 3, 7, 6, 4, 8, 2};
  return tiff >= 1 && tiff <= 8 ? kToHost[tiff] : 1;
}

// Value in the tag list -> TIFF value written. The table covers 0 to 8
// (0 stays 0); any other host value is written as 1, as open would read it.
inline uint32_t orientation_to_file(uint32_t host) {
  static constexpr uint8_t kToFile[9] = {0, 1, 8, 3, 6, 2, 5, 4, 7};
  return host <= 8 ? kToFile[host] : 1;
}
