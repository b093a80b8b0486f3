// Which directory entries page open turns into no tag. The close walks the
// same kept entries beside the tag list, so both must agree on this rule.
#pragma once

#include <cstdint>

// Tags below 254 predate the baseline and type 0 names no type: neither has
// a meaning a host could read. XPosition and YPosition are dropped because a
// page the host moves gets new ones. `type` is the entry's type after open
// (UNDEFINED read as BYTE).
inline bool entry_makes_no_tag(uint32_t tag, uint32_t type) {
  return tag < 254 || type == 0 || tag == 286 || tag == 287;
}
