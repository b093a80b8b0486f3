// Arbitrary bytes opened as a document through the memory I/O table, read
// and edited the way a host does: count the pages, open each one raw and not
// raw, look at every tag and read all of the data with a small buffer; then
// open it again, change one tag and close it, so that every page that opens
// is also rewritten; count the pages once more and close everything.
// Budgets keep one input far below the fuzzer's timeout: a 64 KB document
// can declare thousands of pages and strips that all end at its last byte.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fixtures/mem_io.h"
#include "frame/tiff_doc.h"
#include "support/tiff_vocabulary.h"
#include "zemiftif.h"

namespace {

constexpr const char *kName = "fuzz.tif";
constexpr int32_t kMaxPages = 4096;
constexpr uint32_t kReadBuffer = 7;
constexpr uint32_t kMaxValuesPerTag = 64;
// Rewritten directories and values may claim far more than the input holds;
// bytes past this much beyond the input are counted, not stored.
constexpr uint64_t kStoredGrowth = 1 << 16;
constexpr uint32_t kOpenReadWrite = 2;

struct Budget {
  long reads = 1 << 16;  // read calls for the whole input
};

void look_at_tags(ZemtTagList *tags) {
  int32_t n = ZemtTagListCount(tags);
  for (int32_t i = 0; i < n; ++i) {
    ZemtTag *tag = ZemtTagListGetAt(tags, i);
    uint32_t id = 0, type = 0, count = 0, flags = 0, first = 0;
    ZemtTagGetId(tag, &id);
    ZemtTagGetType(tag, &type);
    ZemtTagGetFlags(tag, &flags);
    ZemtTagGetLong(tag, &first);
    if (ZemtTagGetCount(tag, &count) != 0) continue;
    uint32_t values[2 * kMaxValuesPerTag];
    uint32_t asked = count < kMaxValuesPerTag ? count : kMaxValuesPerTag;
    if (asked > 0) ZemtTagGetValues(tag, count - asked, ZEMT_TYPE_LONG, asked, values);
  }
}

// Reads until the end of the data, a failure or the budget; then once more
// from the start after a reset, which must begin again at the first strip.
void read_data(TiffPage *page, Budget &budget) {
  uint8_t buffer[kReadBuffer];
  for (int pass = 0; pass < 2; ++pass) {
    while (budget.reads > 0) {
      --budget.reads;
      int32_t got = ZemTiffPageRead(page, buffer, sizeof buffer);
      if (got < 0) break;
      if (got > static_cast<int32_t>(sizeof buffer)) __builtin_trap();  // a count the buffer cannot hold
    }
    ZemTiffPageReset(page);
  }
}

void read_page(TiffDoc *doc, int32_t number, uint32_t mode, Budget &budget) {
  TiffPage *page = nullptr;
  if (ZemTiffPageOpen(doc, &page, number, mode) != 0) return;
  look_at_tags(ZemTiffPageTags(page));
  read_data(page, budget);
  ZemTiffPageClose(page);
}

// A short text in place of (or in addition to) the page's description.
void describe(ZemtTagList *tags) {
  ZemtTag *text = ZemtTagListFind(tags, tiff::kTagImageDescription);
  if (text == nullptr) {
    text = ZemtTagNew(tiff::kTagImageDescription, ZEMT_TYPE_ASCII, ZEMT_FLAG_WRITE);
    if (text == nullptr) return;
    if (ZemtTagListAdd(tags, text) != 0) {
      ZemtTagFree(text);
      return;
    }
  }
  ZemtTagSetValues(text, 0, ZEMT_TYPE_ASCII, 0, "fuzzed page");
}

// Changes one tag so that the close writes the page's directory again: odd
// pages get a description, even pages a turned Orientation where they have
// one. Closing must succeed or fail cleanly; which it does is the input's.
void rewrite_page(TiffDoc *doc, int32_t number) {
  TiffPage *page = nullptr;
  if (ZemTiffPageOpen(doc, &page, number, kPageModeRead) != 0) return;
  ZemtTagList *tags = ZemTiffPageTags(page);
  ZemtTag *orientation = ZemtTagListFind(tags, tiff::kTagOrientation);
  uint32_t value = 0;
  if (number % 2 == 0 && orientation != nullptr && ZemtTagGetLong(orientation, &value) == 0) {
    ZemtTagSetLong(orientation, value % 8 + 1);
  } else {
    describe(tags);
  }
  ZemTiffPageClose(page);
}

bool open_document(TiffDoc *doc, bool directoriesBeforeData) {
  fixtures::memio::Install(doc);
  ZemtTagList *props = ZemTiffDocTags(doc);
  if (ZemtTagSetValues(ZemtTagListFind(props, kPropPath), 0, ZEMT_TYPE_ASCII, 0, kName) != 0) return false;
  // Read and write access, no create bits: an input that does not open is
  // never replaced by a new document.
  if (ZemtTagSetLong(ZemtTagListFind(props, kPropOpenFlags), kOpenReadWrite) != 0) return false;
  if (ZemTiffDocOpen(doc) != 0) return false;
  // Both placements of rewritten directories, whatever the settings say.
  doc->ifdBeforeData = directoriesBeforeData ? 1 : 0;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fixtures::memio::Reset();
  fixtures::memio::SetLarge(size + kStoredGrowth);
  fixtures::memio::Put(kName, std::vector<uint8_t>(data, data + size));
  TiffDoc *doc = nullptr;
  if (ZemTiffNew(&doc) != 0) return 0;
  const bool directoriesBeforeData = size > 0 && (data[size - 1] & 1u) != 0;
  if (open_document(doc, directoriesBeforeData)) {
    int32_t ended = 0;
    ZemTiffDocPageCheck(doc, 2, &ended);
    int32_t pages = ZemTiffDocPageCount(doc);
    Budget budget;
    for (int32_t p = 1; p <= pages && p <= kMaxPages; ++p) {
      read_page(doc, p, kPageModeRaw, budget);
      read_page(doc, p, kPageModeRead, budget);
      rewrite_page(doc, p);
    }
    // A page past the end must fail cleanly.
    if (pages >= 0) read_page(doc, pages + 1, kPageModeRead, budget);
    ZemTiffDocPageCount(doc);
    ZemTiffDocClose(doc);
  }
  ZemTiffFree(doc);
  return 0;
}
