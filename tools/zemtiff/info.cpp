// zemtiff info: the document at a glance, per page what a reader asks first,
// and how much of the file no page reaches.
#include <cinttypes>
#include <cstdio>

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

json coded(uint32_t tag, uint32_t value) {
  const char *name = code_name(tag, value);
  return {{"code", value}, {"name", name ? json(name) : json(nullptr)}};
}

std::string coded_text(uint32_t tag, uint32_t value) {
  const char *name = code_name(tag, value);
  return std::to_string(value) + (name ? std::string(" (") + name + ")" : std::string());
}

// One page through the driver; a page the driver cannot open says why.
json page_json(OpenedFile &file, int32_t number, uint32_t ifdOffset) {
  json out = {{"page", number}, {"ifd_offset", ifdOffset}};
  try {
    Page page(file.doc(), number, kPageModeRead);
    const PageFacts f = page_facts(page.tags());
    out["width"] = f.width;
    out["length"] = f.length;
    out["samples"] = f.samples;
    out["bits"] = f.bits;
    out["compression"] = coded(tiff::kTagCompression, f.compression);
    out["photometric"] = coded(tiff::kTagPhotometric, f.photometric);
    out["layout"] = f.tiled ? "tiles" : "strips";
    out["pieces"] = f.pieces;
    out["data_bytes"] = f.dataBytes;
    if (const uint32_t damage = page_damage(page.tags()); damage != 0) out["damage"] = damage_names(damage);
  } catch (const ToolError &e) {
    out["error"] = {{"code", e.code}, {"text", error_text(e.code)}};
  }
  return out;
}

void print_page(const json &p) {
  const int page = p["page"];
  const uint32_t ifd = p["ifd_offset"];
  if (p.contains("error")) {
    const int code = p["error"]["code"];
    std::printf("page %d: directory at %u, error %d: %s\n", page, ifd, code, error_text(code));
    return;
  }
  const uint32_t pieces = p["pieces"], compression = p["compression"]["code"], photometric = p["photometric"]["code"];
  const uint64_t bytes = p["data_bytes"];
  std::printf("page %d: %u x %u, %u x %u bits, compression %s, photometric %s, %s, %" PRIu64
              " data bytes, directory at %u\n",
              page, p["width"].get<uint32_t>(), p["length"].get<uint32_t>(), p["samples"].get<uint32_t>(),
              p["bits"].get<uint32_t>(), coded_text(tiff::kTagCompression, compression).c_str(),
              coded_text(tiff::kTagPhotometric, photometric).c_str(),
              pieces_text(p["layout"] == "tiles", pieces).c_str(), bytes, ifd);
}

}  // namespace

int run_info(const DriverTable &driver, const Invocation &inv) {
  OpenedFile file(driver, inv.file);
  const int32_t count = file.page_count();
  ZemtTag *offsets = ZemtTagListFind(file.doc().driver().docTags(file.doc().handle()), kPropIfdOffsets);
  const RawFile &raw = file.raw();
  json doc = {{"file", inv.file},       {"byte_order", raw.bigEndian ? "MM" : "II"},
              {"size", raw.size},       {"page_count", count},
              {"pages", json::array()}, {"dead_bytes", dead_bytes(file.regions(), raw.size)}};
  int status = 0;
  for (int32_t p = 1; p <= count; ++p) {
    doc["pages"].push_back(page_json(file, p, tag_value(offsets, static_cast<uint32_t>(p))));
    if (doc["pages"].back().contains("error")) status = 1;
  }
  if (inv.json) {
    print_json(doc);
    return status;
  }
  std::printf("file: %s\nbyte order: %s (%s)\nsize: %" PRIu64 " bytes\npages: %d\n", inv.file.c_str(),
              raw.bigEndian ? "MM" : "II", raw.bigEndian ? "big-endian" : "little-endian", raw.size, count);
  for (const json &p : doc["pages"]) print_page(p);
  std::printf("dead space: %" PRIu64 " bytes\n", doc["dead_bytes"].get<uint64_t>());
  return status;
}

}  // namespace zemtiff
