// Arbitrary bytes opened as a document through the memory I/O table, read
// the way a host reads: count the pages, open each one raw and not raw, look
// at every tag and read all of the data with a small buffer, close all.
// Budgets keep one input far below the fuzzer's timeout: a 64 KB document
// can declare thousands of pages and strips that all end at its last byte.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fixtures/mem_io.h"
#include "frame/zemiftif.h"

namespace {

constexpr const char *kName = "fuzz.tif";
constexpr int32_t kMaxPages = 4096;
constexpr uint32_t kReadBuffer = 7;
constexpr uint32_t kMaxValuesPerTag = 64;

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

bool open_document(TiffDoc *doc) {
  fixtures::memio::Install(doc);
  ZemtTagList *props = ZemTiffDocTags(doc);
  if (ZemtTagSetValues(ZemtTagListFind(props, kPropPath), 0, ZEMT_TYPE_ASCII, 0, kName) != 0) return false;
  // Read access and no create bits: the input is only ever read.
  if (ZemtTagSetLong(ZemtTagListFind(props, kPropOpenFlags), 0) != 0) return false;
  return ZemTiffDocOpen(doc) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fixtures::memio::Reset();
  fixtures::memio::Put(kName, std::vector<uint8_t>(data, data + size));
  TiffDoc *doc = nullptr;
  if (ZemTiffNew(&doc) != 0) return 0;
  if (open_document(doc)) {
    int32_t ended = 0;
    ZemTiffDocPageCheck(doc, 2, &ended);
    int32_t pages = ZemTiffDocPageCount(doc);
    Budget budget;
    for (int32_t p = 1; p <= pages && p <= kMaxPages; ++p) {
      read_page(doc, p, kPageModeRaw, budget);
      read_page(doc, p, kPageModeRead, budget);
    }
    // A page past the end must fail cleanly.
    if (pages >= 0) read_page(doc, pages + 1, kPageModeRead, budget);
  }
  ZemTiffFree(doc);
  return 0;
}
