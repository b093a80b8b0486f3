// Counting the pages of a long document: the driver's chain walk through the
// default local-file table against libtiff's TIFFNumberOfDirectories, on the
// same file of 100,000 tiny pages. Each iteration starts from a fresh handle
// (open, count, close), so the driver's index is built from nothing each time.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zemiftif.h"

namespace {

constexpr uint32_t kPages = 100000;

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

// Written by hand in libtiff's names, the peer of this benchmark. Intel
// order; one 1 x 1 grey page per IFD, all pages sharing the single
// data byte at offset 8; the IFDs follow one another.
std::vector<uint8_t> walk_document() {
  constexpr uint16_t kEntries = 8;
  constexpr uint32_t kIfdSize = 2 + 12 * kEntries + 4;
  constexpr uint32_t kFirstIfd = 10;
  std::vector<uint8_t> out = {'I', 'I', 42, 0};
  put32(out, kFirstIfd);
  out.push_back(0x80);  // the page data
  out.push_back(0);     // keeps the IFDs on word boundaries
  out.reserve(kFirstIfd + static_cast<size_t>(kPages) * kIfdSize);
  for (uint32_t p = 0; p < kPages; ++p) {
    put16(out, kEntries);
    put_entry(out, TIFFTAG_IMAGEWIDTH, TIFF_SHORT, 1);
    put_entry(out, TIFFTAG_IMAGELENGTH, TIFF_SHORT, 1);
    put_entry(out, TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 8);
    put_entry(out, TIFFTAG_COMPRESSION, TIFF_SHORT, COMPRESSION_NONE);
    put_entry(out, TIFFTAG_PHOTOMETRIC, TIFF_SHORT, PHOTOMETRIC_MINISBLACK);
    put_entry(out, TIFFTAG_STRIPOFFSETS, TIFF_LONG, 8);
    put_entry(out, TIFFTAG_ROWSPERSTRIP, TIFF_SHORT, 1);
    put_entry(out, TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, 1);
    put32(out, p + 1 < kPages ? kFirstIfd + (p + 1) * kIfdSize : 0);
  }
  return out;
}

const std::string &walk_file() {
  static const std::string path = [] {
    std::string p = (std::filesystem::temp_directory_path() / "zemtiff_walk_100000.tif").string();
    std::vector<uint8_t> bytes = walk_document();
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p;
  }();
  return path;
}

int32_t driver_page_count(const std::string &path) {
  TiffDoc *doc = nullptr;
  if (ZemTiffNew(&doc) != 0) return -1;
  ZemtTagList *props = ZemTiffDocTags(doc);
  ZemtTagSetValues(ZemtTagListFind(props, kPropPath), 0, ZEMT_TYPE_ASCII, 0, path.c_str());
  ZemtTagSetLong(ZemtTagListFind(props, kPropOpenFlags), 0);  // read access, no create
  int32_t n = ZemTiffDocOpen(doc);
  if (n == 0) n = ZemTiffDocPageCount(doc);
  ZemTiffFree(doc);
  return n;
}

void BM_ZemTiffPageCount(benchmark::State &state) {
  const std::string &path = walk_file();
  for (auto _ : state) {
    int32_t n = driver_page_count(path);
    if (n != static_cast<int32_t>(kPages)) {
      state.SkipWithError(("ZemTiffDocPageCount gave " + std::to_string(n)).c_str());
      break;
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPages);
}

// mode "r" lets libtiff map the whole file into memory, so its walk makes no
// system calls; "rm" reads through read/seek calls, as the driver's I/O
// table does, which shows what the mapping alone is worth.
void BM_LibtiffNumberOfDirectories(benchmark::State &state, const char *mode) {
  const std::string &path = walk_file();
  TIFFSetWarningHandler(nullptr);
  for (auto _ : state) {
    TIFF *tif = TIFFOpen(path.c_str(), mode);
    if (tif == nullptr) {
      state.SkipWithError("libtiff cannot open the file");
      break;
    }
    tdir_t n = TIFFNumberOfDirectories(tif);
    TIFFClose(tif);
    if (n != kPages) {
      state.SkipWithError(("TIFFNumberOfDirectories gave " + std::to_string(n)).c_str());
      break;
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPages);
}

BENCHMARK(BM_ZemTiffPageCount)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibtiffNumberOfDirectories, mapped, "r")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibtiffNumberOfDirectories, unmapped, "rm")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
