// The IFD offsets the page directory index holds or has held, as a hash set,
// so that a chain leading back to one of them ends the walk without a scan of
// the whole offset array per page.
#pragma once

#include <cstdint>
#include <unordered_set>

struct IfdLoopGuard {
  std::unordered_set<uint32_t> offsets;  // entries 1 to covered - 1 of the offset array, and every earlier one
  uint32_t covered = 1;                  // values of the offset array reflected, placeholder included
  bool stale = false;                    // the array changed other than by appending: add it all again
};
