/*
 * Creates and frees single tags and gives access to their plain fields. A new tag belongs to the
 * caller until a list takes it, and from then on only the list may free it. The getters share
 * read_field for null checks and the write.
 */
#include "tag.h"
#include "value_types.h"

using zemt::guarded;

ZEMT_API ZemtTag *ZemtTagNew(uint32_t id, uint32_t type, uint32_t flags) {
  auto *tag = new (std::nothrow) ZemtTag;
  if (tag == nullptr) return nullptr;
  tag->id = id;
  tag->type = type;
  tag->flags = flags;
  const int32_t rc = guarded([&] {
    // Matches the default count of 1 with one zeroed value. A throw becomes an error code, so the
    // half-built tag is deleted below.
    tag->values.held.assign(zemt::type_size(zemt::held_type(type)), 0);
    return ZEMT_OK;
  });
  if (rc != ZEMT_OK) {
    delete tag;
    return nullptr;
  }
  return tag;
}

ZEMT_API int32_t ZemtTagFree(ZemtTag *tag) {
  if (tag == nullptr) return ZEMT_E_NULL;
  // The list still points at it and would free it a second time.
  if (tag->owner != nullptr) return ZEMT_E_ARG;
  delete tag;
  return ZEMT_OK;
}

namespace {

int32_t read_field(const ZemtTag *tag, uint32_t *out, uint32_t value) {
  if (tag == nullptr || out == nullptr) return ZEMT_E_NULL;
  *out = value;
  return ZEMT_OK;
}

}  // namespace

// The argument is evaluated before read_field checks for null, hence the test here.
ZEMT_API int32_t ZemtTagGetId(ZemtTag *tag, uint32_t *id) { return read_field(tag, id, tag ? tag->id : 0); }

ZEMT_API int32_t ZemtTagGetType(ZemtTag *tag, uint32_t *type) { return read_field(tag, type, tag ? tag->type : 0); }

ZEMT_API int32_t ZemtTagGetFlags(ZemtTag *tag, uint32_t *flags) { return read_field(tag, flags, tag ? tag->flags : 0); }

ZEMT_API int32_t ZemtTagGetCount(ZemtTag *tag, uint32_t *count) {
  return read_field(tag, count, tag ? tag->values.count : 0);
}

ZEMT_API int32_t ZemtTagSetFlags(ZemtTag *tag, uint32_t flags) {
  if (tag == nullptr) return ZEMT_E_NULL;
  tag->flags = flags;
  return ZEMT_OK;
}
