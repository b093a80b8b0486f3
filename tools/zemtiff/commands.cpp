/*
 * Prints what a document and its pages hold, and copies out a page's data. Commands that work on a
 * single page open the document and the page together through OpenedPage, then ask the page's tag
 * list for what they print; run_pages opens its pages one after another on a shared document. The
 * strip or tile arrays are chosen in one place, so the summary and the strip listing agree on
 * which kind a page has. Errors leave as exceptions, except in the page listing, which reports
 * them line by line and goes on.
 */
#include "tools/zemtiff/commands.h"

#include <cinttypes>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "support/tags.h"
#include "support/tiff_vocabulary.h"
#include "tools/zemtiff/document.h"
#include "tools/zemtiff/error_texts.h"
#include "tools/zemtiff/tag_names.h"
#include "tools/zemtiff/tag_values.h"
#include "tools/zemtiff/tool_error.h"

namespace zemtiff {
namespace {

// The most asked for in one read; longer data takes more turns of the dump loop.
constexpr uint32_t kDumpBufferSize = 64 * 1024;

int32_t page_number(const Invocation &inv, size_t index) {
  const std::string &text = inv.args.at(index);
  int64_t n = 0;
  for (char c : text) {
    // The limit is tested before the multiplication: n is at most 2147483647 when it is
    // multiplied, and the largest result, 21474836479, fits in int64_t however long the text is.
    if (c < '0' || c > '9' || n > std::numeric_limits<int32_t>::max()) {
      throw UsageError{"page must be a number from 1: \"" + text + "\"", inv.command};
    }
    n = n * 10 + (c - '0');
  }
  // Catches what the loop lets through: empty text, "0", and a last digit that crosses the limit,
  // as in "2147483648".
  if (text.empty() || n < 1 || n > std::numeric_limits<int32_t>::max()) {
    throw UsageError{"page must be a number from 1: \"" + text + "\"", inv.command};
  }
  return static_cast<int32_t>(n);
}

void expect_args(const Invocation &inv, size_t least, size_t most) {
  if (inv.args.size() < least) throw UsageError{"missing arguments", inv.command};
  if (inv.args.size() > most) throw UsageError{"too many arguments", inv.command};
}

uint32_t mode_of(const Invocation &inv) { return inv.raw ? kPageModeRaw : kPageModeRead; }

uint32_t first_value(ZemtTagList *tags, uint32_t id, uint32_t fallback) {
  return tag_value(ZemtTagListFind(tags, id), 0, fallback);
}

// The arrays the driver delivers data by: tiles when the page has TileByteCounts.
struct DataArrays {
  bool tiled = false;
  ZemtTag *offsets = nullptr;
  ZemtTag *counts = nullptr;
};

std::string pieces(const DataArrays &a, uint32_t n) {
  return std::to_string(n) + (a.tiled ? " tile" : " strip") + (n == 1 ? "" : "s");
}

DataArrays data_arrays(ZemtTagList *tags) {
  // TileByteCounts alone decides. Once it is there the strip tags are not consulted, even if
  // TileOffsets is absent and `offsets` stays null.
  if (ZemtTag *tileCounts = ZemtTagListFind(tags, tiff::kTagTileByteCounts)) {
    return {true, ZemtTagListFind(tags, tiff::kTagTileOffsets), tileCounts};
  }
  return {false, ZemtTagListFind(tags, tiff::kTagStripOffsets), ZemtTagListFind(tags, tiff::kTagStripByteCounts)};
}

// The document named by the first argument and one page of it, open for as
// long as a command works on them.
struct OpenedPage {
  OpenedPage(const DriverTable &driver, const Invocation &inv, int32_t pageNumber)
      : number(pageNumber), doc(driver, inv.args[0]), page(doc, number, mode_of(inv)) {}
  // The order of these members matters. They are initialised from top to bottom, and `page` needs
  // the other two; they are destroyed in reverse, so the page is closed before its document is
  // freed.
  int32_t number;
  Document doc;
  Page page;
};

void print_page_summary(Document &doc, int32_t number, uint32_t mode) {
  // Local to this call, so each page is closed before the caller opens the next.
  Page page(doc, number, mode);
  ZemtTagList *tags = page.tags();
  DataArrays arrays = data_arrays(tags);
  // The fallbacks of 1 are TIFF's defaults for absent tags; width and length have no default and
  // show as 0. Only the first BitsPerSample value is printed, so an RGB page with 8, 8, 8 reads "3
  // x 8 bits".
  std::printf("page %d: %u x %u, %u x %u bits, compression %u, %s\n", number,
              first_value(tags, tiff::kTagImageWidth, 0), first_value(tags, tiff::kTagImageLength, 0),
              first_value(tags, tiff::kTagSamplesPerPixel, 1), first_value(tags, tiff::kTagBitsPerSample, 1),
              first_value(tags, tiff::kTagCompression, 1), pieces(arrays, tag_count(arrays.offsets)).c_str());
}

}  // namespace

int run_pages(const DriverTable &driver, const Invocation &inv) {
  expect_args(inv, 1, 1);
  Document doc(driver, inv.args[0]);
  int32_t count = doc.page_count();
  std::printf("%d\n", count);
  if (!inv.list) return 0;
  int status = 0;
  for (int32_t p = 1; p <= count; ++p) {
    // The try sits inside the loop so that a page that fails costs one line and not the rest of
    // the list. Only ToolError is caught; other exceptions end the command.
    try {
      print_page_summary(doc, p, mode_of(inv));
    } catch (const ToolError &e) {
      std::printf("page %d: error %d: %s\n", p, e.code, error_text(e.code));
      status = 1;
    }
  }
  return status;
}

int run_tags(const DriverTable &driver, const Invocation &inv) {
  expect_args(inv, 1, 2);
  OpenedPage opened(driver, inv, inv.args.size() > 1 ? page_number(inv, 1) : 1);
  const int32_t number = opened.number;
  ZemtTagList *tags = opened.page.tags();
  int32_t n = ZemtTagListCount(tags);
  // A negative count is printed as 0, and the loop below then makes no turn.
  std::printf("page %d: %d tags\n", number, n < 0 ? 0 : n);
  for (int32_t i = 0; i < n; ++i) {
    ZemtTag *tag = ZemtTagListGetAt(tags, i);
    uint32_t id = 0, type = 0, count = 0;
    ZemtTagGetId(tag, &id);
    ZemtTagGetType(tag, &type);
    ZemtTagGetCount(tag, &count);
    const char *name = tiff_tag_name(id);
    const char *typeName = value_type_name(type);
    std::string typeText = typeName ? typeName : "type " + std::to_string(type);
    std::printf("%6u  %-28s %-9s %8u  %s\n", id, name ? name : "-", typeText.c_str(), count,
                describe_values(tag).c_str());
  }
  return 0;
}

int run_strips(const DriverTable &driver, const Invocation &inv) {
  expect_args(inv, 2, 2);
  OpenedPage opened(driver, inv, page_number(inv, 1));
  const int32_t number = opened.number;
  DataArrays arrays = data_arrays(opened.page.tags());
  if (arrays.offsets == nullptr) {
    std::printf("page %d: no StripOffsets or TileOffsets\n", number);
    return 0;
  }
  uint32_t n = tag_count(arrays.offsets);
  uint32_t counts = tag_count(arrays.counts);
  std::printf("page %d: %s\n%8s %12s %12s\n", number, pieces(arrays, n).c_str(), "index", "offset", "bytes");
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t offset = 0, bytes = 0;
    ZemtTagGetValues(arrays.offsets, i, ZEMT_TYPE_LONG, 1, &offset);
    // The two arrays may differ in length. With 5 offsets and 4 counts, index 4 still gets its
    // line, with "-" for the bytes; the same mark stands for a count that can't be read.
    if (i < counts && ZemtTagGetValues(arrays.counts, i, ZEMT_TYPE_LONG, 1, &bytes) == 0) {
      std::printf("%8u %12u %12u\n", i, offset, bytes);
    } else {
      std::printf("%8u %12u %12s\n", i, offset, "-");
    }
  }
  return 0;
}

