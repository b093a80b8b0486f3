// zemtiff dump: a page's data as stored, to a file (which appears whole or
// not at all), into a device or a FIFO, or to standard output.
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "tools/zemtiff/commands.h"
#include "tools/zemtiff/damaged_pages.h"
#include "tools/zemtiff/opened_file.h"
#include "tools/zemtiff/output_file.h"
#include "tools/zemtiff/page_set.h"
#include "tools/zemtiff/tool_error.h"

namespace zemtiff {
namespace {

constexpr uint32_t kDumpBufferSize = 64 * 1024;

// The driver hands out what the file holds of a strip that runs past its
// end: such a page is refused before a byte is written, unless --damaged
// asks for those bytes.
void refuse_cut_data(const Page &page, const Invocation &inv) {
  if ((page_damage(page.tags()) & kDamageDataCut) == 0 || inv.damaged) return;
  throw HostError{"page " + std::to_string(page.number()) + " of " + inv.file +
                  ": its data run past the end of the file; nothing written (--damaged writes what the file holds)"};
}

}  // namespace

int run_dump(const DriverTable &driver, const Invocation &inv) {
  const int32_t number = parse_page(inv.pages, inv.command);
  const bool toStandardOutput = inv.out.empty() || inv.out == "-";
  const OutputPlace place = place_output(toStandardOutput ? "-" : inv.out, inv.file);
  OpenedFile file(driver, inv.file, OpenedFile::Use::Driver, number);
  file.require_page(number);
  Page page(file.doc(), number, kPageModeRead);
  refuse_cut_data(page, inv);
  OutputFile out(place);
  std::vector<uint8_t> buffer(kDumpBufferSize);
  uint64_t total = 0, boundaries = 0;
  for (;;) {
    const int32_t got = page.read(buffer.data(), kDumpBufferSize);
    if (got == 0) {
      ++boundaries;
      continue;
    }
    if (got < 0) {
      const int32_t code = file.doc().last_error();
      if (code == kErrDataExhausted) break;
      throw ToolError{code, "reading page " + std::to_string(number) + " of " + inv.file};
    }
    out.write(buffer.data(), static_cast<size_t>(got));
    total += static_cast<uint32_t>(got);
  }
  out.commit();
  if (toStandardOutput) return 0;
  std::printf("page %d: %" PRIu64 " bytes written to %s (%" PRIu64 " zero results between strips or tiles)\n", number,
              total, inv.out.c_str(), boundaries);
  return 0;
}

}  // namespace zemtiff
