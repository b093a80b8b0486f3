// Reading a page's directory: one read of the whole IFD, then each entry
// becomes a tag with its values in host order. Bulky data stay in the file;
// data that cannot lie in the file read as zeros without being allocated.
#include <cstring>

#include "document/index.h"
#include "frame/position.h"
#include "frame/tiff_doc.h"
#include "page/field_types.h"
#include "page/open_steps.h"
#include "page/tiff_page.h"
#include "support/byte_order.h"
#include "support/memory.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"

namespace {

// The strip and tile arrays, JPEGTables and the prefix tag are needed to
// deliver the page's data, so the size limit does not keep them in the file.
bool always_loaded(uint32_t tag) {
  return tag == tiff::kTagStripOffsets || tag == tiff::kTagStripByteCounts || tag == tiff::kTagTileOffsets ||
         tag == tiff::kTagTileByteCounts || tag == tiff::kTagJpegTables || tag == tiff::kTagDataPrefix;
}

bool is_resolution(uint32_t tag) { return tag == tiff::kTagXResolution || tag == tiff::kTagYResolution; }

// One entry of the kept array; tag, type and count are turned to host order
// in place as the entry is decoded.
struct EntryRef {
  uint8_t *bytes;
  uint32_t fileOffset;  // where the entry lies in the file
  uint16_t tag;
  uint16_t type;
  uint32_t count;

  uint8_t *field() const { return bytes + tiff::kEntryValueField; }
  void store_header() const {
    std::memcpy(bytes, &tag, 2);
    std::memcpy(bytes + 2, &type, 2);
    std::memcpy(bytes + 4, &count, 4);
  }
  void store_field_as_long(uint32_t value) const { std::memcpy(field(), &value, 4); }
};

EntryRef decode_entry(uint8_t *bytes, uint32_t fileOffset, bool big) {
  EntryRef entry{bytes, fileOffset, load16(bytes, big), load16(bytes + 2, big), load32(bytes + 4, big)};
  if (entry.type == tiff::kTypeUndefined) entry.type = tiff::kTypeByte;
  return entry;
}

int32_t set_loaded_values(ZemtTag *tag, uint32_t type, uint32_t count, const uint8_t *data) {
  // Count 0 must not reach SetValues: for ASCII it would mean "up to the NUL".
  if (count == 0) return ZemtTagSetCount(tag, 0);
  return ZemtTagSetValues(tag, 0, field_type_known(type) ? type : 0, count, data);
}

// The tag keeps the data's offset as its single value; its count says how
// many values lie there.
int32_t leave_in_file(TiffDoc *doc, const EntryRef &entry, ZemtTag *tag) {
  uint32_t offset = load32(entry.field(), doc->bigEndian != 0);
  entry.store_field_as_long(offset);
  int32_t rc = ZemtTagSetLong(tag, offset);
  if (rc == 0) rc = ZemtTagSetFlags(tag, tag_flags(tag) | ZEMT_FLAG_IN_FILE);
  if (rc == 0) rc = ZemtTagSetCount(tag, entry.count);
  return rc;
}

// Data whose extent leaves the file (or whose size alone exceeds it) are
// zeros: the tag takes the count, and the engine reads the values it does
// not hold as 0, so no block of the claimed size is ever made.
int32_t load_from_file(TiffPage *page, const EntryRef &entry, ZemtTag *tag, uint64_t size) {
  TiffDoc *doc = page->doc;
  uint32_t offset = load32(entry.field(), doc->bigEndian != 0);
  entry.store_field_as_long(offset);
  if (entry.tag == tiff::kTagDataPrefix) page->prefixOffset = offset;
  if (!doc_reaches(doc, uint64_t{offset} + size) || offset >= doc->fileEnd) return ZemtTagSetCount(tag, entry.count);

  uint8_t local[8];
  uint8_t *data = local;
  if (size > sizeof local) {
    data = static_cast<uint8_t *>(MemAllocLocked(static_cast<size_t>(size), 0));
    if (data == nullptr) return kErrNoMemory;
  }
  int32_t rc = doc_seek(doc, offset);
  if (rc == 0) rc = ReadExact(doc, data, static_cast<uint32_t>(size));
  if (rc == 0) {
    if (file_order_differs(doc)) field_values_swap(data, entry.type, size);
    rc = set_loaded_values(tag, entry.type, entry.count, data);
  }
  if (data != local) MemFreeLocked(data);
  return rc;
}

int32_t load_values(TiffPage *page, const EntryRef &entry, ZemtTag *tag, uint64_t size) {
  if (size > tiff::kInlineValueSize) return load_from_file(page, entry, tag, size);
  // The values sit in the entry; they become host order there too, so the
  // kept array and the tag agree.
  if (file_order_differs(page->doc)) field_values_swap(entry.field(), entry.type, size);
  // A prefix held in its entry is still delivered from the file: from the
  // entry's own value field.
  if (entry.tag == tiff::kTagDataPrefix) page->prefixOffset = entry.fileOffset + tiff::kEntryValueField;
  return set_loaded_values(tag, entry.type, entry.count, entry.field());
}

// A resolution of 0/0 would divide by zero in every host; 200 dpi is the
// driver's long-standing stand-in.
int32_t repair_zero_denominator(ZemtTag *tag) {
  uint32_t value[2] = {};
  if (ZemtTagGetValues(tag, 0, ZEMT_TYPE_RATIONAL, 1, value) != 0 || value[1] != 0) return 0;
  const uint32_t replacement[2] = {200, 1};
  return ZemtTagSetValues(tag, 0, ZEMT_TYPE_RATIONAL, 1, replacement);
}

int32_t entry_to_tag(TiffPage *page, EntryRef entry, bool raw) {
  TiffDoc *doc = page->doc;
  // Some writers store a resolution as two LONGs, numerator and denominator.
  if (!raw && is_resolution(entry.tag) && entry.type == tiff::kTypeLong && entry.count == 2) {
    entry.type = tiff::kTypeRational;
    entry.count = 1;
  }
  entry.store_header();
  const uint64_t size = field_byte_size(entry.type, entry.count);

  ZemtTag *tag = nullptr;
  int32_t rc = tag_add(page->tags, entry.tag, entry.type, ZEMT_FLAG_WRITE | ZEMT_FLAG_FROM_FILE, &tag);
  if (rc != 0) return rc;
  // Values that fit in the entry are always loaded: their "offset" would be
  // the values themselves.
  if (!always_loaded(entry.tag) && size > tiff::kInlineValueSize && size > doc->tagDataLimit)
    return leave_in_file(doc, entry, tag);
  rc = load_values(page, entry, tag, size);
  if (rc == 0 && !raw && is_resolution(entry.tag) && entry.type == tiff::kTypeRational)
    rc = repair_zero_denominator(tag);
  return rc;
}

// Allocates the kept entry array and fills it with one read, as far as the
// file reaches. Entries that do not lie wholly in the file are not kept.
// Sets *complete when every entry stated was present.
int32_t read_entry_array(TiffPage *page, uint32_t ifd, int16_t stated, bool *complete) {
  TiffDoc *doc = page->doc;
  // A negative count describes no directory: the page has no entries, and
  // the bytes after the count are nothing to follow as a link.
  const uint32_t count = stated < 0 ? 0 : static_cast<uint32_t>(stated);
  const uint32_t bytes = count * tiff::kEntrySize + tiff::kLinkSize;
  page->entries = static_cast<uint8_t *>(MemAlloc(bytes, kMemZeroInit));
  if (page->entries == nullptr) return kErrNoMemory;
  page->entryCount = static_cast<int16_t>(count);

  const uint64_t start = uint64_t{ifd} + tiff::kEntryCountSize;
  doc_reaches(doc, start + bytes);
  const uint64_t available = start < doc->fileEnd ? doc->fileEnd - start : 0;
  const uint32_t length = available < bytes ? static_cast<uint32_t>(available) : bytes;
  if (length > 0) {
    int32_t rc = doc_seek(doc, static_cast<uint32_t>(start));
    if (rc == 0) rc = ReadExact(doc, page->entries, length);
    if (rc != 0) return rc;
  }
  const uint32_t whole =
      available / tiff::kEntrySize < count ? static_cast<uint32_t>(available / tiff::kEntrySize) : count;
  *complete = stated >= 0 && whole == count;
  if (*complete) index_note_cut_link(doc, start + bytes);
  if (whole < count) {
    // The next-IFD field of the entries kept: none, the chain ends here.
    std::memset(page->entries + whole * tiff::kEntrySize, 0, tiff::kLinkSize);
    page->entryCount = static_cast<int16_t>(whole);
  }
  return 0;
}

void note_next_ifd(TiffPage *page, bool complete) {
  TiffDoc *doc = page->doc;
  uint32_t next = 0;
  if (complete) next = load32(page->entries + uint32_t(page->entryCount) * tiff::kEntrySize, doc->bigEndian != 0);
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
    uint8_t *bytes = page->entries + i * tiff::kEntrySize;
    rc = entry_to_tag(page, decode_entry(bytes, ifd + tiff::kEntryCountSize + i * tiff::kEntrySize, big), raw);
    if (rc != 0) return rc;
  }
  return 0;
}

