// Reading a page's directory: one read of the whole IFD, then each entry
// becomes a tag with its values in host order. Bulky data stay in the file;
// a tag whose values run past the end of the file holds those that lie in
// it, and the page is named damaged.
#include <bitset>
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

// A count the file cannot hold describes no values: only those between the
// offset and the end of the file are the page's, so that no array handed
// out is longer than the file allows.
uint32_t values_in_file(TiffDoc *doc, uint32_t offset, uint32_t type, uint32_t count) {
  if (doc_reaches(doc, uint64_t{offset} + field_byte_size(type, count))) return count;
  if (offset >= doc->fileEnd) return 0;
  return static_cast<uint32_t>((doc->fileEnd - offset) / field_type_size(type));
}

// The tag keeps the data's offset as its single value; its count says how
// many values lie there.
int32_t leave_in_file(const EntryRef &entry, ZemtTag *tag, uint32_t offset, uint32_t held) {
  entry.store_field_as_long(offset);
  int32_t rc = ZemtTagSetLong(tag, offset);
  if (rc == 0) rc = ZemtTagSetFlags(tag, tag_flags(tag) | ZEMT_FLAG_IN_FILE);
  if (rc == 0) rc = ZemtTagSetCount(tag, held);
  return rc;
}

// `held` values at `offset`, all of them inside the file.
int32_t load_from_file(TiffPage *page, const EntryRef &entry, ZemtTag *tag, uint32_t offset, uint32_t held) {
  TiffDoc *doc = page->doc;
  entry.store_field_as_long(offset);
  if (entry.tag == tiff::kTagDataPrefix) page->prefixOffset = offset;
  const uint64_t size = field_byte_size(entry.type, held);
  if (size == 0) return ZemtTagSetCount(tag, 0);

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
    rc = set_loaded_values(tag, entry.type, held, data);
  }
  if (data != local) MemFreeLocked(data);
  return rc;
}

int32_t load_in_entry(TiffPage *page, const EntryRef &entry, ZemtTag *tag, uint64_t size) {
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

// Loads the values, or leaves them in the file when they are larger than
// the size limit; only those that lie in the file count.
int32_t take_values(TiffPage *page, const EntryRef &entry, ZemtTag *tag) {
  TiffDoc *doc = page->doc;
  const uint64_t size = field_byte_size(entry.type, entry.count);
  // Values that fit in the entry are always loaded: their "offset" would be
  // the values themselves.
  if (size <= tiff::kInlineValueSize) return load_in_entry(page, entry, tag, size);
  const uint32_t offset = load32(entry.field(), doc->bigEndian != 0);
  const uint32_t held = values_in_file(doc, offset, entry.type, entry.count);
  if (held < entry.count) page->damage |= kDamageValuesCut;
  if (!always_loaded(entry.tag) && field_byte_size(entry.type, held) > doc->tagDataLimit)
    return leave_in_file(entry, tag, offset, held);
  return load_from_file(page, entry, tag, offset, held);
}

// The first entry of a tag counts, as every reader of TIFF takes it; a
// later one stays in the entry array, marked as one that made no tag, so
// that the close, which walks the kept entries beside the tags, agrees. An
// entry claiming the damage property is kept so too.
bool claim_tag(std::bitset<0x10000> &seen, const EntryRef &entry, uint8_t *madeNoTag) {
  // An entry of nothing but zeros (tag 0 of no type and no values) holds
  // nothing to keep: it is what an edit leaves where a cut directory's
  // entries were missing.
  if (entry.tag == 0 && entry.type == 0 && entry.count == 0 && load32(entry.field(), false) == 0) {
    *madeNoTag = 1;
    return false;
  }
  const bool first = !seen.test(entry.tag);
  seen.set(entry.tag);
  if (first && entry.tag != kPagePropDamaged) return true;
  *madeNoTag = 1;
  return false;
}

int32_t entry_to_tag(TiffPage *page, EntryRef entry, bool raw) {
  // Some writers store a resolution as two LONGs, numerator and denominator.
  if (!raw && is_resolution(entry.tag) && entry.type == tiff::kTypeLong && entry.count == 2) {
    entry.type = tiff::kTypeRational;
    entry.count = 1;
  }
  entry.store_header();

  ZemtTag *tag = nullptr;
  int32_t rc = tag_add(page->tags, entry.tag, entry.type, ZEMT_FLAG_WRITE | ZEMT_FLAG_FROM_FILE, &tag);
  if (rc != 0) return rc;
  rc = take_values(page, entry, tag);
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
  // The marks of entries that make no tag follow in the same block.
  page->entries = static_cast<uint8_t *>(MemAlloc(bytes + count, kMemZeroInit));
  if (page->entries == nullptr) return kErrNoMemory;
  page->entryMadeNoTag = page->entries + bytes;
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
  if (stated >= 0) index_note_cut_link(doc, start + bytes);
  if (whole < count) {
    page->damage |= kDamageDirectoryCut;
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
  // 8 KB of tag ids; on the stack, since page open allocates nothing it
  // could fail to free.
  std::bitset<0x10000> seen;
  for (uint32_t i = 0; i < static_cast<uint32_t>(page->entryCount); ++i) {
    uint8_t *bytes = page->entries + i * tiff::kEntrySize;
    EntryRef entry = decode_entry(bytes, ifd + tiff::kEntryCountSize + i * tiff::kEntrySize, big);
    if (!claim_tag(seen, entry, page->entryMadeNoTag + i)) continue;
    rc = entry_to_tag(page, entry, raw);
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
