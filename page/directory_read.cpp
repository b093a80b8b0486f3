// Reading a page's directory: one read of the whole IFD, then each entry
// becomes a tag with its values in host order. Bulky data stay in the file;
// data that cannot lie in the file read as zeros without being allocated.
#include <bit>
#include <cstring>

#include "document/index.h"
#include "frame/position.h"
#include "frame/tiff_doc.h"
#include "page/field_types.h"
#include "page/open_steps.h"
#include "page/tiff_page.h"
#include "page/untagged_entry.h"
#include "support/byte_order.h"
#include "support/memory.h"
#include "support/tags.h"

namespace {

constexpr uint32_t kEntrySize = 12;
constexpr uint32_t kTypeByte = 1, kTypeLong = 4, kTypeRational = 5, kTypeUndefined = 7;
constexpr uint32_t kXResolution = 282, kYResolution = 283;
constexpr uint32_t kPrefixTag = 34750;

bool file_order_differs(const TiffDoc *doc) {
  return (doc->bigEndian != 0) != (std::endian::native == std::endian::big);
}

// The strip and tile arrays, JPEGTables and the prefix tag are needed to
// deliver the page's data, so the size limit does not keep them in the file.
bool always_loaded(uint32_t tag) {
  return tag == 273 || tag == 279 || tag == 324 || tag == 325 || tag == 347 || tag == kPrefixTag;
}

bool is_resolution(uint32_t tag) { return tag == kXResolution || tag == kYResolution; }

// One entry of the kept array; tag, type and count are turned to host order
// in place as the entry is decoded.
struct EntryRef {
  uint8_t *bytes;
  uint32_t fileOffset;  // where the entry lies in the file
  uint16_t tag;
  uint16_t type;
  uint32_t count;

  uint8_t *field() const { return bytes + 8; }
  void store_header() const {
    std::memcpy(bytes, &tag, 2);
    std::memcpy(bytes + 2, &type, 2);
    std::memcpy(bytes + 4, &count, 4);
  }
  void store_field_as_long(uint32_t value) const { std::memcpy(bytes + 8, &value, 4); }
};

EntryRef decode_entry(uint8_t *bytes, uint32_t fileOffset, bool big) {
  EntryRef e{bytes, fileOffset, load16(bytes, big), load16(bytes + 2, big), load32(bytes + 4, big)};
  if (e.type == kTypeUndefined) e.type = kTypeByte;
  return e;
}

int32_t set_loaded_values(ZemtTag *tag, uint32_t type, uint32_t count, const uint8_t *data) {
  // Count 0 must not reach SetValues: for ASCII it would mean "up to the NUL".
  if (count == 0) return ZemtTagSetCount(tag, 0);
  return ZemtTagSetValues(tag, 0, field_type_known(type) ? type : 0, count, data);
}

// The tag keeps the data's offset as its single value; its count says how
// many values lie there.
int32_t leave_in_file(TiffDoc *doc, const EntryRef &e, ZemtTag *tag) {
  uint32_t offset = load32(e.field(), doc->bigEndian != 0);
  e.store_field_as_long(offset);
  int32_t rc = ZemtTagSetLong(tag, offset);
  if (rc == 0) rc = ZemtTagSetFlags(tag, tag_flags(tag) | ZEMT_FLAG_IN_FILE);
  if (rc == 0) rc = ZemtTagSetCount(tag, e.count);
  return rc;
}

// Data whose extent leaves the file (or whose size alone exceeds it) are
// zeros: the tag takes the count, and the engine reads the values it does
// not hold as 0, so no block of the claimed size is ever made.
int32_t load_from_file(TiffPage *page, const EntryRef &e, ZemtTag *tag, uint64_t size) {
  TiffDoc *doc = page->doc;
  uint32_t offset = load32(e.field(), doc->bigEndian != 0);
  e.store_field_as_long(offset);
  if (e.tag == kPrefixTag) page->prefixOffset = offset;
  if (offset >= doc->fileEnd || uint64_t{offset} + size > doc->fileEnd) return ZemtTagSetCount(tag, e.count);

  uint8_t local[8];
  uint8_t *data = local;
  if (size > sizeof local) {
    data = static_cast<uint8_t *>(MemAllocLocked(static_cast<size_t>(size), 0));
    if (data == nullptr) return kErrNoMemory;
  }
  int32_t rc = doc_seek(doc, offset);
  if (rc == 0) rc = ReadExact(doc, data, static_cast<uint32_t>(size));
  if (rc == 0) {
    if (file_order_differs(doc)) field_values_swap(data, e.type, size);
    rc = set_loaded_values(tag, e.type, e.count, data);
  }
  if (data != local) MemFreeLocked(data);
  return rc;
}

int32_t load_values(TiffPage *page, const EntryRef &e, ZemtTag *tag, uint64_t size) {
  if (size > 4) return load_from_file(page, e, tag, size);
  // The values sit in the entry; they become host order there too, so the
  // kept array and the tag agree.
  if (file_order_differs(page->doc)) field_values_swap(e.field(), e.type, size);
  // A prefix held in its entry is still delivered from the file: from the
  // entry's own value field.
  if (e.tag == kPrefixTag) page->prefixOffset = e.fileOffset + 8;
  return set_loaded_values(tag, e.type, e.count, e.field());
}

// A resolution of 0/0 would divide by zero in every host; 200 dpi is the
// driver's long-standing stand-in.
int32_t repair_zero_denominator(ZemtTag *tag) {
  uint32_t value[2] = {};
  if (ZemtTagGetValues(tag, 0, kTypeRational, 1, value) != 0 || value[1] != 0) return 0;
  const uint32_t replacement[2] = {200, 1};
  return ZemtTagSetValues(tag, 0, kTypeRational, 1, replacement);
}

int32_t entry_to_tag(TiffPage *page, EntryRef e, bool raw) {
  TiffDoc *doc = page->doc;
  if (entry_makes_no_tag(e.tag, e.type)) {
    e.store_header();
    return 0;
  }
  // Some writers store a resolution as two LONGs, numerator and denominator.
  if (!raw && is_resolution(e.tag) && e.type == kTypeLong && e.count == 2) {
    e.type = kTypeRational;
    e.count = 1;
  }
  e.store_header();
  const uint64_t size = field_byte_size(e.type, e.count);

  ZemtTag *tag = nullptr;
  int32_t rc = tag_add(page->tags, e.tag, e.type, ZEMT_FLAG_WRITE | ZEMT_FLAG_FROM_FILE, &tag);
  if (rc != 0) return rc;
  // Values that fit in the entry are always loaded: their "offset" would be
  // the values themselves.
  if (!always_loaded(e.tag) && size > 4 && size > doc->tagDataLimit) return leave_in_file(doc, e, tag);
  rc = load_values(page, e, tag, size);
  if (rc == 0 && !raw && is_resolution(e.tag) && e.type == kTypeRational) rc = repair_zero_denominator(tag);
  return rc;
}

// Allocates the kept entry array and fills it with one read, as far as the
// file reaches. Entries that do not lie wholly in the file are not kept.
// Sets *complete when every entry stated was present.
int32_t read_entry_array(TiffPage *page, uint32_t ifd, int16_t stated, bool *complete) {
  TiffDoc *doc = page->doc;
  // A negative count describes no directory: the page has no entries, and
  // the bytes after the count are nothing to follow as a link.
  const uint32_t n = stated < 0 ? 0 : static_cast<uint32_t>(stated);
  const uint32_t bytes = n * kEntrySize + 4;
  page->entries = static_cast<uint8_t *>(MemAlloc(bytes, kMemZeroInit));
  if (page->entries == nullptr) return kErrNoMemory;
  page->entryCount = static_cast<int16_t>(n);

  const uint64_t start = uint64_t{ifd} + 2;
  const uint64_t available = start < doc->fileEnd ? doc->fileEnd - start : 0;
  const uint32_t length = available < bytes ? static_cast<uint32_t>(available) : bytes;
  if (length > 0) {
    int32_t rc = doc_seek(doc, static_cast<uint32_t>(start));
    if (rc == 0) rc = ReadExact(doc, page->entries, length);
    if (rc != 0) return rc;
  }
  const uint32_t whole = available / kEntrySize < n ? static_cast<uint32_t>(available / kEntrySize) : n;
  *complete = stated >= 0 && whole == n;
  if (whole < n) {
    // The next-IFD field of the entries kept: none, the chain ends here.
    std::memset(page->entries + whole * kEntrySize, 0, 4);
    page->entryCount = static_cast<int16_t>(whole);
  }
  return 0;
}

void note_next_ifd(TiffPage *page, bool complete) {
  TiffDoc *doc = page->doc;
  uint32_t next = 0;
  if (complete) next = load32(page->entries + uint32_t(page->entryCount) * kEntrySize, doc->bigEndian != 0);
  index_note_next_ifd(doc, page->pageNumber, next);
}

}  // namespace

