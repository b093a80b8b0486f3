// Tag data whatever page open did with them, and the copy of a page's tags
// that the rewrite on close gives each page it writes anew.
#include "page/tag_copy.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "frame/position.h"
#include "frame/tiff_doc.h"
#include "page/carried.h"
#include "page/field_types.h"
#include "page/tiff_page.h"
#include "support/memory.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"

namespace {

// Values in memory move through a bounded buffer: a strip array may hold
// millions of them.
constexpr uint32_t kValuesPerCall = 4096;

struct SourceTag {
  ZemtTag *tag = nullptr;
  uint32_t id = 0, type = 0, count = 0, flags = 0;
};

int32_t describe(ZemtTag *tag, SourceTag *source) {
  source->tag = tag;
  int32_t rc = ZemtTagGetType(tag, &source->type);
  if (rc == 0) rc = ZemtTagGetId(tag, &source->id);
  if (rc == 0) rc = ZemtTagGetCount(tag, &source->count);
  if (rc == 0) rc = ZemtTagGetFlags(tag, &source->flags);
  return rc;
}

// An offset the copy carries may lie past 64 KiB in its new place: a SHORT
// offset tag is made a LONG one.
int32_t destination_tag(ZemtTagList *to, const SourceTag &source, bool carried, ZemtTag **out) {
  *out = ZemtTagListFind(to, source.id);
  if (*out != nullptr) return 0;
  const uint32_t type = carried && source.type == ZEMT_TYPE_SHORT ? uint32_t{ZEMT_TYPE_LONG} : source.type;
  return tag_add(to, source.id, type, source.flags & ~uint32_t{ZEMT_FLAG_IN_FILE}, out);
}

// The engine keeps each unit of a text whole, a UTF-16 one too; an ASCII
// tag read as ASCII would give only the low bytes. A type the engine does
// not name holds one byte per value.
uint32_t memory_transfer_type(uint32_t type) {
  if (type == ZEMT_TYPE_ASCII) return ZEMT_TYPE_UTF16;
  return field_type_known(type) ? type : uint32_t{ZEMT_TYPE_BYTE};
}

// Values set, or a negative code.
int64_t copy_values_in_memory(const SourceTag &source, ZemtTag *to) {
  const uint32_t type = memory_transfer_type(source.type);
  uint64_t chunk[kValuesPerCall];
  for (uint32_t first = 0; first < source.count;) {
    const uint32_t n = std::min(kValuesPerCall, source.count - first);
    int32_t rc = ZemtTagGetValues(source.tag, first, type, n, chunk);
    if (rc == 0) rc = ZemtTagSetValues(to, first, type, n, chunk);
    if (rc != 0) return rc;
    first += n;
  }
  return source.count;
}

// Values of the file's byte layout: the engine takes them in the tag's type
// when its values have the file's width, else as bytes.
int64_t set_file_values(ZemtTag *to, uint32_t type, uint32_t count, const uint8_t *block, uint32_t bytes) {
  const bool sameWidth = field_type_known(type) && ZemtTypeSize(type) == field_type_size(type);
  const uint32_t values = sameWidth ? count : bytes;
  if (values == 0) return 0;
  const int32_t rc = ZemtTagSetValues(to, 0, sameWidth ? type : uint32_t{ZEMT_TYPE_BYTE}, values, block);
  return rc != 0 ? rc : values;
}

int64_t copy_values_in_file(TiffPage *page, const SourceTag &source, ZemtTag *to) {
  const uint64_t bytes = field_byte_size(source.type, source.count);
  // Data larger than the file cannot lie in it; no block of that size is made.
  if (bytes > page->doc->fileEnd) return kErrShortRead;
  auto *block = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(bytes), kMemZeroInit));
  if (block == nullptr) return kErrNoMemory;
  const auto size = static_cast<uint32_t>(bytes);
  int64_t result = ZemTiffPageGetData(page, source.tag, 0, source.type, size, block);
  if (result == 0) result = set_file_values(to, source.type, source.count, block, size);
  MemFree(block);
  return result;
}

// The destination ends with exactly the values copied, whatever it held.
int32_t copy_values(TiffPage *page, const SourceTag &source, ZemtTag *to) {
  const int64_t set = (source.flags & ZEMT_FLAG_IN_FILE) != 0 ? copy_values_in_file(page, source, to)
                                                              : copy_values_in_memory(source, to);
  if (set < 0) return static_cast<int32_t>(set);
  return ZemtTagSetCount(to, static_cast<uint32_t>(set));
}

int32_t read_file_bytes(TiffDoc *doc, uint32_t offset, uint64_t first, uint32_t count, void *buffer) {
  const uint64_t start = uint64_t{offset} + first;
  if (start > tiff::kMaxFileOffset || doc_seek(doc, static_cast<uint32_t>(start)) != 0) {
    doc->filePos = -1;
    return set_last_error(doc, kErrSeekFailed);
  }
  const int32_t rc = ReadExact(doc, buffer, count);
  return rc == 0 ? 0 : set_last_error(doc, rc);
}

