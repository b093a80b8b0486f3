// The bytes of the file a page uses, read from its directory as the file
// has it: for a wipe, which zeroes what no page uses any more.
#pragma once

#include <cstdint>
#include <vector>

struct TiffDoc;

// Bytes `start` up to `end` (exclusive).
struct ByteRange {
  uint32_t start = 0;
  uint32_t end = 0;
};

// Appends the ranges the page whose directory lies at `ifd` uses: the
// directory itself, its values out of line, its strips or tiles, its
// old-style JPEG stream and tables, and the same of the directories it
// points at (sub-IFDs, EXIF, GPS, interoperability). Every range lies within
// the file. Bytes reached only through an offset held by a tag the driver
// does not know are not found. 0, or the code of a read that failed.
int32_t page_extents(TiffDoc *doc, uint32_t ifd, std::vector<ByteRange> *out);

// Sorts `ranges` and joins those that meet or overlap.
void merge_ranges(std::vector<ByteRange> *ranges);

// The parts of `ranges` (merged) outside `kept` (merged).
std::vector<ByteRange> ranges_outside(const std::vector<ByteRange> &ranges, const std::vector<ByteRange> &kept);
