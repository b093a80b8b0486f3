// libtiff_fields.h - fields of a directory that libtiff hands out in its own
// shape, read into plain values for the oracle's readers.
#ifndef ZEM_TESTS_ORACLE_LIBTIFF_FIELDS_H
#define ZEM_TESTS_ORACLE_LIBTIFF_FIELDS_H

#include <tiffio.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace oracle {

// The three channels of the current directory's ColorMap, one after the
// other, as the file holds them; nullopt when it has none.
std::optional<std::vector<uint64_t>> color_map(TIFF *tif);

}  // namespace oracle

#endif  // ZEM_TESTS_ORACLE_LIBTIFF_FIELDS_H
