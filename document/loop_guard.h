// What the page directory index holds or has held: the IFD offsets, in an
// offset set, so that a chain leading back to one of them ends the walk without a
// scan of the whole offset array per page; and the blocks those directories
// cover, so that an edit can tell whether a block it writes over lies on
// another directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "document/offset_set.h"

// A directory's block as the index knows it: its offset and entry count.
struct IfdBlock {
  uint32_t ifd = 0;
  uint16_t entries = 0;
};

struct IfdLoopGuard {
  OffsetSet offsets;  // every offset the offset array holds or has held
  // Directory blocks by start: one past the last byte of the longest block
  // seen at that start (count, entries and link). Only an overlap check
  // needs them, so they are taken in when one asks: entries 1 to
  // `blocksTaken` of the index arrays, then the blocks set aside in
  // `retired`.
  std::map<uint32_t, uint64_t> blocks;
  uint64_t longestBlock = 0;
  uint32_t blocksTaken = 0;
  // Blocks the arrays may no longer show: those of directories an edit
  // stored, and those of entries an edit replaced or removed.
  std::vector<IfdBlock> retired;
  size_t retiredTaken = 0;
  bool stale = false;  // lost track (no memory): take in the whole index first
  // The link where the chain was last found to end: the directory whose it
  // is (0 for none found yet) and what it held, 0 or the value that ended
  // the walk (a loop, an offset no directory can have).
  uint32_t endIfd = 0;
  uint32_t endLink = 0;
};

struct TiffDoc;

// The changes to the arrays that move entries to other places keep the
// block record's count of entries taken in step (ifd_order.cpp reports them
// here): one entry inserted at `at`; `n` entries removed from `first`;
// anything else, after which every entry is taken in again.
void index_blocks_inserted(TiffDoc *doc, uint32_t at);
void index_blocks_removed(TiffDoc *doc, uint32_t first, uint32_t n);
void index_blocks_rearranged(TiffDoc *doc);