void cache_page_tags(TiffPage *page) {
  ZemtTagList *tags = page->tags;
  page->stripByteCounts = ZemtTagListFind(tags, tiff::kTagStripByteCounts);
  page->stripOffsets = ZemtTagListFind(tags, tiff::kTagStripOffsets);
  page->bitsPerSample = ZemtTagListFind(tags, tiff::kTagBitsPerSample);
  page->samplesPerPixel = ZemtTagListFind(tags, tiff::kTagSamplesPerPixel);
  page->compression = ZemtTagListFind(tags, tiff::kTagCompression);
  page->imageWidth = ZemtTagListFind(tags, tiff::kTagImageWidth);
  page->imageLength = ZemtTagListFind(tags, tiff::kTagImageLength);
  page->rowsPerStrip = ZemtTagListFind(tags, tiff::kTagRowsPerStrip);
  page->photometric = ZemtTagListFind(tags, tiff::kTagPhotometric);
  page->tileByteCounts = ZemtTagListFind(tags, tiff::kTagTileByteCounts);
  page->tileOffsets = ZemtTagListFind(tags, tiff::kTagTileOffsets);
  page->planarConfig = ZemtTagListFind(tags, tiff::kTagPlanarConfig);
  page->fillOrder = ZemtTagListFind(tags, tiff::kTagFillOrder);
  page->t4Options = ZemtTagListFind(tags, tiff::kTagT4Options);
  page->t6Options = ZemtTagListFind(tags, tiff::kTagT6Options);
  page->prefixTag = ZemtTagListFind(tags, tiff::kTagDataPrefix);
}
