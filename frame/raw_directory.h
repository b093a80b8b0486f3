// Directories read as the file holds them, outside any page: the ones a page
// points at (sub-IFDs, Exif, GPS) and a page's own, for the wipe. Nothing
// here trusts a count or an offset further than the file reaches: only the
// entries and values that lie in the file are read, and nothing is
// allocated for more than that.
#pragma once

#include <cstdint>
#include <vector>

#include "support/tiff_vocabulary.h"

struct TiffDoc;

// One entry: tag, type and count in host order, the value field as the file
// has it.
struct RawEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  uint8_t field[tiff::kInlineValueSize] = {};

  uint64_t size() const { return uint64_t{tiff::type_size(type)} * count; }
  bool inline_values() const { return size() <= tiff::kInlineValueSize; }
  // The offset of values out of line, in the document's byte order `big`.
  uint32_t offset(bool big) const;
};

struct RawDirectory {
  bool found = false;    // its entry count lies in the file
  uint32_t stated = 0;   // the entries its count states
  std::vector<RawEntry> entries;  // those of them that lie whole in the file
  bool linked = false;   // every entry and the link lie in the file
  uint32_t next = 0;     // the link, when `linked`
};

// The directory at `offset`. 0, with out->found false when its count does
// not lie in the file; or the code of a read that failed.
int32_t read_raw_directory(TiffDoc *doc, uint32_t offset, RawDirectory *out);

// Whether the `size` bytes at `offset` lie in the file, behind the header.
bool block_in_file(TiffDoc *doc, uint64_t offset, uint64_t size);

// The `size` bytes at `offset`, which block_in_file found in the file. 0 or
// the code of the read.
int32_t read_block(TiffDoc *doc, uint32_t offset, uint32_t size, std::vector<uint8_t> *out);

// The values of a SHORT, LONG or IFD entry as numbers, as many of them as
// the file holds (none for another type). *whole, when asked, says whether
// all of them were there. 0 or the code of a read.
int32_t read_entry_numbers(TiffDoc *doc, const RawEntry &entry, std::vector<uint32_t> *out, bool *whole = nullptr);

// The values of an entry as bytes in the file's order: `entry.size()` bytes,
// which block_in_file found in the file when they lie out of line. 0 or the
// code of the read.
int32_t read_entry_bytes(TiffDoc *doc, const RawEntry &entry, std::vector<uint8_t> *out);
