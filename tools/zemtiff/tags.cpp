// zemtiff tags: the tags of pages as the driver reads them, or with --raw the
// directories exactly as the file holds them.
#include <cstdio>
#include <vector>

#include "support/tags.h"
#include "tools/zemtiff/commands.h"
#include "tools/zemtiff/json_output.h"
#include "tools/zemtiff/opened_file.h"
#include "tools/zemtiff/page_set.h"
#include "tools/zemtiff/raw_tags.h"
#include "tools/zemtiff/tag_json.h"
#include "tools/zemtiff/tag_names.h"
#include "tools/zemtiff/tag_values.h"

namespace zemtiff {
namespace {

using nlohmann::json;

// The driver's tags of the page; its damage property is no tag of the
// file's, and every command warns of it instead.
std::vector<ZemtTag *> shown_tags(ZemtTagList *tags) {
  std::vector<ZemtTag *> out;
  for (int32_t i = 0, n = ZemtTagListCount(tags); i < n; ++i) {
    ZemtTag *tag = ZemtTagListGetAt(tags, i);
    if (tag_id(tag) != kPagePropDamaged) out.push_back(tag);
  }
  return out;
}

void print_tags(int32_t number, ZemtTagList *tags) {
  const std::vector<ZemtTag *> shown = shown_tags(tags);
  std::printf("page %d: %zu tags\n", number, shown.size());
  for (ZemtTag *tag : shown) {
    const uint32_t id = tag_id(tag), type = tag_type(tag);
    const char *name = tiff_tag_name(id);
    std::printf("%6u  %-28s %-9s %8u  %s\n", id, name ? name : "-", value_type_label(type).c_str(), tag_count(tag),
                describe_values(tag).c_str());
  }
}

json tags_json(int32_t number, ZemtTagList *tags) {
  json list = json::array();
  for (ZemtTag *tag : shown_tags(tags)) list.push_back(tag_json(tag));
  return {{"page", number}, {"tags", list}};
}

}  // namespace

int run_tags(const DriverTable &driver, const Invocation &inv) {
  const std::vector<PageRange> ranges = parse_pages(inv.pages, inv.command);
  OpenedFile file(driver, inv.file, inv.raw ? OpenedFile::Use::BytesAlone : OpenedFile::Use::Driver,
                  last_page_named(ranges));
  if (inv.raw) return run_raw_tags(file, ranges, inv.json);
  const std::vector<int32_t> pages = file.pages(ranges);
  json out = json::array();
  for (int32_t p : pages) {
    Page page(file.doc(), p, kPageModeRead);
    if (inv.json) {
      out.push_back(tags_json(p, page.tags()));
    } else {
      print_tags(p, page.tags());
    }
  }
  if (inv.json) print_json(out);
  return 0;
}

}  // namespace zemtiff
