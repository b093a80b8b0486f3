// What the page directory index holds or has held: the IFD offsets, as a hash
// set, so that a chain leading back to one of them ends the walk without a
// scan of the whole offset array per page; and the blocks those directories
// cover, so that an edit can tell whether a block it writes over lies on
// another directory.
#pragma once

#include <cstdint>
#include <map>
#include <unordered_set>

struct IfdLoopGuard {
  std::unordered_set<uint32_t> offsets;  // every offset the offset array holds or has held
  // Directory blocks by start: one past the last byte of the longest block
  // seen at that start (count, entries and link).
  std::map<uint32_t, uint64_t> blocks;
  uint64_t longestBlock = 0;
  bool stale = false;  // lost track (no memory): take in the whole index first
};
