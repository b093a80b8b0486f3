// Owning handles and value builders shared by the tag engine tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "zemtiffn.h"

// The status of ZemtTagFree is dropped. Don't keep a tag in a TagPtr once a list has taken it: the
// free is refused while it is listed, and the list owns it.
struct TagDeleter {
  void operator()(ZemtTag *tag) const { ZemtTagFree(tag); }
};
struct TagListDeleter {
  void operator()(ZemtTagList *list) const { ZemtTagListFree(list); }
};
using TagPtr = std::unique_ptr<ZemtTag, TagDeleter>;
using TagListPtr = std::unique_ptr<ZemtTagList, TagListDeleter>;

// A failed ZemtTagNew gives an empty handle, which is not reported here.
inline TagPtr make_tag(uint32_t type, uint32_t id = 700, uint32_t flags = 0) {
  return TagPtr(ZemtTagNew(id, type, flags));
}

inline TagListPtr make_list() {
  ZemtTagList *list = nullptr;
  return ZemtTagListNew(&list) == ZEMT_OK ? TagListPtr(list) : TagListPtr();
}

// The bytes of values as the engine exchanges them in memory.
using Bytes = std::vector<uint8_t>;

// Copies the values one after another in the machine's own byte order, without padding: two
// uint16_t values give four bytes.
template <typename T>
Bytes bytes_of(std::initializer_list<T> values) {
  Bytes out(values.size() * sizeof(T));
  size_t at = 0;
  for (T v : values) {
    std::memcpy(out.data() + at, &v, sizeof v);
    at += sizeof v;
  }
  return out;
}

inline Bytes u8(std::initializer_list<uint8_t> v) { return bytes_of(v); }
inline Bytes i8(std::initializer_list<int8_t> v) { return bytes_of(v); }
inline Bytes u16(std::initializer_list<uint16_t> v) { return bytes_of(v); }
inline Bytes i16(std::initializer_list<int16_t> v) { return bytes_of(v); }
inline Bytes u32(std::initializer_list<uint32_t> v) { return bytes_of(v); }
inline Bytes i32(std::initializer_list<int32_t> v) { return bytes_of(v); }
inline Bytes f32(std::initializer_list<float> v) { return bytes_of(v); }
inline Bytes f64(std::initializer_list<double> v) { return bytes_of(v); }
// Eight bytes, numerator first, so rat(600, 2) stands for 300.
inline Bytes rat(uint32_t num, uint32_t den) { return u32({num, den}); }
inline Bytes srat(int32_t num, int32_t den) { return i32({num, den}); }

// All `count` values of `tag` as LONGs.
inline std::vector<uint32_t> longs_of(ZemtTag *tag) {
  // A failed read gives an empty vector, just like a tag with count 0. Room for `count` LONGs is
  // allocated up front, so avoid this on tags whose count was raised to a huge number.
  uint32_t count = 0;
  ZemtTagGetCount(tag, &count);
  std::vector<uint32_t> out(count);
  if (count > 0 && ZemtTagGetValues(tag, 0, ZEMT_TYPE_LONG, count, out.data()) != ZEMT_OK) out.clear();
  return out;
}
