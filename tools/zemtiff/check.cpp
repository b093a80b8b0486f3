// zemtiff check: the document's structure, finding by finding; exit status 1
// when there is any.
#include <cstdio>

#include "tools/zemtiff/commands.h"
#include "tools/zemtiff/json_output.h"
#include "tools/zemtiff/opened_file.h"

namespace zemtiff {

// Opens the file with its findings gathered, then reports them in one of two forms: a single JSON
// object, or a text line per finding closed by a summary line. Both forms and the exit status rest
// on the same list, so "sound" goes with status 0 and an empty list.
int run_check(const DriverTable &driver, const Invocation &inv) {
  OpenedFile file(driver, inv.file, OpenedFile::Use::Findings);
  // A reference into `file`, which must stay alive until the last use of the list below.
  const std::vector<Finding> &findings = file.findings();
  const size_t pages = file.raw().pages.size();
  if (inv.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const Finding &f : findings) {
      list.push_back({{"kind", f.kind}, {"page", f.page}, {"offset", f.offset}, {"message", f.message}});
    }
    print_json({{"file", inv.file}, {"sound", findings.empty()}, {"pages", pages}, {"findings", list}});
  } else {
    for (const Finding &f : findings) std::printf("%s: %s\n", f.kind, finding_text(f).c_str());
    if (findings.empty()) {
      std::printf("%s: sound, %zu %s\n", inv.file.c_str(), pages, pages == 1 ? "page" : "pages");
    } else {
      std::printf("%s: %zu %s\n", inv.file.c_str(), findings.size(), findings.size() == 1 ? "finding" : "findings");
    }
  }
  return findings.empty() ? 0 : 1;
}

}  // namespace zemtiff
