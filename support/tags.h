// Small conveniences over the tag engine, used all over the driver.
#pragma once

#include <cstdint>

#include "zemtiffn.h"

// Value `index` of `tag` as a LONG; `fallback` when the tag is null or the
// index lies past its values.
inline uint32_t tag_value(ZemtTag *tag, uint32_t index, uint32_t fallback = 0) {
  uint32_t v = 0;
  if (tag == nullptr || ZemtTagGetValues(tag, index, ZEMT_TYPE_LONG, 1, &v) != 0) return fallback;
  return v;
}

inline uint32_t tag_count(ZemtTag *tag) {
  uint32_t n = 0;
  if (tag == nullptr || ZemtTagGetCount(tag, &n) != 0) return 0;
  return n;
}

inline uint32_t tag_flags(ZemtTag *tag) {
  uint32_t f = 0;
  if (tag == nullptr || ZemtTagGetFlags(tag, &f) != 0) return 0;
  return f;
}

// Leaves `tag` out of the directory; a null tag is left alone.
inline void tag_clear_write(ZemtTag *tag) {
  if (tag != nullptr) ZemtTagSetFlags(tag, tag_flags(tag) & ~uint32_t{ZEMT_FLAG_WRITE});
}

inline uint32_t tag_id(ZemtTag *tag) {
  uint32_t id = 0;
  if (tag != nullptr) ZemtTagGetId(tag, &id);
  return id;
}

inline uint32_t tag_type(ZemtTag *tag) {
  uint32_t t = 0;
  if (tag != nullptr) ZemtTagGetType(tag, &t);
  return t;
}

// Sets value `index` of `tag` as one LONG.
inline int32_t tag_set_value(ZemtTag *tag, uint32_t index, uint32_t value) {
  return ZemtTagSetValues(tag, index, ZEMT_TYPE_LONG, 1, &value);
}

// Makes a tag and adds it to `list`; the tag is freed when the add fails.
// 0 with the tag in *out (when out is not null), or the engine's code.
inline int32_t tag_add(ZemtTagList *list, uint32_t id, uint32_t type, uint32_t flags, ZemtTag **out = nullptr) {
  ZemtTag *tag = ZemtTagNew(id, type, flags);
  if (tag == nullptr) return ZEMT_E_NOMEM;
  int32_t rc = ZemtTagListAdd(list, tag);
  if (rc != 0) {
    ZemtTagFree(tag);
    return rc;
  }
  if (out != nullptr) *out = tag;
  return 0;
}
