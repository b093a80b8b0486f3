// Editing a document in place: moving and deleting pages costs the same on a
// document of 1 MB and one of 1 GB with the same pages, because only
// directories and links are written; the rewrite on close costs one pass over
// the data, measured beside a plain file copy and a raw copy through libtiff
// of the same file. Documents are written by libtiff, the peer of this
// benchmark, so the driver edits files it did not write itself.
//
//   edit_bench [--benchmark_filter=...]          a 1 MB and a 64 MB document
//   ZEM_BENCH_LARGE=1 edit_bench ...             1 MB and 1 GB (which take a while to make)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/local_document.h"
#include "libtiff_pages.h"
#include "zemiftif.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kPages = 100;
constexpr uint32_t kWidth = 1024;

struct Size {
  const char *name;
  uint64_t bytes;  // of strip data in the whole document
};
constexpr Size kSmall{"1MB", 1ull << 20};
// The large document is 1 GB with ZEM_BENCH_LARGE=1, else 64 MB, so that a
// run stays short.
const bool kLargeRuns = [] {
  const char *value = std::getenv("ZEM_BENCH_LARGE");
  return value != nullptr && std::string(value) != "0";
}();
const Size kLarge = kLargeRuns ? Size{"1GB", 1ull << 30} : Size{"64MB", 1ull << 26};

fs::path scratch(const std::string &name) { return fs::temp_directory_path() / ("zemtiff_edit_" + name + ".tif"); }

// kPages grey pages of one strip each, written raw by libtiff.
bool write_with_libtiff(const fs::path &path, uint64_t dataBytes) {
  TIFF *tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return false;
  const uint32_t rows = static_cast<uint32_t>(dataBytes / kPages / kWidth);
  std::vector<uint8_t> strip(static_cast<size_t>(rows) * kWidth);
  for (uint32_t p = 0; p < kPages && tif != nullptr; ++p) {
    for (size_t i = 0; i < strip.size(); i += 4096) strip[i] = static_cast<uint8_t>(p + i);
    set_grey_page_fields(tif, kWidth, rows);
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, p, kPages);
    if (!finish_grey_page(tif, strip)) return false;
  }
  TIFFClose(tif);
  return true;
}

// The original document of a size, made once per process.
const fs::path &original(const Size &size) {
  static fs::path paths[2];
  fs::path &path = paths[size.bytes == kSmall.bytes ? 0 : 1];
  if (path.empty()) {
    path = scratch(std::string("original_") + size.name);
    if (!write_with_libtiff(path, size.bytes)) path.clear();
  }
  return path;
}

// A working copy the iterations may change, flushed: the disk is not still
// busy with it when the benchmark starts.
fs::path working_copy(const Size &size, const char *job) {
  const fs::path copy = scratch(std::string(job) + "_" + size.name);
  fs::copy_file(original(size), copy, fs::copy_options::overwrite_existing);
  const int fd = open(copy.c_str(), O_RDONLY);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
  return copy;
}

// Read and write access, no create; null unless the document has kPages pages.
TiffDoc *open_document(const fs::path &path) {
  TiffDoc *doc = OpenLocalDocument(path.c_str(), 2);
  if (doc != nullptr && ZemTiffDocPageCount(doc) != static_cast<int32_t>(kPages)) {
    ZemTiffFree(doc);
    return nullptr;
  }
  return doc;
}

// Each iteration moves the page at the front behind the second one, and so
// through the document: a move of one page over one other.
void BM_Move(benchmark::State &state, const Size *size) {
  const fs::path path = working_copy(*size, "move");
  TiffDoc *doc = open_document(path);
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
void BM_Delete(benchmark::State &state, const Size *size) {
  fs::path path;
  TiffDoc *doc = nullptr;
  int32_t left = 0;
  for (auto _ : state) {
    if (left < 2) {
      state.PauseTiming();
      if (doc != nullptr) ZemTiffFree(doc);
      path = working_copy(*size, "delete");
      doc = open_document(path);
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

// One page deleted and the document rewritten on close: every other page's
// data pass through once.
void BM_Rewrite(benchmark::State &state, const Size *size) {
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path path = working_copy(*size, "rewrite");
    TiffDoc *doc = open_document(path);
    if (doc == nullptr) {
      state.SkipWithError("the document did not open");
      break;
    }
    ZemtTagSetLong(ZemtTagListFind(ZemTiffDocTags(doc), kPropRewrite), 1);
    int32_t rc = ZemTiffDocPageDelete(doc, 1, 1);
    state.ResumeTiming();
    if (rc == 0) rc = ZemTiffDocClose(doc);
    state.PauseTiming();
    ZemTiffFree(doc);
    fs::remove(path);
    state.ResumeTiming();
    if (rc != 0) {
      state.SkipWithError(("the rewrite gave " + std::to_string(rc)).c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size->bytes));
}

void BM_CopyFile(benchmark::State &state, const Size *size) {
  const fs::path from = original(*size), to = scratch(std::string("cp_") + size->name);
  for (auto _ : state) fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::remove(to);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size->bytes));
}

// The floor of the rewrite: the file copied whole (as cp does) and the copy
// flushed to the disk with its directory, which the rewrite's replacement
// does too. The copy goes to a new name each time, as the rewrite's does.
void BM_CopyFileAndFlush(benchmark::State &state, const Size *size) {
  const fs::path from = original(*size), to = scratch(std::string("cp_flush_") + size->name);
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(to);
    state.ResumeTiming();
    fs::copy_file(from, to);
    const int fd = open(to.c_str(), O_RDONLY);
    const int folder = open(to.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    const bool ok = fd >= 0 && fsync(fd) == 0 && folder >= 0 && fsync(folder) == 0;
    if (fd >= 0) close(fd);
    if (folder >= 0) close(folder);
    if (!ok) {
      state.SkipWithError("the copy could not be flushed");
      break;
    }
  }
  fs::remove(to);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size->bytes));
}

