// What each Sync level costs an edit, on a real file of the temporary
// directory (put TMPDIR on the disk you mean to measure: a RAM file
// system's flush is free):
// - a read page's close after its ImageDescription changed, beside
//   libtiff's TIFFSetField and TIFFRewriteDirectory of the same page on a
//   file it keeps open (libtiff never flushes);
// - a move of one page over another and a delete of one page (libtiff has
//   neither: their times stand alone);
// - 1,000 pages appended to a new document, each page's close an edit, and
//   the same 1,000 within one edit batch, beside libtiff writing the 1,000
//   pages;
// - the floor of a flush: 4 bytes written and flushed (fdatasync), in
//   place and appended, the cost of one barrier on this disk.
// Sync 0 flushes nothing, 1 puts a barrier before each edit's visible
// write, 2 flushes after it too. The documents are written by libtiff, so
// the driver edits files it did not write itself.
//
//   sync_bench [--benchmark_filter=...] [--benchmark_repetitions=N]   (default 5)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "libtiff_pages.h"
#include "ratio_reporter.h"
#include "zemiftif.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kPages = 100;
constexpr uint32_t kWidth = 64;
constexpr uint32_t kRows = 160;  // 10 kB a page, 1 MB a document
constexpr uint32_t kAppended = 1000;
constexpr uint32_t kAppendedBytes = 64;
constexpr int kSyncLevels[] = {0, 1, 2};

fs::path scratch(const std::string &name) { return fs::temp_directory_path() / ("zemtiff_sync_" + name + ".tif"); }

// kPages grey pages of one strip each, each with a description, written raw
// by libtiff.
bool write_with_libtiff(const fs::path &path) {
  TIFF *tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return false;
  std::vector<uint8_t> strip(size_t{kWidth} * kRows);
  for (uint32_t p = 0; p < kPages; ++p) {
    for (size_t i = 0; i < strip.size(); i += 64) strip[i] = static_cast<uint8_t>(p + i);
    set_grey_page_fields(tif, kWidth, kRows);
    TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, ("page " + std::to_string(p + 1) + " as libtiff wrote it").c_str());
    if (!finish_grey_page(tif, strip)) return false;
  }
  TIFFClose(tif);
  return true;
}

const fs::path &original() {
  static const fs::path path = [] {
    fs::path made = scratch("original");
    return write_with_libtiff(made) ? made : fs::path();
  }();
  return path;
}

fs::path working_copy(const char *job) {
  const fs::path copy = scratch(job);
  fs::copy_file(original(), copy, fs::copy_options::overwrite_existing);
  return copy;
}

// A handle on `path` with open flags `flags` whose edits flush at `sync`
// (kPropSync, a SHORT the host adds); null when it does not open.
TiffDoc *open_at_level(const fs::path &path, uint32_t flags, int sync) {
  TiffDoc *doc = nullptr;
  if (ZemTiffNew(&doc) != 0) return nullptr;
  ZemtTagList *props = ZemTiffDocTags(doc);
  ZemtTagSetValues(ZemtTagListFind(props, kPropPath), 0, ZEMT_TYPE_ASCII, 0, path.c_str());
  ZemtTagSetLong(ZemtTagListFind(props, kPropOpenFlags), flags);
  ZemtTag *level = ZemtTagNew(kPropSync, ZEMT_TYPE_SHORT, 0);
  if (level == nullptr || ZemtTagSetLong(level, static_cast<uint32_t>(sync)) != 0 || ZemtTagListAdd(props, level) != 0 ||
      ZemTiffDocOpen(doc) != 0) {
    ZemTiffFree(doc);
    return nullptr;
  }
  return doc;
}

TiffDoc *open_copy(const fs::path &path, int sync) {
  TiffDoc *doc = open_at_level(path, 2, sync);
  if (doc != nullptr && ZemTiffDocPageCount(doc) != static_cast<int32_t>(kPages)) {
    ZemTiffFree(doc);
    return nullptr;
  }
  return doc;
}

// A description of the same length each time and never the one before.
std::string description(int64_t round) { return "description of round " + std::to_string(1000000 + round); }

// ---- a read page's close ------------------------------------------------------

