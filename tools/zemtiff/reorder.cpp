// zemtiff move and delete: pages reordered and removed in place by the
// driver, which only relinks directories; delete --compact has the driver
// rewrite the document without the deleted pages.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "tools/zemtiff/commands.h"
#include "tools/zemtiff/damaged_pages.h"
#include "tools/zemtiff/document.h"
#include "tools/zemtiff/edits.h"
#include "tools/zemtiff/opened_file.h"
#include "tools/zemtiff/page_set.h"
#include "tools/zemtiff/progress.h"
#include "tools/zemtiff/rewritten_copy.h"
#include "tools/zemtiff/source_state.h"
#include "tools/zemtiff/tool_error.h"

namespace zemtiff {
namespace {

// The pages kept are copied into a new document that then takes the file's
// place: a document that cannot be rewritten keeps its pages.
void delete_and_compact(const DriverTable &driver, const Invocation &inv, const std::vector<int32_t> &pages,
                        int32_t count) {
  PageChoice kept{{}, inv.damaged, true};
  for (int32_t p = 1; p <= count; ++p) {
    if (std::find(pages.begin(), pages.end(), p) == pages.end()) kept.pages.push_back(p);
  }
  const SourceState source = note_source(inv.file, inv.wait);
  auto from = std::make_unique<Document>(driver, inv.file);
  refuse_damaged_pages(*from, kept.pages, inv.damaged);
  DocumentOutput out(place_of_rewrite(inv.file));
  out.replace_unchanged(source);
  {
    Progress progress(inv.quiet, "delete from " + inv.file, kept.pages.size());
    copy_pages_into(*from, kept, out, progress);
  }
  from.reset();
  out.commit();
}

}  // namespace

int run_move(const DriverTable &driver, const Invocation &inv) {
  const int32_t dest = parse_page(inv.dest, inv.command);
  const std::vector<int32_t> pages = distinct_pages(driver, inv.file, inv.pages, inv.command);
  Document doc(driver, inv.file, Access::Edit);
  doc.begin_edits(inv.wait);
  move_pages(doc, pages, dest);
  doc.commit_edits();
  doc.close();
  return 0;
}

int run_delete(const DriverTable &driver, const Invocation &inv) {
  const std::vector<int32_t> pages = distinct_pages(driver, inv.file, inv.pages, inv.command);
  Document doc(driver, inv.file, Access::Edit);
  const int32_t count = doc.page_count();
  // A document without pages is no TIFF file a reader takes.
  if (static_cast<int32_t>(pages.size()) == count) {
    throw HostError{"refusing to delete every page of " + inv.file + ": a document keeps at least one"};
  }
  if (inv.compact && inv.wipe) {
    throw UsageError{"--wipe and --compact together: a compacted document keeps no dead space to wipe", inv.command};
  }
  if (inv.compact) {
    doc.close();
    delete_and_compact(driver, inv, pages, count);
    return 0;
  }
  if (inv.wipe) doc.ask_for_wipe();
  doc.begin_edits(inv.wait);
  delete_pages(doc, pages);
  doc.commit_edits();
  doc.close();
  return 0;
}

int run_wipe(const DriverTable &driver, const Invocation &inv) {
  // Its damage warned of first; then the reader gives way to the editor.
  OpenedFile(driver, inv.file).close();
  Document doc(driver, inv.file, Access::Edit);
  const int32_t wiped = doc.wipe_dead_space(inv.wait);
  doc.close();
  std::printf("%s: %d bytes of dead space zeroed\n", inv.file.c_str(), wiped);
  return 0;
}

}  // namespace zemtiff
