// zemtiff extract, split and compact: new documents of a document's pages,
// made by the driver's rewrite (rewritten_copy.h).
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "tools/zemtiff/commands.h"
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

// Split's documents appear all or none: those made before a failure go.
class MadeFiles {
 public:
  // Runs during unwinding too, so removal uses the error_code form: a file that cannot be removed
  // neither throws nor keeps the rest from being removed.
  ~MadeFiles() {
    std::error_code ec;
    for (const std::string &path : made_) fs::remove(path, ec);
  }
  void add(const std::string &path) { made_.push_back(path); }
  void keep() { made_.clear(); }

 private:
  std::vector<std::string> made_;
};

}  // namespace

int run_extract(const DriverTable &driver, const Invocation &inv) {
  refuse_same_file(inv.out, inv.file);
  const std::vector<int32_t> pages = distinct_pages(driver, inv.file, inv.pages, inv.command);
  Progress progress(inv.quiet, "extract " + inv.file, kRewriteSteps);
  write_rewritten_copy(driver, inv.file, pages, inv.out, false, progress);
  return 0;
}

int run_split(const DriverTable &driver, const Invocation &inv) {
  const std::vector<int32_t> pages = distinct_pages(driver, inv.file, "all", inv.command);
  // All target names are checked before the first is written, so a clash on the last page leaves
  // nothing behind.
  for (int32_t page : pages) refuse_same_file(split_name(inv.out, page), inv.file);
  Progress progress(inv.quiet, "split " + inv.file, pages.size());
  MadeFiles made;
  for (int32_t page : pages) {
    const std::string target = split_name(inv.out, page);
    Progress quiet(true, "", kRewriteSteps);
    write_rewritten_copy(driver, inv.file, {page}, target, false, quiet);
    // Listed only once its write has returned; from then until keep() a failure on a later page
    // removes it.
    made.add(target);
    progress.advance("page " + std::to_string(page));
  }
  made.keep();
  return 0;
}

int run_compact(const DriverTable &driver, const Invocation &inv) {
  const std::vector<int32_t> pages = distinct_pages(driver, inv.file, "all", inv.command);
  // Taken before the rewrite, because source and target are the same file and the old size is gone
  // afterwards.
  const uintmax_t before = fs::file_size(inv.file);
  {
    // The block ends the progress object's life before the result line is printed.
    Progress progress(inv.quiet, "compact " + inv.file, kRewriteSteps);
    write_rewritten_copy(driver, inv.file, pages, inv.file, true, progress);
  }
  const uintmax_t after = fs::file_size(inv.file);
  std::printf("%s: %ju bytes before, %ju bytes after\n", inv.file.c_str(), before, after);
  return 0;
}

}  // namespace zemtiff
