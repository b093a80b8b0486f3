// zemtiff concat and insert: pages of other documents copied page by page
// (page_copy.h), into a new document or into one in place.
#include <filesystem>
#include <memory>
#include <system_error>

#include "tools/zemtiff/commands.h"
#include "tools/zemtiff/damaged_pages.h"
#include "tools/zemtiff/document.h"
#include "tools/zemtiff/edits.h"
#include "tools/zemtiff/opened_file.h"
#include "tools/zemtiff/output_file.h"
#include "tools/zemtiff/page_copy.h"
#include "tools/zemtiff/page_set.h"
#include "tools/zemtiff/progress.h"
#include "tools/zemtiff/tool_error.h"

namespace zemtiff {
namespace {

namespace fs = std::filesystem;

struct Source {
  std::string file;
  std::vector<int32_t> pages;
};

// INPUT or INPUT:PAGES. A file of that very name wins: names may hold colons.
Source source_of(const DriverTable &driver, const std::string &word, const std::string &command) {
  std::string file = word, pages = "all";
  std::error_code ec;
  // In a URL the page set follows the path: the colons of its scheme and
  // port come before the last slash.
  const size_t colon = word.rfind(':');
  const size_t slash = word.rfind('/');
  const bool afterPath = !is_url(word) || slash == std::string::npos || colon > slash;
  if (colon != std::string::npos && afterPath && !fs::exists(word, ec)) {
    file = word.substr(0, colon);
    pages = word.substr(colon + 1);
  }
  const std::vector<PageRange> ranges = parse_pages(pages, command);
  OpenedFile opened(driver, file, OpenedFile::Use::Driver, last_page_named(ranges));
  return {file, opened.pages(ranges)};
}

std::vector<Source> sources_of(const DriverTable &driver, const Invocation &inv) {
  std::vector<Source> out;
  for (const std::string &word : inv.inputs) out.push_back(source_of(driver, word, inv.command));
  for (const Source &s : out) refuse_damaged_pages(driver, s.file, s.pages, inv.damaged);
  return out;
}

size_t page_total(const std::vector<Source> &sources) {
  size_t n = 0;
  for (const Source &s : sources) n += s.pages.size();
  return n;
}

// Copies every page of `sources` into `to`, the first as page `at`.
void copy_sources(const DriverTable &driver, const std::vector<Source> &sources, Document &to, int32_t at,
                  Progress &progress) {
  for (const Source &s : sources) {
    Document from(driver, s.file);
    for (int32_t page : s.pages) {
      copy_page(from, page, to, at++);
      progress.advance(s.file + " page " + std::to_string(page));
    }
  }
}

}  // namespace

int run_concat(const DriverTable &driver, const Invocation &inv) {
  const std::vector<Source> sources = sources_of(driver, inv);
  for (const Source &s : sources) place_output(inv.out, s.file);
  DocumentOutput out(place_output(inv.out, ""));
  {
    Progress progress(inv.quiet, "concat " + inv.out, page_total(sources));
    Document to(driver, out.path(), Access::Create);
    copy_sources(driver, sources, to, 1, progress);
    to.close();
  }
  out.commit();
  return 0;
}

int run_insert(const DriverTable &driver, const Invocation &inv) {
  const int32_t at = parse_page(inv.dest, inv.command);
  const std::vector<Source> sources = sources_of(driver, inv);
  for (const Source &s : sources) refuse_same_file(inv.file, s.file);
  // The reader gives way to the editor below, which its refusal of writers
  // would keep out.
  const int32_t count = OpenedFile(driver, inv.file).page_count();
  if (at > count + 1) {
    throw ToolError{kErrNoSuchPage, "inserting before page " + std::to_string(at) + " of " + inv.file,
                    "the document has " + std::to_string(count) + " pages; " + std::to_string(count + 1) + " appends"};
  }
  Progress progress(inv.quiet, "insert into " + inv.file, page_total(sources));
  // Every page goes in with one commit: an insert that fails, or a process
  // killed half way, leaves the document with the pages it had.
  Document to(driver, inv.file, Access::Edit);
  to.begin_edits(inv.wait);
  copy_sources(driver, sources, to, at, progress);
  to.commit_edits();
  to.close();
  return 0;
}

}  // namespace zemtiff
