// The stand-in engines of the version check and what the check makes of
// each: the table the tests of both platforms run through the catalogue.
#pragma once

#include <cstdint>
#include <string>

namespace fixtures {

struct VersionCase {
  const char *engine;
  int32_t major, minor;
  bool passes;
  const char *phrase;  // the third line's phrase when it fails
};

inline constexpr VersionCase kVersions[] = {
    {"zemtiffn_51_180_0_0", 51, 180, true, ""},
    {"zemtiffn_51_179_9_9", 51, 179, false, "is version 51.179"},
    {"zemtiffn_50_999", 50, 999, false, "is version 50.999"},
    {"zemtiffn_52_0", 52, 0, true, ""},
    {"zemtiffn_60_1", 60, 1, true, ""},
    {"zemtiffn_60", 60, 0, true, ""},
    {"zemtiffn_empty_version", 0, 0, false, "has no version information"},
    {"zemtiffn_empty_translations", 0, 0, false, "has no version information"},
    {"zemtiffn_no_file_version", 0, -1, true, ""},
    {"zemtiffn_no_var_file_info", 0, -1, true, ""},
    {"zemtiffn_other_table", 0, -1, true, ""},
    {"zemtiffn_no_block", 0, -1, true, ""},
};

// The warning of a failing case, line by line, under the caption "Can't load
// file driver".
inline std::string version_warning(const VersionCase &c) {
  return std::string(
             "Couldn't load file driver for TIFF (*.TIF) files.\n"
             "It requires a ZEMTIFF library of version 51.180 or newer.\n"
             "The loaded version of ZEMTIFF ") +
         c.phrase +
         ".\n"
         "You may receive this warning for other file drivers also.";
}

}  // namespace fixtures
