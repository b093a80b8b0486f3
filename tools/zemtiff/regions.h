// The file as a map: every byte range that the header, a directory, a value
// block or a strip or tile occupies, and the dead space no page reaches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/zemtiff/file_structure.h"

namespace zemtiff {

// Padding: the bytes a writer skips to start the next block on a boundary
// of 2, 4, 8 or 16 bytes (TIFF's word boundary, and wider ones other writers
// choose); it is no dead space, no compaction wins it.
// Dead: bytes that nothing references and that are no such alignment.
// Zeros: dead space that holds only zeros (what a wipe left of deleted
// pages, or room a writer reserved and left unused).
enum class RegionKind { Header, Directory, Values, Data, Padding, Dead, Zeros };
inline constexpr RegionKind kRegionKinds[] = {RegionKind::Header,  RegionKind::Directory, RegionKind::Values,
                                              RegionKind::Data,    RegionKind::Padding,   RegionKind::Dead,
                                              RegionKind::Zeros};

// A file of many pages has a few regions per page; their names are made
// only when printed, so that a command that merely checks them allocates
// nothing per region.
struct Region {
  uint64_t start = 0;
  uint64_t end = 0;  // one past the last byte, never past the end of the file
  RegionKind kind = RegionKind::Dead;
  int page = 0;        // 0 for the header and dead space
  bool sub = false;    // of a page's sub-directory
  bool tiled = false;  // Data: a tile, not a strip
  uint16_t tag = 0;    // Values: the entry's tag
  uint32_t piece = 0;  // Data: the strip or tile
  uint64_t size() const { return end - start; }
  // "page 2 directory", "page 1 strip 3", "page 1 StripOffsets", "dead" ...
  std::string what() const;
};

// "header", "directory", "values", "data", "padding", "dead", "zeros": the
// stable names of the kinds.
const char *kind_name(RegionKind kind);

// Every occupied range, sorted by start (then end); ranges may overlap in a
// damaged file.
std::vector<Region> occupied_regions(FileBytes &file, const RawFile &raw);

// The widest boundary padding aligns to: a gap of 16 bytes or more is dead
// wherever the block after it starts.
inline constexpr uint64_t kWidestAlignment = 16;

// A gap between two blocks is padding when it is shorter than the boundary
// the block after it starts on (the lowest set bit of `end`, at most
// kWidestAlignment), so that skipping it is what put that block there.
bool is_alignment_gap(uint64_t start, uint64_t end);

// The occupied ranges with the gaps between them as padding or dead
// regions, in offset order; what follows the last block is dead.
std::vector<Region> file_map(const std::vector<Region> &occupied, uint64_t fileSize);

// Dead regions of `map` whose bytes are all zero become zeros regions.
void mark_zeros(std::vector<Region> &map, FileBytes &file);

// Bytes of the file that no occupied range covers, padding left out.
uint64_t dead_bytes(const std::vector<Region> &occupied, uint64_t fileSize);

}  // namespace zemtiff
