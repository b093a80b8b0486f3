// Opening pages of long documents: every page in turn through the default
// local-file table against libtiff's TIFFReadDirectory loop, and one page of a
// document already indexed against TIFFSetDirectory of the same page. The
// documents hold 1,000, 10,000 and 100,000 pages of one 4 kB strip each and are
// written by libtiff, the peer of this benchmark. The per-page cost should be
// the same at every length, and the cost of one page independent of it.
//
//   page_open_bench [--benchmark_filter=...] [--benchmark_repetitions=N]   (default 3)
//
// After the table, one line per job and length gives the median over the
// repetitions of the driver's time over libtiff's.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/local_document.h"
#include "libtiff_pages.h"
#include "ratio_reporter.h"
#include "zemiftif.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kWidth = 64;
constexpr uint32_t kRows = 64;  // 64 x 64 grey: 4096 bytes of data a page
constexpr int64_t kLengths[] = {1000, 10000, 100000};

fs::path document_path(uint32_t pages) {
  return fs::temp_directory_path() / ("zemtiff_open_" + std::to_string(pages) + ".tif");
}

bool write_with_libtiff(const fs::path &path, uint32_t pages) {
  TIFF *tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return false;
  std::vector<uint8_t> strip(size_t{kWidth} * kRows);
  for (uint32_t p = 0; p < pages; ++p) {
    strip[0] = static_cast<uint8_t>(p);
    set_grey_page_fields(tif, kWidth, kRows);
    if (!finish_grey_page(tif, strip)) return false;
  }
  TIFFClose(tif);
  return true;
}

// Made once and kept in the temporary directory: the 100,000-page file takes
// a while to write.
const std::string &document(uint32_t pages) {
  static std::map<uint32_t, std::string> made;
  auto known = made.find(pages);
  if (known != made.end()) return known->second;
  const fs::path path = document_path(pages);
  const fs::path partial = path.string() + ".part";
  if (!fs::exists(path) && write_with_libtiff(partial, pages)) fs::rename(partial, path);
  return made[pages] = fs::exists(path) ? path.string() : std::string();
}

void skip_unwritten(benchmark::State &state) { state.SkipWithError("libtiff could not write the document"); }

// Seconds per page in the table, from the time of one iteration.
void count_pages(benchmark::State &state, int64_t pagesPerIteration) {
  state.counters["per_page"] =
      benchmark::Counter(static_cast<double>(pagesPerIteration),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DriverOpenEveryPage(benchmark::State &state) {
  const auto pages = static_cast<uint32_t>(state.range(0));
  const std::string &path = document(pages);
  if (path.empty()) return skip_unwritten(state);
  for (auto _ : state) {
    TiffDoc *doc = OpenLocalDocument(path.c_str(), 0);  // read access, no create
    if (doc == nullptr) return state.SkipWithError("the driver cannot open the document");
    uint32_t opened = 0;
    for (int32_t p = 1;; ++p) {
      TiffPage *page = nullptr;
      if (ZemTiffPageOpen(doc, &page, p, 0) != 0) break;
      ZemTiffPageClose(page);
      ++opened;
    }
    ZemTiffFree(doc);
    if (opened != pages) return state.SkipWithError(("opened " + std::to_string(opened) + " pages").c_str());
  }
  count_pages(state, pages);
}

void BM_LibtiffReadEveryDirectory(benchmark::State &state) {
  const auto pages = static_cast<uint32_t>(state.range(0));
  const std::string &path = document(pages);
  if (path.empty()) return skip_unwritten(state);
  TIFFSetWarningHandler(nullptr);
  for (auto _ : state) {
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return state.SkipWithError("libtiff cannot open the document");
    uint32_t read = 1;
    while (TIFFReadDirectory(tif) == 1) ++read;
    TIFFClose(tif);
    if (read != pages) return state.SkipWithError(("read " + std::to_string(read) + " directories").c_str());
  }
  count_pages(state, pages);
}

// The middle page, after the whole chain is indexed (and, for libtiff, after
// every directory offset is known).
void BM_DriverOpenOnePage(benchmark::State &state) {
  const auto pages = static_cast<uint32_t>(state.range(0));
  const std::string &path = document(pages);
  if (path.empty()) return skip_unwritten(state);
  TiffDoc *doc = OpenLocalDocument(path.c_str(), 0);  // read access, no create
  if (doc == nullptr) return state.SkipWithError("the driver cannot open the document");
  if (ZemTiffDocPageCount(doc) != static_cast<int32_t>(pages)) {
    ZemTiffFree(doc);
    return state.SkipWithError("the page count is wrong");
  }
  const auto middle = static_cast<int32_t>(pages / 2);
  for (auto _ : state) {
    TiffPage *page = nullptr;
    if (ZemTiffPageOpen(doc, &page, middle, 0) != 0) {
      state.SkipWithError("the page does not open");
      break;
    }
    ZemTiffPageClose(page);
  }
  ZemTiffFree(doc);
  count_pages(state, 1);
}

void BM_LibtiffSetDirectory(benchmark::State &state) {
  const auto pages = static_cast<uint32_t>(state.range(0));
  const std::string &path = document(pages);
  if (path.empty()) return skip_unwritten(state);
  TIFFSetWarningHandler(nullptr);
  TIFF *tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return state.SkipWithError("libtiff cannot open the document");
  if (TIFFNumberOfDirectories(tif) != pages) {
    TIFFClose(tif);
    return state.SkipWithError("libtiff counts another number of directories");
  }
  const auto middle = static_cast<tdir_t>(pages / 2 - 1);  // counted from 0
  for (auto _ : state) {
    if (TIFFSetDirectory(tif, middle) != 1) {
      state.SkipWithError("TIFFSetDirectory failed");
      break;
    }
  }
  TIFFClose(tif);
  count_pages(state, 1);
}

void lengths(benchmark::internal::Benchmark *b) {
  for (int64_t n : kLengths) b->Arg(n);
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_DriverOpenEveryPage)->Apply(lengths);
BENCHMARK(BM_LibtiffReadEveryDirectory)->Apply(lengths);
BENCHMARK(BM_DriverOpenOnePage)->Apply(lengths);
BENCHMARK(BM_LibtiffSetDirectory)->Apply(lengths);

// The driver's jobs and libtiff's doing the same, at each length.
bench::PeerPairs peer_pairs() {
  const std::pair<const char *, const char *> jobs[] = {
      {"BM_DriverOpenEveryPage", "BM_LibtiffReadEveryDirectory"},
      {"BM_DriverOpenOnePage", "BM_LibtiffSetDirectory"},
  };
  bench::PeerPairs pairs;
  for (const auto &[driver, peer] : jobs) {
    for (int64_t n : kLengths) {
      const std::string suffix = '/' + std::to_string(n);
      pairs.emplace_back(driver + suffix, peer + suffix);
    }
  }
  return pairs;
}

}  // namespace

int main(int argc, char **argv) { return bench::run_with_ratios(argc, argv, peer_pairs(), 3); }
