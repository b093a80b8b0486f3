#include "tag.h"
#include "value_types.h"

using zemt::guarded;

namespace {

size_t held_width(const ZemtTag *tag) { return zemt::type_size(zemt::held_type(tag->type)); }

// Number of values of a NUL-terminated text of `type`, the NUL included;
// 0 when no NUL lies within the longest text a tag can hold.
uint64_t text_length(uint32_t type, const void *buf) {
  const size_t size = zemt::type_size(type);
  const uint64_t limit = zemt::kMaxHeldBytes / 2;
  const auto *p = static_cast<const unsigned char *>(buf);
  for (uint64_t i = 0; i < limit; ++i, p += size) {
    if (zemt::is_zero(type, p)) return i + 1;
  }
  return 0;
}

// Makes room for values up to index end - 1. Fails and changes nothing when
// that block would pass the cap or cannot be had.
int32_t hold_up_to(ZemtTag *tag, uint64_t end) {
  const size_t width = held_width(tag);
  zemt::HeldBytes &held = tag->values.held;
  if (end * width <= held.size()) return ZEMT_OK;
  if (end * width > zemt::kMaxHeldBytes) return ZEMT_E_NOMEM;
  return guarded([&] {
    held.resize(static_cast<size_t>(end * width));
    return ZEMT_OK;
  });
}

}  // namespace

ZEMT_API int32_t ZemtTagSetCount(ZemtTag *tag, uint32_t count) {
  if (tag == nullptr) return ZEMT_E_NULL;
  zemt::TagValues &v = tag->values;
  const size_t width = held_width(tag);
  if (v.held.size() / width > count) v.held.resize(size_t{count} * width);
  if (count == 0) v.has_long = false;
  v.count = count;
  tag->flags |= ZEMT_FLAG_CHANGED;
  return ZEMT_OK;
}

ZEMT_API int32_t ZemtTagSetValues(ZemtTag *tag, uint32_t first, uint32_t type, uint32_t count, const void *buf) {
  if (tag == nullptr || buf == nullptr) return ZEMT_E_NULL;
  zemt::TagValues &v = tag->values;
  const uint32_t given = type == 0 ? tag->type : type;
  const bool text = count == 0 && (given == ZEMT_TYPE_ASCII || given == ZEMT_TYPE_UTF16);
  uint64_t n = count;
  if (text && (n = text_length(given, buf)) == 0) return ZEMT_E_ARG;
  if (first > v.count) return ZEMT_E_RANGE;
  const uint64_t end = first + n;
  if (end > UINT32_MAX || n * zemt::type_size(given) > SIZE_MAX) return ZEMT_E_ARG;
  const size_t width = held_width(tag);
  if (n > 0) {
    if (const int32_t rc = hold_up_to(tag, end); rc != ZEMT_OK) return rc;
    zemt::convert(given, buf, zemt::held_type(tag->type), v.held.data() + size_t{first} * width,
                  static_cast<size_t>(n));
    if (first == 0) v.has_long = false;
  }
  if (text) {
    // The text is the tag's end: nothing of a longer earlier value remains.
    v.held.resize(static_cast<size_t>(end) * width);
    v.count = static_cast<uint32_t>(end);
  } else if (end > v.count) {
    v.count = static_cast<uint32_t>(end);
  }
  tag->flags |= ZEMT_FLAG_CHANGED;
  return ZEMT_OK;
}

ZEMT_API int32_t ZemtTagSetLong(ZemtTag *tag, uint32_t value) {
  if (tag == nullptr) return ZEMT_E_NULL;
  zemt::TagValues &v = tag->values;
  const size_t width = held_width(tag);
  if (v.held.size() < width) {
    if (const int32_t rc = hold_up_to(tag, 1); rc != ZEMT_OK) return rc;
  }
  v.held.resize(width);
  zemt::convert(ZEMT_TYPE_LONG, &value, zemt::held_type(tag->type), v.held.data(), 1);
  v.count = 1;
  v.has_long = true;
  v.long_value = value;
  tag->flags |= ZEMT_FLAG_CHANGED;
  return ZEMT_OK;
}
