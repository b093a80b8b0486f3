// The local-file I/O of the driver side by side with libtiff and a plain
// read loop, on the same files:
// - page count of documents of 1,000, 10,000 (and 100,000) pages, dense (the
//   directories one after another) and sparse (4 KiB of strip data between
//   them), through a handle that refuses writers (the file is mapped) and
//   one that shares writing (every read goes to the file), against
//   libtiff's TIFFNumberOfDirectories on its mapping; each iteration opens,
//   counts and closes, so the index is built from nothing each time;
// - a raw read of every strip of a 64 MiB (1 GB) document against a read loop over
//   the same file, both in pieces of 128 KiB;
// - appending pages of 64 bytes and of 500 kB to a new document, against
//   libtiff's TIFFWriteRawStrip and TIFFWriteDirectory, with the floor of
//   the same bytes appended in two plain writes a page.
// After the runs a summary gives, per job, the median over the repetitions
// of each benchmark's time divided by its peer's (the job's first).
//
//   io_bench [--benchmark_filter=...] [--benchmark_repetitions=N]   (default 5)
//   ZEM_BENCH_LARGE=1 io_bench      the sizes in parentheses
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fixtures/local_document.h"
#include "ratio_reporter.h"
#include "zemiftif.h"

namespace {

namespace fs = std::filesystem;

fs::path scratch(const std::string &name) { return fs::temp_directory_path() / ("zemtiff_io_" + name + ".tif"); }

void put16(std::vector<uint8_t> &out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t> &out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v));
  put16(out, static_cast<uint16_t>(v >> 16));
}

void put_entry(std::vector<uint8_t> &out, uint16_t tag, uint16_t type, uint32_t value) {
  put16(out, tag);
  put16(out, type);
  put32(out, 1);
  if (type == TIFF_SHORT) {
    put16(out, static_cast<uint16_t>(value));
    put16(out, 0);
  } else {
    put32(out, value);
  }
}

// Written by hand in libtiff's names. Intel order; one 1 x 1 grey page per
// directory. Dense: every page shares the data byte at offset 8 and the
// directories follow one another. Sparse: each directory is followed by its
// own 4096 bytes of data.
std::vector<uint8_t> chain_document(uint32_t pages, bool sparse) {
  constexpr uint16_t kEntries = 8;
  constexpr uint32_t kIfdSize = 2 + 12 * kEntries + 4;
  const uint32_t gap = sparse ? 4096 : 0;
  const uint32_t step = kIfdSize + gap;
  constexpr uint32_t kFirstIfd = 10;
  std::vector<uint8_t> out = {'I', 'I', 42, 0};
  put32(out, kFirstIfd);
  out.push_back(0x80);
  out.push_back(0);
  out.reserve(kFirstIfd + static_cast<size_t>(pages) * step);
  for (uint32_t p = 0; p < pages; ++p) {
    const uint32_t ifd = kFirstIfd + p * step;
    put16(out, kEntries);
    put_entry(out, TIFFTAG_IMAGEWIDTH, TIFF_SHORT, 1);
    put_entry(out, TIFFTAG_IMAGELENGTH, TIFF_SHORT, 1);
    put_entry(out, TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 8);
    put_entry(out, TIFFTAG_COMPRESSION, TIFF_SHORT, COMPRESSION_NONE);
    put_entry(out, TIFFTAG_PHOTOMETRIC, TIFF_SHORT, PHOTOMETRIC_MINISBLACK);
    put_entry(out, TIFFTAG_STRIPOFFSETS, TIFF_LONG, sparse ? ifd + kIfdSize : 8);
    put_entry(out, TIFFTAG_ROWSPERSTRIP, TIFF_SHORT, 1);
    put_entry(out, TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, 1);
    put32(out, p + 1 < pages ? ifd + step : 0);
    out.resize(out.size() + gap, 0x80);
  }
  return out;
}

