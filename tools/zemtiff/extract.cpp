// zemtiff extract, split and compact: new documents of a document's pages,
// made by the driver's rewrite (rewritten_copy.h).
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "tools/zemtiff/commands.h"
#include "tools/zemtiff/damaged_pages.h"
#include "tools/zemtiff/opened_file.h"
#include "tools/zemtiff/output_file.h"
#include "tools/zemtiff/page_set.h"
#include "tools/zemtiff/rewritten_copy.h"
#include "tools/zemtiff/tool_error.h"

namespace zemtiff {
namespace {

namespace fs = std::filesystem;

std::string split_name(const std::string &prefix, int32_t page) {
  char number[16];
  std::snprintf(number, sizeof number, "%04d", page);
  return prefix + number + ".tif";
}

// Split's documents appear all or none: the parts already put in place go
// again when a later one cannot be.
class PlacedParts {
 public:
  ~PlacedParts() {
    std::error_code ec;
    for (const std::string &path : placed_) fs::remove(path, ec);
  }
  void add(const OutputPlace &place) {
    if (place.kind == OutputPlace::Kind::File) placed_.push_back(place.path);
  }
  void keep() { placed_.clear(); }

 private:
  std::vector<std::string> placed_;
};

}  // namespace

int run_extract(const DriverTable &driver, const Invocation &inv) {
  place_output(inv.out, inv.file);
  const std::vector<int32_t> pages = distinct_pages(driver, inv.file, inv.pages, inv.command);
  refuse_damaged_pages(driver, inv.file, pages, inv.damaged);
  Progress progress(inv.quiet, "extract " + inv.file, kRewriteSteps);
  write_rewritten_copy(driver, inv.file, pages, inv.out, false, progress);
  return 0;
}

// Every part is made, under its temporary name, before the first is put in
// place: a failure or a kill while they are made leaves none of them.
int run_split(const DriverTable &driver, const Invocation &inv) {
  const std::vector<int32_t> pages = distinct_pages(driver, inv.file, "all", inv.command);
  refuse_damaged_pages(driver, inv.file, pages, inv.damaged);
  std::vector<OutputPlace> places;
  for (int32_t page : pages) places.push_back(place_output(split_name(inv.out, page), inv.file));
  Progress progress(inv.quiet, "split " + inv.file, pages.size());
  std::vector<std::unique_ptr<DocumentOutput>> parts;
  for (size_t k = 0; k < pages.size(); ++k) {
    parts.push_back(std::make_unique<DocumentOutput>(places[k]));
    Progress quiet(true, "", kRewriteSteps);
    rewrite_into(driver, inv.file, {pages[k]}, *parts.back(), quiet);
    progress.advance("page " + std::to_string(pages[k]));
  }
  PlacedParts placed;
  for (const std::unique_ptr<DocumentOutput> &part : parts) {
    part->commit();
    placed.add(part->place());
  }
  placed.keep();
  return 0;
}

int run_compact(const DriverTable &driver, const Invocation &inv) {
  const std::vector<int32_t> pages = distinct_pages(driver, inv.file, "all", inv.command);
  refuse_damaged_pages(driver, inv.file, pages, inv.damaged);
  const uintmax_t before = fs::file_size(inv.file);
  {
    Progress progress(inv.quiet, "compact " + inv.file, kRewriteSteps);
    write_rewritten_copy(driver, inv.file, pages, inv.file, true, progress);
  }
  const uintmax_t after = fs::file_size(inv.file);
  std::printf("%s: %ju bytes before, %ju bytes after\n", inv.file.c_str(), before, after);
  return 0;
}

}  // namespace zemtiff