void BM_PageClose(benchmark::State &state, int sync) {
  const fs::path path = working_copy("close");
  TiffDoc *doc = open_copy(path, sync);
  if (doc == nullptr) return state.SkipWithError("the document did not open");
  int64_t round = 0;
  for (auto _ : state) {
    TiffPage *page = nullptr;
    int32_t rc = ZemTiffPageOpen(doc, &page, 2, kPageModeRead);
    if (rc == 0) {
      const std::string text = description(round++);
      ZemtTagSetValues(ZemtTagListFind(ZemTiffPageTags(page), TIFFTAG_IMAGEDESCRIPTION), 0, ZEMT_TYPE_ASCII, 0,
                       text.c_str());
      rc = ZemTiffPageClose(page);
    }
    if (rc != 0) {
      state.SkipWithError(("the page's close gave " + std::to_string(rc)).c_str());
      break;
    }
  }
  ZemTiffFree(doc);
  fs::remove(path);
}

void BM_LibtiffRewriteDirectory(benchmark::State &state) {
  const fs::path path = working_copy("libtiff_rewrite");
  TIFF *tif = TIFFOpen(path.c_str(), "r+");
  if (tif == nullptr) return state.SkipWithError("libtiff did not open the document");
  int64_t round = 0;
  for (auto _ : state) {
    const std::string text = description(round++);
    if (TIFFSetDirectory(tif, 1) != 1 || TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, text.c_str()) != 1 ||
        TIFFRewriteDirectory(tif) != 1) {
      state.SkipWithError("libtiff did not rewrite the directory");
      break;
    }
  }
  TIFFClose(tif);
  fs::remove(path);
}

// ---- move and delete -------------------------------------------------------------

void BM_Move(benchmark::State &state, int sync) {
  const fs::path path = working_copy("move");
  TiffDoc *doc = open_copy(path, sync);
  if (doc == nullptr) return state.SkipWithError("the document did not open");
  for (auto _ : state) {
    if (int32_t rc = ZemTiffDocPageMove(doc, 1, 1, 3); rc != 0) {
      state.SkipWithError(("ZemTiffDocPageMove gave " + std::to_string(rc)).c_str());
      break;
    }
  }
  ZemTiffFree(doc);
  fs::remove(path);
}

// Deletes the first page until a few are left; a fresh copy when they run out.
void BM_Delete(benchmark::State &state, int sync) {
  fs::path path;
  TiffDoc *doc = nullptr;
  int32_t left = 0;
  for (auto _ : state) {
    if (left < 2) {
      state.PauseTiming();
      if (doc != nullptr) ZemTiffFree(doc);
      path = working_copy("delete");
      doc = open_copy(path, sync);
      left = static_cast<int32_t>(kPages);
      state.ResumeTiming();
      if (doc == nullptr) {
        state.SkipWithError("the document did not open");
        break;
      }
    }
    if (int32_t rc = ZemTiffDocPageDelete(doc, 1, 1); rc != 0) {
      state.SkipWithError(("ZemTiffDocPageDelete gave " + std::to_string(rc)).c_str());
      break;
    }
    --left;
  }
  if (doc != nullptr) ZemTiffFree(doc);
  if (!path.empty()) fs::remove(path);
}

// ---- 1,000 pages appended ----------------------------------------------------------

int32_t append_pages(TiffDoc *doc, const std::vector<uint8_t> &data) {
  for (uint32_t p = 1; p <= kAppended; ++p) {
    TiffPage *page = nullptr;
    if (int32_t rc = ZemTiffPageOpen(doc, &page, static_cast<int32_t>(p), kPageModeInsert); rc != 0) return rc;
    ZemtTagList *tags = ZemTiffPageTags(page);
    ZemtTagSetLong(ZemtTagListFind(tags, TIFFTAG_IMAGEWIDTH), kWidth);
    ZemtTagSetLong(ZemtTagListFind(tags, TIFFTAG_BITSPERSAMPLE), 8);
    const bool written = ZemTiffPageWrite(page, data.data(), kAppendedBytes) == static_cast<int32_t>(kAppendedBytes);
    const int32_t closed = ZemTiffPageClose(page);
    if (!written) return ZemTiffError(doc);
    if (closed != 0) return closed;
  }
  return 0;
}