const fs::path &chain_file(uint32_t pages, bool sparse) {
  static std::map<std::pair<uint32_t, bool>, fs::path> made;
  fs::path &path = made[{pages, sparse}];
  if (path.empty()) {
    path = scratch(std::string(sparse ? "sparse_" : "dense_") + std::to_string(pages));
    const std::vector<uint8_t> bytes = chain_document(pages, sparse);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  return path;
}

// Open flags: read access; 0x20 refuses writers, 0 shares everything.
constexpr uint32_t kRefusingWriters = 0x20, kSharing = 0x00;

void BM_PageCountZemtiff(benchmark::State &state, bool sparse, uint32_t flags) {
  const auto pages = static_cast<uint32_t>(state.range(0));
  const fs::path &path = chain_file(pages, sparse);
  for (auto _ : state) {
    TiffDoc *doc = OpenLocalDocument(path.c_str(), flags);
    const int32_t n = doc != nullptr ? ZemTiffDocPageCount(doc) : -1;
    if (doc != nullptr) ZemTiffFree(doc);
    if (n != static_cast<int32_t>(pages)) {
      state.SkipWithError(("ZemTiffDocPageCount gave " + std::to_string(n)).c_str());
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * pages);
}

// Mode "r" lets libtiff map the whole file.
void BM_PageCountLibtiff(benchmark::State &state, bool sparse) {
  const auto pages = static_cast<uint32_t>(state.range(0));
  const fs::path &path = chain_file(pages, sparse);
  TIFFSetWarningHandler(nullptr);
  for (auto _ : state) {
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    const tdir_t n = tif != nullptr ? TIFFNumberOfDirectories(tif) : 0;
    if (tif != nullptr) TIFFClose(tif);
    if (n != pages) {
      state.SkipWithError(("TIFFNumberOfDirectories gave " + std::to_string(n)).c_str());
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * pages);
}

// The full sizes (100,000 pages, 1 GB) only with ZEM_BENCH_LARGE=1: by
// default the runs stay short.
bool large_runs() {
  const char *value = std::getenv("ZEM_BENCH_LARGE");
  return value != nullptr && std::string(value) != "0";
}

// A document of grey pages of one 16 MiB strip each, written by libtiff:
// 64 pages, 1 GB, in the large runs, else 4 pages, 64 MiB.
constexpr uint32_t kBigWidth = 4096, kBigRows = 4096;
uint32_t big_pages() { return large_runs() ? 64 : 4; }
uint64_t big_data() { return uint64_t{big_pages()} * kBigWidth * kBigRows; }
std::string big_name() { return large_runs() ? "1GB" : "64MB"; }
constexpr uint32_t kPiece = 128 * 1024;

const fs::path &big_file() {
  static const fs::path path = [] {
    fs::path p = scratch(big_name());
    if (fs::exists(p) && fs::file_size(p) > big_data()) return p;
    TIFF *tif = TIFFOpen(p.c_str(), "w");
    std::vector<uint8_t> strip(size_t{kBigWidth} * kBigRows);
    for (uint32_t page = 0; page < big_pages() && tif != nullptr; ++page) {
      for (size_t i = 0; i < strip.size(); i += 4096) strip[i] = static_cast<uint8_t>(page + i);
      TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kBigWidth);
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kBigRows);
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kBigRows);
      TIFFWriteRawStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
      TIFFWriteDirectory(tif);
    }
    if (tif != nullptr) TIFFClose(tif);
    return p;
  }();
  return path;
}

