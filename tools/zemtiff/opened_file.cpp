/*
 * Turns a path or a URL into a document ready to be read. The constructor works in stages: it gets
 * the bytes, judges the header, reads the directories, and derives first the occupied regions and
 * then the findings from them. Only after that, and only for Use::Driver, is the document opened,
 * so counting and checking pages need that use. Pages are checked against the cached count once
 * there is one, and otherwise by walking the chain as far as the highest page asked for.
 */
#include "tools/zemtiff/opened_file.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "support/tiff_vocabulary.h"
#include "tools/zemtiff/page_set.h"
#include "tools/zemtiff/tool_error.h"

namespace zemtiff {
namespace {

namespace fs = std::filesystem;

// check_header relies on this not returning: its cases have no break, and control would otherwise
// run from one into the next.
[[noreturn]] void cannot_open(const std::string &path, const std::string &why) {
  throw HostError{"cannot open " + path + ": " + why};
}

// What the file system says before a byte is read; the path when it may be read.
const std::string &checked(const std::string &path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // Tested before the general error below, which is reported as a missing file.
  if (ec == std::errc::permission_denied) cannot_open(path, "permission denied");
  if (ec || !fs::exists(status)) cannot_open(path, "no such file");
  if (fs::is_directory(status)) cannot_open(path, "it is a directory");
  const uintmax_t size = fs::file_size(path, ec);
  if (ec) return path;  // not a regular file: whether it reads is for the read to say
  if (size == 0) cannot_open(path, "the file is empty");
  if (size > tiff::kMaxFileOffset) {
    cannot_open(path, "the file is larger than 2 GB, more than 32-bit TIFF offsets reach");
  }
  return path;
}

void check_header(FileBytes &bytes, const std::string &path) {
  switch (header_kind(bytes)) {
    case HeaderKind::Tiff: return;
    case HeaderKind::BigTiff: cannot_open(path, "a BigTIFF file; BigTIFF is not supported");
    case HeaderKind::NotTiff: cannot_open(path, "not a TIFF file");
  }
}

// The driver's default I/O functions, which serve URLs from its cache.
IOFns default_io(const DriverTable &driver) {
  // The handle is made only to ask it for the functions and is freed at once; what the caller gets
  // is the filled table.
  IOFns io{};
  TiffDoc *doc = nullptr;
  if (driver.newDoc(&doc) != 0) throw ToolError{kErrNoMemory, "making a document handle"};
  driver.getIOFns(doc, &io);
  driver.freeDoc(doc);
  return io;
}

std::unique_ptr<FileBytes> bytes_of(const DriverTable &driver, const std::string &path) {
  if (is_url(path)) {
    auto bytes = std::make_unique<FileBytes>(default_io(driver), path);
    if (!bytes->ok()) cannot_open(path, "the URL cannot be read");
    if (bytes->size() == 0) cannot_open(path, "the file is empty");
    return bytes;
  }
  auto bytes = std::make_unique<FileBytes>(checked(path));
  if (!bytes->ok()) {
    // Relies on the last error still being that of the failed open, so no other system call may
    // come in between.
    cannot_open(path, platform::last_error() == platform::kErrorAccessDenied ? "permission denied"
                                                                              : "the file cannot be read");
  }
  return bytes;
}

}  // namespace

// The scheme is compared in lower case, so "HTTP" counts as "http". Another scheme, such as
// "file", is not a URL here and goes to the file system as a path.
bool is_url(const std::string &path) {
  const size_t colon = path.find("://");
  if (colon == std::string::npos) return false;
  std::string scheme = path.substr(0, colon);
  for (char &c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return scheme == "http" || scheme == "https" || scheme == "ftp";
}

// Gives 0 for an empty list; the ranges 2 to 4 and 7 to 7 give 7.
int32_t last_page_named(const std::vector<PageRange> &ranges) {
  int32_t last = 0;
  for (const PageRange &r : ranges) last = std::max(last, r.last);
  return last;
}

std::string finding_text(const Finding &f) {
  std::string where = f.page > 0 ? "page " + std::to_string(f.page) + ", " : std::string();
  return where + "offset " + std::to_string(f.offset) + ": " + f.message;
}

OpenedFile::OpenedFile(const DriverTable &driver, const std::string &path, Use use, int32_t throughPage)
    : path_(path), bytes_(bytes_of(driver, path)) {
  check_header(*bytes_, path);
  raw_ = read_structure(*bytes_, throughPage);
  regions_ = occupied_regions(*bytes_, raw_);
  findings_ = check_structure(*bytes_, raw_, regions_);
  // Before the driver opens the file: it may refuse it for the very damage.
  for (const Finding &f : findings_) {
    if (use != Use::Findings && f.damage) {
      std::fprintf(stderr, "zemtiff: warning: %s: %s\n", path.c_str(), finding_text(f).c_str());
    }
  }
  if (use == Use::Driver) doc_ = std::make_unique<Document>(driver, path);
}

// The text is parsed first, so a mistake in it is reported before the file is touched. Repeats are
// looked for after the ranges are expanded, when 1 to 3 and 2 to 2 have become single pages.
std::vector<int32_t> distinct_pages(const DriverTable &driver, const std::string &file, const std::string &text,
                                    const std::string &command) {
  const std::vector<PageRange> ranges = parse_pages(text, command);
  OpenedFile opened(driver, file, OpenedFile::Use::Driver, last_page_named(ranges));
  std::vector<int32_t> pages = opened.pages(ranges);
  refuse_repeated_pages(pages, command);
  return pages;
}

// -1 stands for not counted yet, so the chain is walked to its end once.
int32_t OpenedFile::page_count() {
  if (pageCount_ < 0) pageCount_ = doc_->page_count();
  return pageCount_;
}

void OpenedFile::require_page(int32_t page) {
  if (pageCount_ >= 0) {
    // Called only for its check; the list it returns is dropped.
    expand_pages({{page, page}}, pageCount_, path_);
    return;
  }
  doc_->require_page(page);
}

std::vector<int32_t> OpenedFile::pages(const std::vector<PageRange> &ranges) {
  const int32_t last = last_page_named(ranges);
  if (last == kLastPage) return expand_pages(ranges, page_count(), path_);
  // Each range in turn, as expand_pages checks them: the first that runs
  // past the end is the one named.
  int32_t known = 0;
  // For the ranges 1 to 3, 2 to 2 and 5 to 5, page 3 is checked, 2 is skipped as already covered,
  // and 5 is checked.
  for (const PageRange &r : ranges) {
    if (r.last <= known) continue;
    require_page(r.last);
    known = r.last;
  }
  // `last` was just found to exist, so it can stand in for the page count without a walk to the
  // end.
  return expand_pages(ranges, last, path_);
}

}  // namespace zemtiff
