// zemtiff info: the document at a glance, per page what a reader asks first,
// and how much of the file no page reaches.
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "support/tags.h"
#include "support/tiff_vocabulary.h"
#include "tools/zemtiff/code_names.h"
#include "tools/zemtiff/commands.h"
#include "tools/zemtiff/damaged_pages.h"
#include "tools/zemtiff/json_output.h"
#include "tools/zemtiff/opened_file.h"
#include "tools/zemtiff/page_facts.h"
#include "tools/zemtiff/regions.h"
#include "tools/zemtiff/tool_error.h"

namespace zemtiff {
namespace {

using nlohmann::json;

// A value without a known name keeps its number and gets a null name, so a reader finds the same
// two keys either way.
json coded(uint32_t tag, uint32_t value) {
  const char *name = code_name(tag, value);
  return {{"code", value}, {"name", name ? json(name) : json(nullptr)}};
}

// The text form of the same pair: value 5 with the name LZW reads "5 (LZW)", and without a name
// just "5".
std::string coded_text(uint32_t tag, uint32_t value) {
  const char *name = code_name(tag, value);
  return std::to_string(value) + (name ? std::string(" (") + name + ")" : std::string());
}

// What a page shows, read once through the driver; a page the driver cannot
// open keeps its error code. Plain facts, not JSON: the text output of a
// document of many pages would otherwise build and take apart an object
// per page.
struct PageInfo {
  int32_t number = 0;
  uint32_t ifdOffset = 0;
  // Readers test this first: when it is set, only errorCode counts, and `facts` may be half told,
  // as the failure can come after they were filled.
  bool failed = false;
  int errorCode = 0;
  PageFacts facts;
  uint32_t damage = 0;
};

// Only a ToolError becomes a failed page; other exceptions end the command. The Page lives inside
// the try block, so it is gone before the caller goes on to the next page.
PageInfo page_info(OpenedFile &file, int32_t number, uint32_t ifdOffset) {
  PageInfo out;
  out.number = number;
  out.ifdOffset = ifdOffset;
  try {
    Page page(file.doc(), number, kPageModeRead);
    out.facts = page_facts(page.tags());
    out.damage = page_damage(page.tags());
  } catch (const ToolError &e) {
    out.failed = true;
    out.errorCode = e.code;
  }
  return out;
}

json page_json(const PageInfo &p) {
  json out = {{"page", p.number}, {"ifd_offset", p.ifdOffset}};
  // A failed page carries its number, its offset and the error, and none of the keys below, so a
  // reader of the JSON looks for "error" before "width".
  if (p.failed) {
    out["error"] = {{"code", p.errorCode}, {"text", error_text(p.errorCode)}};
    return out;
  }
  const PageFacts &f = p.facts;
  out["width"] = f.width;
  out["length"] = f.length;
  out["samples"] = f.samples;
  out["bits"] = f.bits;
  out["compression"] = coded(tiff::kTagCompression, f.compression);
  out["photometric"] = coded(tiff::kTagPhotometric, f.photometric);
  out["layout"] = f.tiled ? "tiles" : "strips";
  out["pieces"] = f.pieces;
  out["data_bytes"] = f.dataBytes;
  // The key is there only for a damaged page; the text output does not show page damage.
  if (p.damage != 0) out["damage"] = damage_names(p.damage);
  return out;
}

void print_page(const PageInfo &p) {
  if (p.failed) {
    std::printf("page %d: directory at %u, error %d: %s\n", p.number, p.ifdOffset, p.errorCode,
                error_text(p.errorCode));
    return;
  }
  const PageFacts &f = p.facts;
  std::printf("page %d: %u x %u, %u x %u bits, compression %s, photometric %s, %s, %" PRIu64
              " data bytes, directory at %u\n",
              p.number, f.width, f.length, f.samples, f.bits, coded_text(tiff::kTagCompression, f.compression).c_str(),
              coded_text(tiff::kTagPhotometric, f.photometric).c_str(), pieces_text(f.tiled, f.pieces).c_str(),
              f.dataBytes, p.ifdOffset);
}

}  // namespace

// Returns 1 when at least one page could not be opened, but still reads and prints the others.
int run_info(const DriverTable &driver, const Invocation &inv) {
  OpenedFile file(driver, inv.file);
  const int32_t count = file.page_count();
  ZemtTag *offsets = ZemtTagListFind(file.doc().driver().docTags(file.doc().handle()), kPropIfdOffsets);
  const RawFile &raw = file.raw();
  // Worked out from the regions read from the bytes and the file's size, not from what the driver
  // opens, so a page that fails below does not change it.
  const uint64_t dead = dead_bytes(file.regions(), raw.size);
  std::vector<PageInfo> pages;
  pages.reserve(static_cast<size_t>(count));
  int status = 0;
  // The pages are all read before the first line is printed, so an exception that ends this loop
  // leaves no half-written report or JSON document on standard output.
  for (int32_t p = 1; p <= count; ++p) {
    pages.push_back(page_info(file, p, tag_value(offsets, static_cast<uint32_t>(p))));
    if (pages.back().failed) status = 1;
  }
  if (inv.json) {
    json doc = {{"file", inv.file},       {"byte_order", raw.bigEndian ? "MM" : "II"},
                {"size", raw.size},       {"page_count", count},
                {"pages", json::array()}, {"dead_bytes", dead}};
    for (const PageInfo &p : pages) doc["pages"].push_back(page_json(p));
    print_json(doc);
    return status;
  }
  std::printf("file: %s\nbyte order: %s (%s)\nsize: %" PRIu64 " bytes\npages: %d\n", inv.file.c_str(),
              raw.bigEndian ? "MM" : "II", raw.bigEndian ? "big-endian" : "little-endian", raw.size, count);
  for (const PageInfo &p : pages) print_page(p);
  std::printf("dead space: %" PRIu64 " bytes\n", dead);
  return status;
}

}  // namespace zemtiff
