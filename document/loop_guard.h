// The IFD offsets the page directory index holds or has held, as a hash set,
// so that a chain leading back to one of them ends the walk without a scan of
// the whole offset array per page.
#pragma once

#include <cstdint>
#include <unordered_set>

struct IfdLoopGuard {
  std::unordered_set<uint32_t> offsets;  // every offset the offset array holds or has held
  bool stale = false;                    // lost track (no memory): take in the whole array first
};
