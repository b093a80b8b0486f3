#include "tools/zemtiff/page_copy.h"

#include <algorithm>
#include <vector>

#include "support/tiff_vocabulary.h"
#include "tools/zemtiff/tool_error.h"

namespace zemtiff {
namespace {

constexpr uint32_t kTransferBlock = 64 * 1024;
// Values in memory move through a bounded buffer: a strip array may hold
// millions of them.
constexpr uint32_t kValuesPerCall = 4096;
constexpr uint32_t kWidestValue = 8;

constexpr uint32_t kDirectoryPointers[] = {tiff::kTagSubIfds, tiff::kTagExifIfd, tiff::kTagGpsInfo};
constexpr uint32_t kPieceArrays[] = {tiff::kTagStripOffsets, tiff::kTagStripByteCounts, tiff::kTagTileOffsets,
                                     tiff::kTagTileByteCounts};
// Free space of the source file is none of the copy's.
constexpr uint32_t kFreeSpaceTags[] = {tiff::kTagFreeOffsets, tiff::kTagFreeByteCounts};

struct SourceTag {
  ZemtTag *tag = nullptr;
  uint32_t id = 0, type = 0, count = 0, flags = 0;
};

void check(int32_t rc, const std::string &what) {
  if (rc != 0) throw ToolError{rc, what};
}

SourceTag describe(ZemtTag *tag) {
  SourceTag s;
  s.tag = tag;
  int32_t rc = ZemtTagGetType(tag, &s.type);
  if (rc == 0) rc = ZemtTagGetId(tag, &s.id);
  if (rc == 0) rc = ZemtTagGetCount(tag, &s.count);
  if (rc == 0) rc = ZemtTagGetFlags(tag, &s.flags);
  check(rc, "reading a tag");
  return s;
}

bool known_width(uint32_t type) { return type >= ZEMT_TYPE_BYTE && type <= ZEMT_TYPE_IFD && type != ZEMT_TYPE_UTF16; }

// The engine keeps each unit of a text whole, a UTF-16 one too.
uint32_t transfer_type(uint32_t type) {
  if (type == ZEMT_TYPE_ASCII) return ZEMT_TYPE_UTF16;
  return known_width(type) ? type : uint32_t{ZEMT_TYPE_BYTE};
}

uint32_t copy_in_memory(const SourceTag &s, ZemtTag *to) {
  const uint32_t type = transfer_type(s.type);
  std::vector<uint8_t> chunk(size_t{kValuesPerCall} * kWidestValue);
  for (uint32_t first = 0; first < s.count;) {
    const uint32_t n = std::min(kValuesPerCall, s.count - first);
    int32_t rc = ZemtTagGetValues(s.tag, first, type, n, chunk.data());
    if (rc == 0) rc = ZemtTagSetValues(to, first, type, n, chunk.data());
    check(rc, "copying tag " + std::to_string(s.id));
    first += n;
  }
  return s.count;
}

// The driver hands the data out in host order; a type of known width goes
// in as its values, any other as bytes.
uint32_t copy_in_file(Page &from, const SourceTag &s, ZemtTag *to) {
  const uint32_t unit = known_width(s.type) ? ZemtTypeSize(s.type) : 1;
  const uint64_t bytes = uint64_t{unit} * s.count;
  if (bytes > tiff::kMaxFileOffset) throw ToolError{kErrShortRead, "reading the data of tag " + std::to_string(s.id)};
  std::vector<uint8_t> block(static_cast<size_t>(bytes));
  const Document &doc = from.document();
  check(doc.driver().pageGetData(from.handle(), s.tag, 0, s.type, static_cast<uint32_t>(bytes), block.data()),
        "reading the data of tag " + std::to_string(s.id));
  const uint32_t type = known_width(s.type) ? s.type : uint32_t{ZEMT_TYPE_BYTE};
  const uint32_t values = known_width(s.type) ? s.count : static_cast<uint32_t>(bytes);
  if (values != 0) check(ZemtTagSetValues(to, 0, type, values, block.data()), "copying tag " + std::to_string(s.id));
  return values;
}

void copy_tag(Page &from, ZemtTag *tag, ZemtTagList *to) {
  const SourceTag s = describe(tag);
  ZemtTag *dest = ZemtTagListFind(to, s.id);
  if (dest == nullptr) {
    dest = ZemtTagNew(s.id, s.type, s.flags & ~uint32_t{ZEMT_FLAG_IN_FILE});
    if (dest == nullptr) throw ToolError{kErrNoMemory, "copying tag " + std::to_string(s.id)};
    check(ZemtTagListAdd(to, dest), "copying tag " + std::to_string(s.id));
  }
  const uint32_t set = (s.flags & ZEMT_FLAG_IN_FILE) != 0 ? copy_in_file(from, s, dest) : copy_in_memory(s, dest);
  check(ZemtTagSetCount(dest, set), "copying tag " + std::to_string(s.id));
}

void clear_write(ZemtTag *tag) {
  uint32_t flags = 0;
  if (tag != nullptr && ZemtTagGetFlags(tag, &flags) == 0) ZemtTagSetFlags(tag, flags & ~uint32_t{ZEMT_FLAG_WRITE});
}

// The new page's defaults that the source lacks are not written; the piece
// arrays keep their length with every piece empty, for page write to fill.
void keep_source_tags_only(ZemtTagList *copy, ZemtTagList *source) {
  for (int32_t k = 0, n = ZemtTagListCount(copy); k < n; ++k) {
    ZemtTag *tag = ZemtTagListGetAt(copy, k);
    uint32_t id = 0;
    if (ZemtTagGetId(tag, &id) == 0 && ZemtTagListFind(source, id) == nullptr) clear_write(tag);
  }
  for (uint32_t id : kFreeSpaceTags) clear_write(ZemtTagListFind(copy, id));
  for (uint32_t id : kPieceArrays) {
    ZemtTag *array = ZemtTagListFind(copy, id);
    uint32_t count = 0;
    if (array == nullptr || ZemtTagGetCount(array, &count) != 0 || count == 0) continue;
    const std::vector<uint32_t> zeros(count, 0);
    check(ZemtTagSetValues(array, 0, ZEMT_TYPE_LONG, count, zeros.data()), "emptying the pieces");
  }
}

void refuse_directory_pointers(ZemtTagList *tags, const Page &page) {
  for (int32_t k = 0, n = ZemtTagListCount(tags); k < n; ++k) {
    const SourceTag s = describe(ZemtTagListGetAt(tags, k));
    const bool points =
        s.type == ZEMT_TYPE_IFD ||
        std::find(std::begin(kDirectoryPointers), std::end(kDirectoryPointers), s.id) != std::end(kDirectoryPointers);
    if (points) {
      throw HostError{"page " + std::to_string(page.number()) + " of " + page.document().path() +
                      " points at directories of its own (tag " + std::to_string(s.id) +
                      "), which a copy cannot take along; nothing written"};
    }
  }
}

uint32_t value_of(ZemtTagList *tags, uint32_t id) {
  uint32_t v = 0;
  ZemtTagGetLong(ZemtTagListFind(tags, id), &v);
  return v;
}

uint64_t data_bytes(ZemtTagList *tags) {
  uint64_t total = 0;
  for (uint32_t id : {tiff::kTagStripByteCounts, tiff::kTagTileByteCounts}) {
    ZemtTag *counts = ZemtTagListFind(tags, id);
    uint32_t n = 0;
    if (counts == nullptr || ZemtTagGetCount(counts, &n) != 0) continue;
    for (uint32_t k = 0; k < n; ++k) {
      uint32_t v = 0;
      ZemtTagGetValues(counts, k, ZEMT_TYPE_LONG, 1, &v);
      total += v;
    }
  }
  return total;
}

// The driver counts the rows of a new page of rows of a fixed size
// (uncompressed, and its compressions 32771 and 50001) from its bytes.
// Another program's data under such a code (50001 is WebP elsewhere), or a
// damaged page's, would lose its length: refused unless the count comes out
// as the page has it. Tiles count no rows.
void refuse_recounted_rows(ZemtTagList *tags, const Page &page) {
  const uint32_t compression = value_of(tags, tiff::kTagCompression) & 0xFFFF;
  const uint32_t align = compression == tiff::kCompressionNone           ? 8
                         : compression == tiff::kCompressionWordAligned  ? 16
                         : compression == tiff::kCompressionDwordAligned ? 32
                                                                         : 0;
  if (align == 0 || ZemtTagListFind(tags, tiff::kTagTileByteCounts) != nullptr) return;
  const uint32_t samples = std::max<uint32_t>(1, value_of(tags, tiff::kTagSamplesPerPixel));
  const bool separate = value_of(tags, tiff::kTagPlanarConfig) == tiff::kPlanarSeparate && samples == 3;
  const uint64_t bits = uint64_t{value_of(tags, tiff::kTagImageWidth)} * value_of(tags, tiff::kTagBitsPerSample) *
                        (separate ? 1 : samples);
  const uint64_t row = (bits + align - 1) / align * (align / 8) * (separate ? 3 : 1);
  if (row != 0 && data_bytes(tags) / row == value_of(tags, tiff::kTagImageLength)) return;
  // A row the driver cannot size is no row it recounts.
  if (row == 0 || row > tiff::kMaxFileOffset) return;
  const std::string means =
      align == 8 ? " means rows of a fixed size to the driver" : " means rows padded to whole words to the driver";
  throw HostError{"page " + std::to_string(page.number()) + " of " + page.document().path() + ": compression " +
                  std::to_string(compression) + means +
                  ", which would recount its rows from its bytes wrongly; "
                  "nothing written"};
}

// Every result of page read goes to page write as it is, a 0 included: it
// ends a strip or tile there as it ended in the source.
void copy_data(Page &from, Page &to) {
  std::vector<uint8_t> block(kTransferBlock);
  for (;;) {
    const int32_t got = from.read(block.data(), kTransferBlock);
    if (got < 0) {
      const int32_t why = from.document().last_error();
      if (why == kErrDataExhausted) return;
      throw ToolError{why, "reading page " + std::to_string(from.number()) + " of " + from.document().path()};
    }
    if (to.write(block.data(), static_cast<uint32_t>(got)) < 0) {
      throw ToolError{to.document().last_error(), "writing to " + to.document().path()};
    }
  }
}

}  // namespace

void check_copyable(Document &from, int32_t number) {
  Page source(from, number, kPageModeRaw);
  refuse_directory_pointers(source.tags(), source);
  refuse_recounted_rows(source.tags(), source);
}

void copy_page(Document &from, int32_t number, Document &to, int32_t at) {
  Page source(from, number, kPageModeRaw);
  ZemtTagList *tags = source.tags();
  refuse_directory_pointers(tags, source);
  refuse_recounted_rows(tags, source);
  Page copy(to, at, kPageModeInsert);
  for (int32_t k = 0, n = ZemtTagListCount(tags); k < n; ++k) copy_tag(source, ZemtTagListGetAt(tags, k), copy.tags());
  keep_source_tags_only(copy.tags(), tags);
  copy_data(source, copy);
  source.close();
  copy.close();
}

}  // namespace zemtiff
