#include "tools/zemtiff/rewritten_copy.h"

#include "tools/zemtiff/document.h"
#include "tools/zemtiff/edits.h"
#include "tools/zemtiff/tool_error.h"

namespace zemtiff {

void rewrite_into(const DriverTable &driver, const std::string &source, const std::vector<int32_t> &pages,
                  DocumentOutput &out, Progress &progress) {
  out.copy_from(source);
  progress.advance("copied");
  Document doc(driver, out.path(), Access::Scratch);
  if (!keep_pages(doc, pages)) make_rewrite_due(doc);
  progress.advance("pages chosen");
  doc.ask_for_rewrite();
  doc.close();
  progress.advance("rewritten");
}

void write_rewritten_copy(const DriverTable &driver, const std::string &source, const std::vector<int32_t> &pages,
                          const std::string &target, bool replacing, Progress &progress) {
  DocumentOutput out(replacing ? place_of_rewrite(source) : place_output(target, source));
  rewrite_into(driver, source, pages, out, progress);
  out.commit();
}

}  // namespace zemtiff
