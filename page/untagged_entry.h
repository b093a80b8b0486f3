// Which directory entries page open turns into no tag. The close walks the
// same kept entries beside the tag list, so both must agree on this rule.
#pragma once

#include <cstdint>

#include "support/tiff_vocabulary.h"

// Tags below the first baseline tag predate the baseline and type 0 names no
// type: neither has a meaning a host could read. XPosition and YPosition are
// dropped because a page the host moves gets new ones. `type` is the entry's
// type after open (UNDEFINED read as BYTE).
inline bool entry_makes_no_tag(uint32_t tag, uint32_t type) {
  return tag < tiff::kFirstBaselineTag || type == tiff::kTypeNone || tag == tiff::kTagXPosition ||
         tag == tiff::kTagYPosition;
}