void BM_RawReadZemtiff(benchmark::State &state) {
  const fs::path &path = big_file();
  std::vector<uint8_t> buffer(kPiece);
  for (auto _ : state) {
    TiffDoc *doc = OpenLocalDocument(path.c_str(), kRefusingWriters);
    uint64_t total = 0;
    const int32_t pages = doc != nullptr ? ZemTiffDocPageCount(doc) : -1;
    for (int32_t p = 1; p <= pages; ++p) {
      TiffPage *page = nullptr;
      if (ZemTiffPageOpen(doc, &page, p, 0) != 0) break;
      for (int32_t got; (got = ZemTiffPageRead(page, buffer.data(), kPiece)) >= 0;) total += static_cast<uint32_t>(got);
      ZemTiffPageClose(page);
    }
    if (doc != nullptr) ZemTiffFree(doc);
    if (total != big_data()) {
      state.SkipWithError(("the strips held " + std::to_string(total) + " bytes").c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * big_data()));
}

// What cat does: the whole file through one buffer.
void BM_RawReadPlainLoop(benchmark::State &state) {
  const fs::path &path = big_file();
  std::vector<uint8_t> buffer(kPiece);
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_RDONLY);
    uint64_t total = 0;
    for (ssize_t got; (got = read(fd, buffer.data(), kPiece)) > 0;) total += static_cast<uint64_t>(got);
    close(fd);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * big_data()));
}

// Each iteration writes a new document of this many pages.
uint32_t pages_for(uint32_t bytes) { return bytes <= 4096 ? 1000 : 40; }

// Each round writes a new document of pages of `bytes` bytes to the file
// `name`: `prepare` runs untimed once the old file is gone, then the timed
// `write_pages` (path, data, pages) says whether every page went out.
template <typename Prepare, typename WritePages>
void write_rounds(benchmark::State &state, const char *name, const char *failure, Prepare prepare,
                  WritePages write_pages) {
  const auto bytes = static_cast<uint32_t>(state.range(0));
  const uint32_t pages = pages_for(bytes);
  const fs::path path = scratch(name);
  const std::vector<uint8_t> data(bytes, 0x5A);
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(path);
    prepare(path);
    state.ResumeTiming();
    if (!write_pages(path, data, pages)) {
      state.SkipWithError(failure);
      break;
    }
  }
  fs::remove(path);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * pages);
}

void no_preparation(const fs::path &) {}

// A new document made by the driver's create (which shares writing), or an
// empty document opened so that it refuses writers.
void BM_WriteZemtiff(benchmark::State &state, bool refusingWriters) {
  const auto prepare = [&](const fs::path &path) {
    if (refusingWriters) std::ofstream(path, std::ios::binary).write("II*\0\0\0\0\0", 8);
  };
  write_rounds(state, "write_zemtiff", "the driver did not write the pages", prepare,
               [&](const fs::path &path, const std::vector<uint8_t> &data, uint32_t pages) {
                 const auto bytes = static_cast<uint32_t>(data.size());
                 TiffDoc *doc = OpenLocalDocument(path.c_str(), refusingWriters ? 0x10022 : 0x30002);
                 bool ok = doc != nullptr;
                 for (uint32_t p = 1; ok && p <= pages; ++p) {
                   TiffPage *page = nullptr;
                   ok = ZemTiffPageOpen(doc, &page, static_cast<int32_t>(p), 1) == 0;
                   if (!ok) break;
                   ZemtTagList *tags = ZemTiffPageTags(page);
                   ZemtTagSetLong(ZemtTagListFind(tags, TIFFTAG_IMAGEWIDTH), 64);
                   ok = ZemTiffPageWrite(page, data.data(), bytes) == static_cast<int32_t>(bytes);
                   ok = ZemTiffPageClose(page) == 0 && ok;
                 }
                 if (doc != nullptr) ok = ZemTiffDocClose(doc) == 0 && ok;
                 if (doc != nullptr) ZemTiffFree(doc);
                 return ok;
               });
}

