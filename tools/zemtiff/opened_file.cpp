/*
 * Vets a file in stages before a command may use it: first what the file system says, then the
 * header, then the raw structure and its findings, and last the driver. A failure in the first two
 * ends in a HostError whose text names the path and the reason. The findings come from the bytes
 * alone, so damage can be warned about even if the driver then refuses the document. Page counts
 * come from the driver, so they need an object opened with Use::Driver.
 */
#include "tools/zemtiff/opened_file.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "support/tiff_vocabulary.h"
#include "tools/zemtiff/page_set.h"
#include "tools/zemtiff/tool_error.h"

namespace zemtiff {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void cannot_open(const std::string &path, const std::string &why) {
  throw HostError{"cannot open " + path + ": " + why};
}

// What the file system says before a byte is read; the path when it may be read.
const std::string &checked(const std::string &path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // Tested before the general case below, which would otherwise call an unreadable path missing.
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
  // cannot_open does not return, so no case falls into the next.
  switch (header_kind(bytes)) {
    case HeaderKind::Tiff: return;
    case HeaderKind::BigTiff: cannot_open(path, "a BigTIFF file; BigTIFF is not supported");
    case HeaderKind::NotTiff: cannot_open(path, "not a TIFF file");
  }
}

}  // namespace

std::string finding_text(const Finding &f) {
  std::string where = f.page > 0 ? "page " + std::to_string(f.page) + ", " : std::string();
  return where + "offset " + std::to_string(f.offset) + ": " + f.message;
}

// checked() runs inside the initialiser, so its refusals come before the bytes are opened.
OpenedFile::OpenedFile(const DriverTable &driver, const std::string &path, Use use)
    : path_(path), bytes_(checked(path)) {
  if (!bytes_.ok()) cannot_open(path, errno == EACCES ? "permission denied" : "the file cannot be read");
  check_header(bytes_, path);
  raw_ = read_structure(bytes_);
  findings_ = check_structure(bytes_, raw_);
  // Before the driver opens the file: it may refuse it for the very damage.
  for (const Finding &f : findings_) {
    // With Use::Findings the command prints the findings itself, so warnings would repeat them.
    // Findings that are not damage are not warned about.
    if (use != Use::Findings && f.damage) {
      std::fprintf(stderr, "zemtiff: warning: %s: %s\n", path.c_str(), finding_text(f).c_str());
    }
  }
  // For the other uses doc_ stays null, and doc() and page_count() must not be called.
  if (use == Use::Driver) doc_ = std::make_unique<Document>(driver, path);
}

std::vector<int32_t> distinct_pages(const DriverTable &driver, const std::string &file, const std::string &text,
                                    const std::string &command) {
  // Parsed before the file is opened, so a malformed page list is reported without touching it.
  const std::vector<PageRange> ranges = parse_pages(text, command);
  OpenedFile opened(driver, file);
  std::vector<int32_t> pages = expand_pages(ranges, opened.page_count(), file);
  refuse_repeated_pages(pages, command);
  return pages;
}

int32_t OpenedFile::page_count() {
  // -1 means not asked yet; after the first call the driver's answer is reused.
  if (pageCount_ < 0) pageCount_ = doc_->page_count();
  return pageCount_;
}

// Expands a range of one page only for the error it throws; the resulting list is dropped.
void OpenedFile::require_page(int32_t page) { expand_pages({{page, page}}, page_count(), path_); }

}  // namespace zemtiff
