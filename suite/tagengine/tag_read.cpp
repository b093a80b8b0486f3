/*
 * Reads a tag's values in the type the caller asks for. ZemtTagGetValues converts what is held,
 * fills the rest up to the count with zeros, and last puts a whole long over the first value.
 */
#include <algorithm>
#include <cstring>

#include "tag.h"
#include "value_types.h"

namespace {

// Fills `count` values of `type` with the value 0 of the tag's held type, so
// that a RATIONAL tag reads 0/0 in its own type and 0 in any other.
void fill_zeros(uint32_t held, uint32_t type, unsigned char *dst, size_t count) {
  if (count == 0) return;
  const unsigned char zero_in[8] = {};
  unsigned char zero_out[8];
  const size_t size = zemt::type_size(type);
  // One zero is converted and then repeated, because zero is not all zero bytes in every type: a
  // LONG 0 becomes the RATIONAL 0/1.
  zemt::convert(held, zero_in, type, zero_out, 1);
  if (std::all_of(zero_out, zero_out + size, [](unsigned char b) { return b == 0; })) {
    std::memset(dst, 0, count * size);
    return;
  }
  for (size_t i = 0; i < count; ++i) std::memcpy(dst + i * size, zero_out, size);
}

}  // namespace

ZEMT_API int32_t ZemtTagGetValues(ZemtTag *tag, uint32_t first, uint32_t type, uint32_t count, void *buf) {
  if (tag == nullptr || buf == nullptr) return ZEMT_E_NULL;
  const zemt::TagValues &v = tag->values;
  // The sum is taken in 64 bits; in 32 bits, first 1 with count 4294967295 would wrap to 0 and
  // pass.
  if (first >= v.count || uint64_t{first} + count > v.count) return ZEMT_E_RANGE;
  const uint32_t asked = type == 0 ? tag->type : type;
  const size_t out_size = zemt::type_size(asked);
  if (uint64_t{count} * out_size > SIZE_MAX) return ZEMT_E_ARG;

  const uint32_t held = zemt::held_type(tag->type);
  const size_t width = zemt::type_size(held);
  const size_t held_count = v.held.size() / width;
  auto *dst = static_cast<unsigned char *>(buf);
  // With 3 values held and a tag count of 10, asking for 4 from index 2 converts 1 and zero-fills
  // 3.
  const size_t from_held = first < held_count ? std::min<size_t>(count, held_count - first) : 0;
  if (from_held > 0) zemt::convert(held, v.held.data() + size_t{first} * width, asked, dst, from_held);
  fill_zeros(held, asked, dst + from_held * out_size, count - from_held);
  // Must come last, since the held copy may be cut: 70000 set into a SHORT tag is held as 4464 but
  // reads back as 70000 in LONG.
  if (v.has_long && first == 0 && count > 0) zemt::convert(ZEMT_TYPE_LONG, &v.long_value, asked, dst, 1);
  return ZEMT_OK;
}

ZEMT_API int32_t ZemtTagGetLong(ZemtTag *tag, uint32_t *value) {
  if (tag == nullptr || value == nullptr) return ZEMT_E_NULL;
  // Checked here so that an empty tag still gives the caller a defined 0 along with the error.
  if (tag->values.count == 0) {
    *value = 0;
    return ZEMT_E_RANGE;
  }
  return ZemtTagGetValues(tag, 0, ZEMT_TYPE_LONG, 1, value);
}

ZEMT_API int32_t ZemtTagUnicodeGetCount(ZemtTag *tag, uint32_t *count) {
  if (tag == nullptr || count == nullptr) return ZEMT_E_NULL;
  const uint32_t held = zemt::held_type(tag->type);
  const size_t width = zemt::type_size(held);
  const zemt::HeldBytes &values = tag->values.held;
  // Values past those held read as 0, so the text ends at the latest there.
  size_t n = 0;
  while (n * width < values.size() && !zemt::is_zero(held, values.data() + n * width)) ++n;
  *count = static_cast<uint32_t>(n);
  return ZEMT_OK;
}
