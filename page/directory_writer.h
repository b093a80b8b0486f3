// Placement and encoding of a closing page's directory.
//
// A new page's directory goes into the room reserved in front of its data
// when it fits, else to the end of the file; a read page's goes back to its
// old place when it fits there, keeping unchanged out-of-line values where
// they lie. Every value written goes to room that nothing the chain reaches
// uses, and the write that makes the directory visible comes last: the link
// (page/link.cpp), or the directory's own write over its old self. So a
// close cut short leaves the document as it was. Entries, and the
// out-of-line values that get new places, are written in ascending tag
// order, as TIFF readers require, whatever the order of the tag list.
#pragma once

#include <cstdint>
#include <vector>

#include "support/tiff_vocabulary.h"
#include "zemtiffn.h"

struct TiffPage;

// One entry of the directory being written.
struct DirectoryEntry {
  ZemtTag *tag = nullptr;
  uint16_t id = 0;
  uint16_t fileType = 0;   // the type written into the entry
  uint32_t fetchType = 0;  // the type the values are asked in (0: as stored)
  uint32_t count = 0;
  uint64_t size = 0;     // bytes of the values in the file
  bool inFile = false;   // the values were left in the file (flag 8)
  bool changed = false;  // the host changed the values since open
  // Out-of-line values: where they go, and whether that is a new place,
  // where they are written.
  uint32_t offset = 0;
  bool writeValues = false;

  bool outOfLine() const { return size > tiff::kInlineValueSize; }
};

// The entries of the written tags, in ascending tag order; a tag number met
// twice is written once, from its first tag.
std::vector<DirectoryEntry> directory_entries(const std::vector<ZemtTag *> &written);
