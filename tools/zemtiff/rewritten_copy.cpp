/*
 * Builds the chosen pages as a document in a temporary file and commits it last, so the target is
 * replaced by finished work.
 */
#include "tools/zemtiff/rewritten_copy.h"

#include "tools/zemtiff/document.h"
#include "tools/zemtiff/edits.h"
#include "tools/zemtiff/output_file.h"
#include "tools/zemtiff/tool_error.h"

namespace zemtiff {

void write_rewritten_copy(const DriverTable &driver, const std::string &source, const std::vector<int32_t> &pages,
                          const std::string &target, bool replacing, Progress &progress) {
  TempBeside temp(target, source, replacing);
  temp.copy_from(source);
  progress.advance("copied");
  {
    Document doc(driver, temp.path(), Access::Edit);
    // When keep_pages returns false, a rewrite is made due explicitly before it is asked for.
    if (!keep_pages(doc, pages)) make_rewrite_due(doc);
    progress.advance("pages chosen");
    doc.ask_for_rewrite();
    doc.close();
  }
  progress.advance("rewritten");
  temp.commit();
}

}  // namespace zemtiff