// Each iteration makes the document anew; `batch`: the 1,000 closes within
// one edit batch, made visible by its one commit.
void BM_Append(benchmark::State &state, int sync, bool batch) {
  const fs::path path = scratch(batch ? "append_batch" : "append");
  const std::vector<uint8_t> data(kAppendedBytes, 0x5A);
  for (auto _ : state) {
    TiffDoc *doc = open_at_level(path, kOpenFlagCreate | kOpenFlagAlwaysCreate | 2, sync);
    int32_t rc = doc == nullptr ? kErrCannotOpen : 0;
    if (rc == 0 && batch) rc = ZemTiffDocEditBegin(doc);
    if (rc == 0) rc = append_pages(doc, data);
    if (rc == 0 && batch) rc = ZemTiffDocEditCommit(doc);
    if (rc == 0) rc = ZemTiffDocClose(doc);
    ZemTiffFree(doc);
    if (rc != 0) {
      state.SkipWithError(("the appends gave " + std::to_string(rc)).c_str());
      break;
    }
  }
  TiffDoc *check = open_at_level(path, 0, 0);
  if (check == nullptr || ZemTiffDocPageCount(check) != static_cast<int32_t>(kAppended))
    state.SkipWithError("the document does not hold the pages appended");
  ZemTiffFree(check);
  fs::remove(path);
}

void BM_LibtiffWritePages(benchmark::State &state) {
  const fs::path path = scratch("append_libtiff");
  std::vector<uint8_t> data(kAppendedBytes, 0x5A);
  for (auto _ : state) {
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    bool ok = tif != nullptr;
    for (uint32_t p = 0; ok && p < kAppended; ++p) {
      set_grey_page_fields(tif, kWidth, kAppendedBytes / kWidth);
      ok = finish_grey_page(tif, data);
      if (!ok) tif = nullptr;
    }
    if (tif != nullptr) TIFFClose(tif);
    if (!ok) {
      state.SkipWithError("libtiff did not write the pages");
      break;
    }
  }
  fs::remove(path);
}

// ---- the floor of a flush -------------------------------------------------------------

// 4 bytes written and flushed, in place or appended: a flush after the file
// grew also carries its new size to the disk.
void BM_WriteAndFlush(benchmark::State &state, bool appended) {
  const fs::path path = working_copy("flush");
  const int fd = open(path.c_str(), O_RDWR);
  if (fd < 0) return state.SkipWithError("the file did not open");
  uint32_t value = 0;
  off_t end = static_cast<off_t>(fs::file_size(path));
  for (auto _ : state) {
    ++value;
    const off_t at = appended ? end : 4096;
    end += appended ? sizeof value : 0;
    if (pwrite(fd, &value, sizeof value, at) != sizeof value || fdatasync(fd) != 0) {
      state.SkipWithError("the write or the flush failed");
      break;
    }
  }
  close(fd);
  fs::remove(path);
}

bench::PeerPairs register_benchmarks() {
  bench::PeerPairs pairs;
  const auto add = [](const std::string &name, auto function, auto... arguments) {
    benchmark::RegisterBenchmark(name.c_str(), function, arguments...)->Unit(benchmark::kMicrosecond);
  };
  for (int sync : kSyncLevels) {
    const std::string level = "/Sync" + std::to_string(sync);
    add("PageClose" + level, BM_PageClose, sync);
    pairs.emplace_back("PageClose" + level, "PageClose/libtiff");
    add("Move" + level, BM_Move, sync);
    add("Delete" + level, BM_Delete, sync);
  }
  add("PageClose/libtiff", BM_LibtiffRewriteDirectory);
  for (int sync : kSyncLevels) {
    const std::string level = "/Sync" + std::to_string(sync);
    for (bool batch : {false, true}) {
      const std::string name = std::string("Append1000") + (batch ? "InOneBatch" : "") + level;
      benchmark::RegisterBenchmark(name.c_str(), BM_Append, sync, batch)->Unit(benchmark::kMillisecond);
      pairs.emplace_back(name, "Append1000/libtiff");
    }
  }
  benchmark::RegisterBenchmark("Append1000/libtiff", BM_LibtiffWritePages)->Unit(benchmark::kMillisecond);
  add("WriteAndFlush/InPlace", BM_WriteAndFlush, false);
  add("WriteAndFlush/Appended", BM_WriteAndFlush, true);
  return pairs;
}

}  // namespace

int main(int argc, char **argv) { return bench::run_with_ratios(argc, argv, register_benchmarks(), 5); }
