// The blocks a copied page carries with it. A tag whose values are offsets
// (support/tiff_vocabulary.h, kOffsetTags) points at more data in its
// source file: a sub-directory, an old-style JPEG table or stream. A copy of
// the tag alone would point at nothing, or at unrelated bytes, in its new
// place. So the tag copy reads every such block from the source while the
// source is at hand, and the copy's close writes them into fresh room and
// gives the tags the new offsets.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

struct TiffDoc;
struct TiffPage;

// One entry of a carried directory: its values in host order.
struct CarriedEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  std::vector<uint8_t> values;
  // When the values are offsets: the block each one points at, or -1 for a
  // value that stays as it is (0, nothing).
  std::vector<int32_t> blocks;
};

struct CarriedBlock {
  uint32_t source = 0;  // where it lies in the source file
  uint32_t length = 0;  // its bytes there (a block of bytes)
  uint32_t tag = 0;     // the page's tag it was carried for: named when it cannot be placed
  bool directory = false;
  std::vector<uint8_t> bytes;         // a block of bytes, unless it lies in a piece of the page
  std::vector<CarriedEntry> entries;  // a directory's, in the source's order
  int32_t next = -1;                  // a directory: the next one of its chain
  // A block of bytes within a strip or tile of the page itself goes where
  // that piece goes, `delta` bytes into it: StripOffsets or TileOffsets,
  // 0 for none.
  uint32_t pieceTag = 0;
  uint32_t piece = 0;
  uint32_t delta = 0;
};

// A tag of the copy whose values are to become the new offsets of blocks.
struct CarriedTag {
  uint32_t tag = 0;
  std::vector<uint32_t> values;  // as copied: the source's offsets
  std::vector<int32_t> blocks;   // the block of each value, -1 to keep it
};

struct Carried {
  std::vector<CarriedBlock> blocks;
  std::vector<CarriedTag> tags;
  // Each block once, however many values point at it: by where it lies in
  // the file of `source`, the page its blocks were read from last.
  const TiffPage *source = nullptr;
  std::map<std::pair<uint32_t, uint32_t>, int32_t> byteBlocks;  // by offset and length
  std::map<uint32_t, int32_t> directories;                      // by offset
  uint64_t bytes = 0;                                           // held in the blocks, bounded by the source's size
};

// The copy of tag `tag` of type `type` from page `from` into page `to`
// holds `values`; when they are offsets, every block they point at is read
// from `from`'s file now and carried by `to`. 0; or kErrBlockOutsideFile,
// kErrBlockLoop or kErrBlockBound (the tag is left in property
// kPropBlockTag of `from`'s document), or the code of a read.
int32_t carry_blocks(TiffPage *from, TiffPage *to, uint32_t tag, uint32_t type, const std::vector<uint32_t> &values);

// Whether the values of tag `tag` of type `type` point at blocks a copy
// carries.
bool carries_blocks(uint32_t tag, uint32_t type);

// The closing page's carried blocks, written one after another from the end
// of the file, and its tags pointed at them. Tags the host changed since
// the copy are left as the host made them. 0 or a code; nothing the chain
// reaches is written.
int32_t write_carried_blocks(TiffPage *page);

void carried_free(Carried *carried);

// `code`, with `tag` left in kPropBlockTag of `doc` for the host to name.
int32_t carried_failure(TiffDoc *doc, int32_t code, uint32_t tag);
