// zemtiff pages: the page count, and with --list a line per page.
#include <cstdio>

#include "tools/zemtiff/commands.h"
#include "tools/zemtiff/opened_file.h"
#include "tools/zemtiff/page_facts.h"
#include "tools/zemtiff/tool_error.h"

namespace zemtiff {
namespace {

// The page is opened and its facts are gathered before anything is printed, so a ToolError from
// either leaves no half-written line ahead of the caller's error line.
void print_page_summary(Document &doc, int32_t number, uint32_t mode) {
  Page page(doc, number, mode);
  PageFacts f = page_facts(page.tags());
  std::printf("page %d: %u x %u, %u x %u bits, compression %u, %s\n", number, f.width, f.length, f.samples, f.bits,
              f.compression, pieces_text(f.tiled, f.pieces).c_str());
}

}  // namespace

int run_pages(const DriverTable &driver, const Invocation &inv) {
  OpenedFile file(driver, inv.file);
  const int32_t count = file.page_count();
  std::printf("%d\n", count);
  if (!inv.list) return 0;
  int status = 0;
  // A page that fails with ToolError costs only its own line: the loop goes on to the next page,
  // and the exit status is 1 however many succeed.
  for (int32_t p = 1; p <= count; ++p) {
    try {
      print_page_summary(file.doc(), p, inv.raw ? kPageModeRaw : kPageModeRead);
    } catch (const ToolError &e) {
      std::printf("page %d: error %d: %s\n", p, e.code, error_text(e.code));
      status = 1;
    }
  }
  return status;
}

}  // namespace zemtiff
