// The IFD offsets the offset array holds now, in order of offset, so that
// "the nearest directory above this offset" is a lookup rather than a scan
// of the index. Unlike the loop guard it forgets what an edit took out.
#pragma once

#include <cstdint>
#include <set>

struct TiffDoc;

struct IfdOrder {
  // The values of entries 1 to `taken` of the offset array. Entries appended
  // past `taken` (the walk, page open) are taken in at the next lookup; every
  // other change reports itself or marks the order stale.
  std::multiset<uint32_t> offsets;
  uint32_t taken = 0;
  bool stale = true;  // rebuilt from the whole offset array at the next lookup
};