int32_t read_page_directory(TiffPage *page, bool raw) {
  TiffDoc *doc = page->doc;
  int32_t rc = WalkIfdChain(doc, static_cast<uint32_t>(page->pageNumber));
  if (rc < 0) return rc;
  const uint32_t ifd = tag_value(doc->ifdOffsets, static_cast<uint32_t>(page->pageNumber));
  page->ifdOffset = ifd;
  const auto stated = static_cast<int16_t>(tag_value(doc->ifdEntryCounts, static_cast<uint32_t>(page->pageNumber)));

  bool complete = false;
  rc = read_entry_array(page, ifd, stated, &complete);
  if (rc != 0) return rc;
  note_next_ifd(page, complete);

  const bool big = doc->bigEndian != 0;
  for (uint32_t i = 0; i < static_cast<uint32_t>(page->entryCount); ++i) {
    uint8_t *bytes = page->entries + i * kEntrySize;
    rc = entry_to_tag(page, decode_entry(bytes, ifd + 2 + i * kEntrySize, big), raw);
    if (rc != 0) return rc;
  }
  return 0;
}

void cache_page_tags(TiffPage *page) {
  ZemtTagList *tags = page->tags;
  page->stripByteCounts = ZemtTagListFind(tags, 279);
  page->stripOffsets = ZemtTagListFind(tags, 273);
  page->bitsPerSample = ZemtTagListFind(tags, 258);
  page->samplesPerPixel = ZemtTagListFind(tags, 277);
  page->compression = ZemtTagListFind(tags, 259);
  page->imageWidth = ZemtTagListFind(tags, 256);
  page->imageLength = ZemtTagListFind(tags, 257);
  page->rowsPerStrip = ZemtTagListFind(tags, 278);
  page->photometric = ZemtTagListFind(tags, 262);
  page->tileByteCounts = ZemtTagListFind(tags, 325);
  page->tileOffsets = ZemtTagListFind(tags, 324);
  page->planarConfig = ZemtTagListFind(tags, 284);
  page->fillOrder = ZemtTagListFind(tags, 266);
  page->t4Options = ZemtTagListFind(tags, 292);
  page->t6Options = ZemtTagListFind(tags, 293);
  page->prefixTag = ZemtTagListFind(tags, kPrefixTag);
}
