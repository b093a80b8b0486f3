// The file as a map: every byte range that the header, a directory, a value
// block or a strip or tile occupies, and the dead space no page reaches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/zemtiff/file_structure.h"

namespace zemtiff {

// Padding: the one byte after an odd-sized block that keeps the next on a
// word boundary, as TIFF asks; it is no dead space, no compaction wins it.
// Zeros: dead space that holds only zeros (what a wipe left of deleted
// pages, or the alignment other writers leave between blocks).
enum class RegionKind { Header, Directory, Values, Data, Padding, Dead, Zeros };

struct Region {
  uint64_t start = 0;
  uint64_t end = 0;  // one past the last byte, never past the end of the file
  RegionKind kind = RegionKind::Dead;
  int page = 0;      // 0 for the header and dead space
  std::string what;  // "page 2 directory", "page 1 strip 3", "page 1 StripOffsets" ...
  uint64_t size() const { return end - start; }
};

// "header", "directory", "values", "data", "padding", "dead", "zeros": the
// stable names of the kinds.
const char *kind_name(RegionKind kind);

// Every occupied range, sorted by start (then end); ranges may overlap in a
// damaged file.
std::vector<Region> occupied_regions(FileBytes &file, const RawFile &raw);

// The occupied ranges with the gaps between them as padding or dead
// regions, in offset order.
std::vector<Region> file_map(const std::vector<Region> &occupied, uint64_t fileSize);

// Dead regions of `map` whose bytes are all zero become zeros regions.
void mark_zeros(std::vector<Region> &map, FileBytes &file);

// Bytes of the file that no occupied range covers, padding left out.
uint64_t dead_bytes(const std::vector<Region> &occupied, uint64_t fileSize);

}  // namespace zemtiff