void BM_WriteLibtiff(benchmark::State &state) {
  write_rounds(state, "write_libtiff", "libtiff did not write the pages", no_preparation,
               [](const fs::path &path, const std::vector<uint8_t> &data, uint32_t pages) {
                 const auto bytes = static_cast<uint32_t>(data.size());
                 TIFF *tif = TIFFOpen(path.c_str(), "w");
                 bool ok = tif != nullptr;
                 for (uint32_t p = 0; ok && p < pages; ++p) {
                   TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 64);
                   TIFFSetField(tif, TIFFTAG_IMAGELENGTH, bytes / 64);
                   TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
                   TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
                   TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
                   TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, bytes / 64);
                   ok = TIFFWriteRawStrip(tif, 0, const_cast<uint8_t *>(data.data()), bytes) ==
                            static_cast<tmsize_t>(bytes) &&
                        TIFFWriteDirectory(tif) == 1;
                 }
                 if (tif != nullptr) TIFFClose(tif);
                 return ok;
               });
}

// The floor of a page's writes: its data and a directory's worth of bytes
// appended with one write each, no format at all.
void BM_WriteBytesOnly(benchmark::State &state) {
  write_rounds(state, "write_bytes_only", "the bytes were not written", no_preparation,
               [](const fs::path &path, const std::vector<uint8_t> &data, uint32_t pages) {
                 static const std::vector<uint8_t> directory(200, 0);
                 const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                 bool ok = fd >= 0;
                 for (uint32_t p = 0; ok && p < pages; ++p) {
                   ok = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()) &&
                        write(fd, directory.data(), directory.size()) == static_cast<ssize_t>(directory.size());
                 }
                 if (fd >= 0) close(fd);
                 return ok;
               });
}

// The benchmarks of one job, registered in turn: the first is the peer of
// the others.
class Job {
 public:
  Job(std::string name, bench::PeerPairs &pairs, int64_t arg = -1) : name_(std::move(name)), pairs_(pairs), arg_(arg) {}

  template <typename Function, typename... Arguments>
  void add(const std::string &who, Function function, Arguments... arguments) {
    std::string run = name_ + "/" + who;
    benchmark::internal::Benchmark *b = benchmark::RegisterBenchmark(run.c_str(), function, arguments...);
    b->Unit(benchmark::kMillisecond);
    if (arg_ >= 0) {
      b->Arg(arg_);
      run += '/';
      run += std::to_string(arg_);
    }
    if (peer_.empty()) {
      peer_ = run;
    } else {
      pairs_.emplace_back(run, peer_);
    }
  }

 private:
  std::string name_, peer_;
  bench::PeerPairs &pairs_;
  int64_t arg_;
};

bench::PeerPairs register_benchmarks() {
  bench::PeerPairs pairs;
  for (bool sparse : {false, true}) {
    std::vector<int64_t> sizes = {1000, 10000};
    if (large_runs()) sizes.push_back(100000);
    for (int64_t pages : sizes) {
      Job job(std::string("PageCount/") + (sparse ? "sparse" : "dense") + "/" + std::to_string(pages), pairs, pages);
      job.add("libtiff_mapped", BM_PageCountLibtiff, sparse);
      job.add("zemtiff_refusing_writers", BM_PageCountZemtiff, sparse, kRefusingWriters);
      job.add("zemtiff_sharing", BM_PageCountZemtiff, sparse, kSharing);
    }
  }
  Job raw("RawRead/" + big_name(), pairs);
  raw.add("plain_loop", BM_RawReadPlainLoop);
  raw.add("zemtiff", BM_RawReadZemtiff);
  for (int64_t bytes : {64, 500000}) {
    Job job("Write/" + std::to_string(bytes) + "B", pairs, bytes);
    job.add("libtiff", BM_WriteLibtiff);
    job.add("bytes_only", BM_WriteBytesOnly);
    job.add("zemtiff_created", BM_WriteZemtiff, false);
    job.add("zemtiff_refusing_writers", BM_WriteZemtiff, true);
  }
  return pairs;
}

}  // namespace

int main(int argc, char **argv) { return bench::run_with_ratios(argc, argv, register_benchmarks(), 5); }