// Bytes of values from `start` up to `stop` of data whose values take `values` bytes.
uint64_t value_bytes_within(uint64_t values, uint64_t start, uint64_t stop) {
  return values > start ? std::min(values, stop) - start : 0;
}

// The bytes [first, first + count) of the data, with every value that lies
// in them in host order. A range that cuts a value is read out to the
// value's ends, so that its bytes can be put in order, and the asked part
// handed out.
int32_t read_values_in_host_order(TiffDoc *doc, ZemtTag *tag, uint32_t offset, uint32_t first, uint32_t count,
                                  uint8_t *buffer) {
  const uint32_t type = tag_type(tag);
  const uint32_t unit = field_swap_unit(type);
  const uint64_t values = field_byte_size(type, tag_count(tag));
  const uint64_t end = uint64_t{first} + count;
  const uint64_t start = first - first % unit;
  // Bytes past the values are no value's: they come as the file has them.
  const uint64_t stop = end > values ? end : (end + unit - 1) / unit * unit;
  if (start == first && stop == end) {
    if (int32_t rc = read_file_bytes(doc, offset, first, count, buffer); rc != 0) return rc;
    field_values_swap(buffer, type, value_bytes_within(values, start, end));
    return 0;
  }
  // No file of this driver holds more than kMaxFileOffset bytes.
  if (stop - start > tiff::kMaxFileOffset) return set_last_error(doc, kErrShortRead);
  const auto size = static_cast<uint32_t>(stop - start);
  auto *span = static_cast<uint8_t *>(MemAlloc(size, 0));
  if (span == nullptr) return set_last_error(doc, kErrNoMemory);
  int32_t rc = read_file_bytes(doc, offset, start, size, span);
  if (rc == 0) {
    field_values_swap(span, type, value_bytes_within(values, start, stop));
    std::memcpy(buffer, span + (first - start), count);
  }
  MemFree(span);
  return rc;
}

int32_t read_data_in_file(TiffPage *page, ZemtTag *tag, uint32_t first, uint32_t count, void *buffer) {
  TiffDoc *doc = page->doc;
  uint32_t offset = 0;
  if (int32_t rc = ZemtTagGetLong(tag, &offset); rc != 0) return rc;
  if (buffer == nullptr && count != 0) return ZEMT_E_NULL;
  if (!file_order_differs(doc) || field_swap_unit(tag_type(tag)) < 2)
    return read_file_bytes(doc, offset, first, count, buffer);
  return read_values_in_host_order(doc, tag, offset, first, count, static_cast<uint8_t *>(buffer));
}

// A hostile page may claim millions of sub-directories or tables; no copy
// follows more.
constexpr uint32_t kMostCarriedValues = 1u << 18;

// The offsets the copy holds, for the blocks they point at.
int32_t carry(TiffPage *page, const SourceTag &source, ZemtTag *copied, TiffPage *carrier) {
  const uint32_t count = tag_count(copied);
  if (count > kMostCarriedValues) return carried_failure(page->doc, kErrBlockBound, source.id);
  std::vector<uint32_t> values(count);
  if (count != 0) {
    if (int32_t rc = ZemtTagGetValues(copied, 0, ZEMT_TYPE_LONG, count, values.data()); rc != 0) return rc;
  }
  return carry_blocks(page, carrier, source.id, source.type, values);
}

}  // namespace

int32_t CopyTag(ZemtTag *tag, ZemtTagList *to, TiffPage *page, TiffPage *carrier) {
  SourceTag source;
  if (int32_t rc = describe(tag, &source); rc != 0) return rc;
  const bool carried = carrier != nullptr && carries_blocks(source.id, source.type);
  ZemtTag *destination = nullptr;
  if (int32_t rc = destination_tag(to, source, carried, &destination); rc != 0) return rc;
  if (int32_t rc = copy_values(page, source, destination); rc != 0) return rc;
  return carried ? carry(page, source, destination, carrier) : 0;
}

int32_t CopyPageTags(TiffPage *page, ZemtTagList *to, ZemtTagList *from, TiffPage *carrier) {
  const int32_t count = ZemtTagListCount(from);
  if (count < 0) return count;
  for (int32_t k = 0; k < count; ++k) {
    if (int32_t rc = CopyTag(ZemtTagListGetAt(from, k), to, page, carrier); rc != 0) return rc;
  }
  return 0;
}

extern "C" {

// Data left in the file (flag 8) are delivered as a byte range of them, in
// host order as page open delivers the values it loads: a host that takes a
// Motorola file's SHORTs from here reads its numbers. Values held in memory
// come from the engine, converted to the type asked for.
ZEM_API int32_t ZemTiffPageGetData(TiffPage *page, ZemtTag *tag, uint32_t first, uint32_t type, uint32_t count,
                                   void *buffer) {
  if (page == nullptr || page->doc == nullptr) return kErrInvalidHandle;
  if ((tag_flags(tag) & ZEMT_FLAG_IN_FILE) == 0) return ZemtTagGetValues(tag, first, type, count, buffer);
  return read_data_in_file(page, tag, first, count, buffer);
}

}  // extern "C"
