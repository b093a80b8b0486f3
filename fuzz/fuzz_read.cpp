// Arbitrary bytes opened as a document through the memory I/O table, read
// and edited the way a host does: count the pages, open each one raw and not
// raw, look at every tag and read all of the data with a small buffer; then
// open it again, change one tag and close it, so that every page that opens
// is also rewritten; count the pages once more; move and delete pages and
// check that a fresh handle finds the chain the edited handle describes;
// close everything. Last, a local copy of what is left has a page deleted
// and is rewritten on close, which must either leave the file as it was or
// give a document of the pages that remained, with no temporary file behind.
// Every value of every tag is read. Every page is also copied into a memory document with what its tags point
// at (sub-directories, old-style JPEG tables and streams), which must either
// make a page that a fresh handle reads, or fail, name the tag and link
// nothing.
// Budgets keep one input far below the fuzzer's timeout: a 64 KB document
// can declare thousands of pages and strips that all end at its last byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "document/index.h"
#include "fixtures/files.h"
#include "fixtures/local_document.h"
#include "fixtures/mem_io.h"
#include "frame/tiff_doc.h"
#include "support/tiff_vocabulary.h"
#include "zemiftif.h"

namespace {

constexpr const char *kName = "fuzz.tif";
constexpr int32_t kMaxPages = 4096;
constexpr uint32_t kReadBuffer = 7;
constexpr uint32_t kValuesPerCall = 64;
// Rewritten directories and values may claim far more than the input holds;
// bytes past this much beyond the input are counted, not stored.
constexpr uint64_t kStoredGrowth = 1 << 16;
constexpr uint32_t kOpenReadWrite = 2;
constexpr uint32_t kOpenRead = 0;
// The rewrite works on a local file; documents of more pages are left out
// to keep one input fast.
constexpr int32_t kMaxRewritePages = 64;

struct Budget {
  long reads = 1 << 16;  // read calls for the whole input
};

// Every value of every tag, as a host that shows them takes them. A tag
// made from the file holds no more values than the file can: the values of
// its entry, or bytes of the file, one each at the least.
void look_at_tags(ZemtTagList *tags, size_t fileSize) {
  int32_t n = ZemtTagListCount(tags);
  for (int32_t i = 0; i < n; ++i) {
    ZemtTag *tag = ZemtTagListGetAt(tags, i);
    uint32_t id = 0, type = 0, count = 0, flags = 0, first = 0;
    ZemtTagGetId(tag, &id);
    ZemtTagGetType(tag, &type);
    ZemtTagGetFlags(tag, &flags);
    ZemtTagGetLong(tag, &first);
    if (ZemtTagGetCount(tag, &count) != 0) continue;
    if ((flags & ZEMT_FLAG_FROM_FILE) != 0 && count > tiff::kInlineValueSize && count > fileSize)
      __builtin_trap();  // an array longer than the file allows
    if ((flags & ZEMT_FLAG_IN_FILE) != 0) continue;
    uint32_t values[2 * kValuesPerCall];
    for (uint32_t at = 0; at < count; at += kValuesPerCall) {
      const uint32_t asked = count - at < kValuesPerCall ? count - at : kValuesPerCall;
      if (ZemtTagGetValues(tag, at, ZEMT_TYPE_LONG, asked, values) != 0) break;
    }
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
  look_at_tags(ZemTiffPageTags(page), doc->fileEnd);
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

// The offsets of the edited handle's index; a fresh handle on the same
// bytes must find them, in that order, at the start of its own chain (the
// last page's link may lead on into directories an edit left behind).
std::vector<uint32_t> index_offsets(TiffDoc *doc) {
  ZemtTag *offsets = doc->ifdOffsets;
  uint32_t count = 0;
  if (ZemtTagGetCount(offsets, &count) != 0 || count == 0) return {};
  std::vector<uint32_t> values(count);
  if (ZemtTagGetValues(offsets, 0, ZEMT_TYPE_LONG, count, values.data()) != 0) return {};
  return values;
}

// Only a document whose every byte the memory table kept can be read back.
bool fully_stored(size_t inputSize) { return fixtures::memio::Size(kName) <= inputSize + kStoredGrowth; }

// `exact`: the chain must end where the index ends, as an edit of a chain
// that looped (or led out of the file) leaves it.
void expect_fresh_chain_agrees(TiffDoc *edited, size_t inputSize, bool exact) {
  if (!fully_stored(inputSize)) return;
  const std::vector<uint32_t> expected = index_offsets(edited);
  TiffDoc *fresh = nullptr;
  if (ZemTiffNew(&fresh) != 0) return;
  fixtures::memio::Install(fresh);
  ZemtTagList *props = ZemTiffDocTags(fresh);
  ZemtTagSetValues(ZemtTagListFind(props, kPropPath), 0, ZEMT_TYPE_ASCII, 0, kName);
  ZemtTagSetLong(ZemtTagListFind(props, kPropOpenFlags), kOpenRead);
  if (ZemTiffDocOpen(fresh) == 0 && ZemTiffDocPageCheck(fresh, static_cast<int32_t>(expected.size()), nullptr) >= 0) {
    const std::vector<uint32_t> found = index_offsets(fresh);
    if (found.size() < expected.size() || !std::equal(expected.begin(), expected.end(), found.begin()))
      __builtin_trap();  // the file's chain is not the one the index describes
    if (exact && found.size() != expected.size()) __builtin_trap();  // the edit left the loop in the chain
  }
  ZemTiffFree(fresh);
}

// A move and a delete chosen by the input's first bytes.
void edit_pages(TiffDoc *doc, const uint8_t *data, size_t size) {
  const int32_t pages = ZemTiffDocPageCount(doc);
  if (pages < 1 || size < 4) return;
  const int32_t first = 1 + data[0] % pages;
  const int32_t last = first + data[1] % (pages - first + 1);
  const int32_t dest = 1 + data[2] % (pages + 1);
  bool open = false;
  if (index_chain_ends_open(doc, &open) != 0) open = false;
  if (ZemTiffDocPageMove(doc, first, last, dest) == 0) expect_fresh_chain_agrees(doc, size, open);
  const int32_t remaining = ZemTiffDocPageCount(doc);
  if (remaining < 2) return;
  const int32_t gone = 1 + data[3] % remaining;
  if (index_chain_ends_open(doc, &open) != 0) open = false;
  if (ZemTiffDocPageDelete(doc, gone, gone) == 0) expect_fresh_chain_agrees(doc, size, open);
}

// Rewrites go to the system's temporary directory; this process keeps its
// own, so that a temporary file left behind is seen, and removes it at exit.
struct ScratchDirectory {
  std::filesystem::path path;
  ScratchDirectory() {
    path = std::filesystem::temp_directory_path() / ("zemtiff_fuzz_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(path);
    setenv("TMPDIR", path.c_str(), 1);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

const std::filesystem::path &scratch_directory() {
  static const ScratchDirectory scratch;
  return scratch.path;
}

void expect_only(const std::filesystem::path &dir, const std::filesystem::path &document) {
  for (const auto &entry : std::filesystem::directory_iterator(dir))
    if (entry.path() != document) __builtin_trap();  // a temporary file outlived the rewrite
}

// What the memory document became, as a local file, with its first page
// deleted and the rest rewritten on close.
void rewrite_local_copy(const std::vector<uint8_t> &bytes) {
  const std::filesystem::path &dir = scratch_directory();
  const std::filesystem::path path = dir / "document.tif";
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  TiffDoc *doc = OpenLocalDocument(path.c_str(), kOpenReadWrite);
  if (doc == nullptr) {
    std::filesystem::remove(path);
    return;
  }
  const int32_t pages = ZemTiffDocPageCount(doc);
  if (pages >= 2 && pages <= kMaxRewritePages && ZemTiffDocPageDelete(doc, 1, 1) == 0) {
    ZemtTagSetLong(ZemtTagListFind(ZemTiffDocTags(doc), kPropRewrite), 1);
    const int32_t remaining = ZemTiffDocPageCount(doc);
    const std::vector<uint8_t> before = fixtures::FileBytes(path);
    if (ZemTiffDocClose(doc) != 0) {
      if (fixtures::FileBytes(path) != before) __builtin_trap();  // a failed rewrite changed the document
    } else if (TiffDoc *rewritten = OpenLocalDocument(path.c_str(), kOpenRead)) {
      if (ZemTiffDocPageCount(rewritten) != remaining) __builtin_trap();  // pages lost or gained
      ZemTiffFree(rewritten);
    } else {
      __builtin_trap();  // the rewrite left no readable document
    }
    expect_only(dir, path);
  }
  ZemTiffFree(doc);
  std::filesystem::remove(path);
}

// ---- copies of every page, with the blocks their tags point at ----------

constexpr const char *kCopyName = "copy.tif";
constexpr int32_t kMaxCopiedPages = 64;
constexpr uint32_t kCopyOpenFlags = kOpenFlagCreate | kOpenFlagAlwaysCreate | kOpenReadWrite;

bool names_a_block(int32_t code) {
  return code == kErrBlockOutsideFile || code == kErrBlockLoop || code == kErrBlockBound;
}

// 0 when the copy's close linked the page. A copy that failed must link
// nothing, and a failure to carry a block must name its tag.
int32_t copy_one_page(TiffDoc *source, int32_t number, TiffDoc *copy, Budget &budget) {
  TiffPage *from = nullptr, *to = nullptr;
  if (ZemTiffPageOpen(source, &from, number, kPageModeRaw) != 0) return -1;
  if (ZemTiffPageOpen(copy, &to, number, kPageModeInsert | kPageModeCopy) != 0) {
    ZemTiffPageClose(from);
    return -1;
  }
  const int32_t copied = ZemTiffPageCopyTags(from, to);
  if (names_a_block(copied) && ZemtTagListFind(ZemTiffDocTags(source), kPropBlockTag) == nullptr)
    __builtin_trap();  // a refused copy that does not name the tag
  uint8_t buffer[kReadBuffer * 64];
  while (copied == 0 && budget.reads > 0) {
    --budget.reads;
    const int32_t got = ZemTiffPageRead(from, buffer, sizeof buffer);
    if (got < 0 || ZemTiffPageWrite(to, buffer, static_cast<uint32_t>(got)) < 0) break;
  }
  ZemTiffPageClose(from);
  const int32_t closed = ZemTiffPageClose(to);
  if (copied != 0 && closed == 0) __builtin_trap();  // a failed copy linked a page
  return closed;
}

// A fresh handle on the copy finds every page its closes linked, and reads
// each of them, its tags and its data.
void expect_copy_reads(int32_t linked, Budget &budget) {
  TiffDoc *fresh = nullptr;
  if (ZemTiffNew(&fresh) != 0) return;
  fixtures::memio::Install(fresh);
  ZemtTagList *props = ZemTiffDocTags(fresh);
  ZemtTagSetValues(ZemtTagListFind(props, kPropPath), 0, ZEMT_TYPE_ASCII, 0, kCopyName);
  ZemtTagSetLong(ZemtTagListFind(props, kPropOpenFlags), kOpenRead);
  if (ZemTiffDocOpen(fresh) == 0) {
    if (ZemTiffDocPageCount(fresh) != linked) __builtin_trap();  // the copy lost or gained pages
    for (int32_t p = 1; p <= linked; ++p) read_page(fresh, p, kPageModeRaw, budget);
  } else if (linked > 0) {
    __builtin_trap();  // pages were copied into a document that does not open
  }
  ZemTiffFree(fresh);
}

void copy_every_page(TiffDoc *source, size_t inputSize) {
  TiffDoc *copy = nullptr;
  if (ZemTiffNew(&copy) != 0) return;
  fixtures::memio::Install(copy);
  ZemtTagList *props = ZemTiffDocTags(copy);
  ZemtTagSetValues(ZemtTagListFind(props, kPropPath), 0, ZEMT_TYPE_ASCII, 0, kCopyName);
  ZemtTagSetLong(ZemtTagListFind(props, kPropOpenFlags), kCopyOpenFlags);
  Budget budget;
  int32_t linked = 0;
  if (ZemTiffDocOpen(copy) == 0) {
    const int32_t pages = ZemTiffDocPageCount(source);
    for (int32_t p = 1; p <= pages && p <= kMaxCopiedPages; ++p) {
      if (copy_one_page(source, p, copy, budget) == 0) ++linked;
    }
    if (ZemTiffDocPageCount(copy) != linked) __builtin_trap();  // the index disagrees with the closes
    ZemTiffDocClose(copy);
  }
  ZemTiffFree(copy);
  if (fixtures::memio::Size(kCopyName) <= inputSize + kStoredGrowth) expect_copy_reads(linked, budget);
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
    copy_every_page(doc, size);
    ZemTiffDocPageCount(doc);
    edit_pages(doc, data, size);
    ZemTiffDocClose(doc);
    if (fully_stored(size)) rewrite_local_copy(fixtures::memio::Get(kName));
  }
  ZemTiffFree(doc);
  return 0;
}
