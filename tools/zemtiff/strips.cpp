// zemtiff strips: where each strip or tile of a page lies, as the driver
// reports it.
#include <cstdio>

#include "support/tags.h"
#include "tools/zemtiff/commands.h"
#include "tools/zemtiff/json_output.h"
#include "tools/zemtiff/opened_file.h"
#include "tools/zemtiff/page_facts.h"
#include "tools/zemtiff/page_set.h"

namespace zemtiff {

// The offsets array decides how many pieces are listed. The counts array is read beside it, and
// counts beyond the last offset are not shown.
int run_strips(const DriverTable &driver, const Invocation &inv) {
  const int32_t number = parse_page(inv.pages, inv.command);
  OpenedFile file(driver, inv.file, OpenedFile::Use::Driver, number);
  // Refuses a page number the document lacks before Page tries to open it.
  file.require_page(number);
  Page page(file.doc(), number, kPageModeRead);
  PageArrays arrays = page_arrays(page.tags());
  const uint32_t n = tag_count(arrays.offsets), counts = tag_count(arrays.counts);
  nlohmann::json pieces = nlohmann::json::array();
  for (uint32_t i = 0; i < n; ++i) {
    // Arrays of different lengths are let through: with 3 offsets and 2 counts, piece 2 gets a
    // null here instead of a read past the end of the counts.
    nlohmann::json bytes = i < counts ? nlohmann::json(tag_value(arrays.counts, i)) : nlohmann::json(nullptr);
    pieces.push_back({{"index", i}, {"offset", tag_value(arrays.offsets, i)}, {"bytes", bytes}});
  }
  if (inv.json) {
    print_json({{"page", number}, {"layout", arrays.tiled ? "tiles" : "strips"}, {"pieces", pieces}});
    return 0;
  }
  std::printf("page %d: %s\n%8s %12s %12s\n", number, pieces_text(arrays.tiled, n).c_str(), "index", "offset", "bytes");
  for (const nlohmann::json &p : pieces) {
    // The null from above prints as "-"; a number's dump is its plain digits.
    const std::string bytes = p["bytes"].is_null() ? "-" : p["bytes"].dump();
    std::printf("%8u %12u %12s\n", p["index"].get<uint32_t>(), p["offset"].get<uint32_t>(), bytes.c_str());
  }
  return 0;
}

}  // namespace zemtiff
