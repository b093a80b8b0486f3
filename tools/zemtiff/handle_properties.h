// Properties a host adds to a document handle's list before it opens the
// document (Sync, LockWait, Wipe, Rewrite ...), shared by the zemtiff tool
// and the Python module.
#pragma once

#include <cstdint>

#include "zemtiffn.h"

namespace zemtiff {

// Sets property `id` of `props` to `value`, adding it with `type` when the
// handle has not made it. 0, or the tag engine's code.
int32_t set_property(ZemtTagList *props, uint32_t id, uint32_t type, uint32_t value);

}  // namespace zemtiff
