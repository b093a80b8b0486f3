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
  // with the driver's code.
  OpenedFile(const DriverTable &driver, const std::string &path, Use use = Use::Driver);

  const std::string &path() const { return path_; }
  // Only for Use::Driver.
  Document &doc() { return *doc_; }
  FileBytes &bytes() { return bytes_; }
  const RawFile &raw() const { return raw_; }
  const std::vector<Finding> &findings() const { return findings_; }
  int32_t page_count();
  // Throws ToolError (no such page, with the count) for a page past the end.
  void require_page(int32_t page);

 private:
  std::string path_;
  FileBytes bytes_;
  RawFile raw_;
  std::vector<Finding> findings_;
  std::unique_ptr<Document> doc_;
  int32_t pageCount_ = -1;
};

// The pages `text` names in `file`, each at most once, in the order named;
// the file is opened read-only first, which warns of its damage. Throws
// UsageError or the errors of OpenedFile and expand_pages.
std::vector<int32_t> distinct_pages(const DriverTable &driver, const std::string &file, const std::string &text,
                                    const std::string &command);

// "page 3, offset 1200: ..." as the warnings and `check` say it.
std::string finding_text(const Finding &f);

}  // namespace zemtiff
