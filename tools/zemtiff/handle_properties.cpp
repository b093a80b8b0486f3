/*
 * Stores a long in a property tag, which is made with `type` only when the list has none.
 */
#include "tools/zemtiff/handle_properties.h"

#include "zemiftif.h"

namespace zemtiff {

int32_t set_property(ZemtTagList *props, uint32_t id, uint32_t type, uint32_t value) {
  ZemtTag *tag = ZemtTagListFind(props, id);
  if (tag == nullptr) {
    tag = ZemtTagNew(id, type, 0);
    if (tag == nullptr) return kErrNoMemory;
    // A tag the list refused still belongs here, so it is freed.
    if (int32_t rc = ZemtTagListAdd(props, tag); rc != 0) {
      ZemtTagFree(tag);
      return rc;
    }
  }
  return ZemtTagSetLong(tag, value);
}

}  // namespace zemtiff
