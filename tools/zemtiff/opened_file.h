// A document as every reading command starts from it: its bytes as they
// stand, checked for what would make it unusable (with an answer a user
// understands), opened read-only through the driver, and its damage warned
// about on standard error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/zemtiff/document.h"
#include "tools/zemtiff/file_structure.h"
#include "tools/zemtiff/findings.h"
#include "tools/zemtiff/page_set.h"
#include "tools/zemtiff/regions.h"

namespace zemtiff {

class OpenedFile {
 public:
  // What a command needs of the file besides its bytes.
  enum class Use {
    Driver,      // the document open through the driver; damage warned about
    BytesAlone,  // the bytes only (tags --raw, layout); damage warned about
    Findings,    // the bytes only, damage being the command's output (check)
  };
  // Throws HostError saying why the file cannot be opened, or ToolError
  // with the driver's code. A command on some pages reads the directories
  // of the first `throughPage` pages and no further (and warns only of
  // their damage); the driver's index goes only as far as the pages asked.
  // A URL (http, https, ftp) is read through the driver's own I/O functions.
  OpenedFile(const DriverTable &driver, const std::string &path, Use use = Use::Driver,
             int32_t throughPage = INT32_MAX);

  const std::string &path() const { return path_; }
  // Only for Use::Driver.
  Document &doc() { return *doc_; }
  // The driver's handle and the file's bytes closed, before the file is
  // replaced (Windows renames nothing over an open file).
  void close() {
    doc_.reset();
    bytes_.reset();
  }
  FileBytes &bytes() { return *bytes_; }
  const RawFile &raw() const { return raw_; }
  const std::vector<Finding> &findings() const { return findings_; }
  // What the directories read occupy (occupied_regions).
  const std::vector<Region> &regions() const { return regions_; }
  // Walks the whole chain.
  int32_t page_count();
  // Throws ToolError (no such page, with the count) for a page past the end,
  // walking the chain only as far as `page`.
  void require_page(int32_t page);
  // The pages of `ranges` in order, each checked to exist: the chain is
  // walked to its end only for a range that runs to the last page.
  std::vector<int32_t> pages(const std::vector<PageRange> &ranges);

 private:
  std::string path_;
  std::unique_ptr<FileBytes> bytes_;
  RawFile raw_;
  std::vector<Region> regions_;
  std::vector<Finding> findings_;
  std::unique_ptr<Document> doc_;
  int32_t pageCount_ = -1;
};

// The pages `text` names in `file`, each at most once, in the order named;
// the file is opened read-only first, which warns of its damage. Throws
// UsageError or the errors of OpenedFile and expand_pages.
std::vector<int32_t> distinct_pages(const DriverTable &driver, const std::string &file, const std::string &text,
                                    const std::string &command);

// The highest page `ranges` names: INT32_MAX when one runs to the last page.
int32_t last_page_named(const std::vector<PageRange> &ranges);

// Whether `path` names a document behind a URL the driver fetches (http,
// https, ftp): the file system knows nothing of it.
bool is_url(const std::string &path);

// "page 3, offset 1200: ..." as the warnings and `check` say it.
std::string finding_text(const Finding &f);

}  // namespace zemtiff