// What the rewrite's replacement adds to the floor: the flushed copy takes
// the name of a document, whose old file goes with the rename.
void BM_CopyFlushAndReplace(benchmark::State &state, const Size *size) {
  const fs::path from = original(*size), to = scratch(std::string("cp_replace_") + size->name);
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path document = working_copy(*size, "replaced");
    fs::remove(to);
    state.ResumeTiming();
    fs::copy_file(from, to);
    const int fd = open(to.c_str(), O_RDONLY);
    const bool flushed = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0) close(fd);
    std::error_code ec;
    fs::rename(to, document, ec);
    const int folder = open(to.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    const bool ok = flushed && !ec && folder >= 0 && fsync(folder) == 0;
    if (folder >= 0) close(folder);
    state.PauseTiming();
    fs::remove(document);
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError("the copy could not be flushed and put in place");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size->bytes));
}

// What a raw copy with libtiff does: every directory read, its tags set on
// the output and its strips copied as stored.
bool libtiff_raw_copy(const fs::path &from, const fs::path &to) {
  TIFF *in = TIFFOpen(from.c_str(), "r");
  TIFF *out = in != nullptr ? TIFFOpen(to.c_str(), "w") : nullptr;
  bool ok = in != nullptr && out != nullptr;
  std::vector<uint8_t> strip;
  for (bool more = ok; more; more = TIFFReadDirectory(in) == 1) {
    uint32_t width = 0, length = 0, rows = 0;
    uint16_t bits = 8, samples = 1, photometric = PHOTOMETRIC_MINISBLACK;
    TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(in, TIFFTAG_IMAGELENGTH, &length);
    TIFFGetField(in, TIFFTAG_ROWSPERSTRIP, &rows);
    TIFFGetFieldDefaulted(in, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(in, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(in, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, length);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, rows);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(in); ++s) {
      strip.resize(static_cast<size_t>(TIFFRawStripSize(in, s)));
      const tmsize_t got = TIFFReadRawStrip(in, s, strip.data(), static_cast<tmsize_t>(strip.size()));
      if (got < 0 || TIFFWriteRawStrip(out, s, strip.data(), got) < 0) ok = false;
    }
    if (TIFFWriteDirectory(out) != 1) ok = false;
  }
  if (out != nullptr) TIFFClose(out);
  if (in != nullptr) TIFFClose(in);
  return ok;
}

void BM_LibtiffRawCopy(benchmark::State &state, const Size *size) {
  const fs::path from = original(*size), to = scratch(std::string("libtiff_") + size->name);
  for (auto _ : state) {
    if (!libtiff_raw_copy(from, to)) {
      state.SkipWithError("libtiff could not copy the document");
      break;
    }
  }
  fs::remove(to);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size->bytes));
}

// Registered at start-up, once the large size is known.
const bool kRegistered = [] {
  const std::string large = kLarge.name;
  const auto add = [](const std::string &name, auto function, const Size *size) {
    return benchmark::RegisterBenchmark(name.c_str(), function, size);
  };
  add("BM_Move/1MB", BM_Move, &kSmall)->Unit(benchmark::kMicrosecond)->Iterations(200);
  add("BM_Move/" + large, BM_Move, &kLarge)->Unit(benchmark::kMicrosecond)->Iterations(200);
  add("BM_Delete/1MB", BM_Delete, &kSmall)->Unit(benchmark::kMicrosecond)->Iterations(200);
  add("BM_Delete/" + large, BM_Delete, &kLarge)->Unit(benchmark::kMicrosecond)->Iterations(200);
  add("BM_Rewrite/" + large, BM_Rewrite, &kLarge)->Unit(benchmark::kMillisecond)->Iterations(3);
  add("BM_CopyFileAndFlush/" + large, BM_CopyFileAndFlush, &kLarge)->Unit(benchmark::kMillisecond)->Iterations(3);
  add("BM_CopyFlushAndReplace/" + large, BM_CopyFlushAndReplace, &kLarge)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  add("BM_CopyFile/" + large, BM_CopyFile, &kLarge)->Unit(benchmark::kMillisecond)->Iterations(3);
  add("BM_LibtiffRawCopy/" + large, BM_LibtiffRawCopy, &kLarge)->Unit(benchmark::kMillisecond)->Iterations(3);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