int run_dump(const DriverTable &driver, const Invocation &inv) {
  expect_args(inv, 2, 3);
  OpenedPage opened(driver, inv, page_number(inv, 1));
  const int32_t number = opened.number;
  Document &doc = opened.doc;
  Page &page = opened.page;
  bool toFile = inv.args.size() > 2;
  // Null when writing to standard output, and unique_ptr doesn't call fclose on null, so stdout is
  // never closed here. An opened file is closed on every way out, exceptions included.
  std::unique_ptr<FILE, int (*)(FILE *)> file(toFile ? std::fopen(inv.args[2].c_str(), "wb") : nullptr, &std::fclose);
  if (toFile && !file) throw HostError{"cannot create " + inv.args[2]};
  FILE *out = toFile ? file.get() : stdout;
  std::vector<uint8_t> buffer(kDumpBufferSize);
  uint64_t total = 0, boundaries = 0;
  for (;;) {
    int32_t got = page.read(buffer.data(), kDumpBufferSize);
    // Zero is a boundary between strips or tiles and not the end of the data, so reading goes on.
    if (got == 0) {
      ++boundaries;
      continue;
    }
    if (got < 0) {
      // The end of the data also arrives as a negative result; only the document's last error
      // tells it from a real failure.
      int32_t code = doc.last_error();
      if (code == kErrDataExhausted) break;
      throw ToolError{code, "reading page " + std::to_string(number) + " of " + doc.path()};
    }
    if (std::fwrite(buffer.data(), 1, static_cast<size_t>(got), out) != static_cast<size_t>(got)) {
      throw HostError{"cannot write " + (toFile ? inv.args[2] : std::string("to standard output"))};
    }
    total += static_cast<uint32_t>(got);
  }
  // fwrite may have left bytes in the stream's buffer, so a full disk can show up only now. The
  // fclose in the deleter would drop that result.
  if (std::fflush(out) != 0) throw HostError{"cannot write " + (toFile ? inv.args[2] : std::string("output"))};
  // The summary goes to standard output, so it is left out when the page's data went there.
  if (toFile) {
    std::printf("page %d: %" PRIu64 " bytes written to %s (%" PRIu64 " zero results between strips or tiles)\n", number,
                total, inv.args[2].c_str(), boundaries);
  }
  return 0;
}

}  // namespace zemtiff
