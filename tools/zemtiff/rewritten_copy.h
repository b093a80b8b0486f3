// A new document of some pages of another, made by the driver itself: a
// copy of the file beside the target is cut down to those pages by the
// driver's delete and move, and rewritten by the driver on close, which
// copies each page's tags and data as stored and leaves no dead space.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/zemtiff/driver.h"
#include "tools/zemtiff/output_file.h"
#include "tools/zemtiff/progress.h"

namespace zemtiff {

// The steps write_rewritten_copy reports to its progress.
inline constexpr uint64_t kRewriteSteps = 3;

// `pages` are numbers of `source`, each at most once, in the order wanted.
// `target` appears whole or not at all; it may be `source` only when
// `replacing`, and is then the file `source` names through its links (see
// place_of_rewrite). Throws ToolError or HostError.
void write_rewritten_copy(const DriverTable &driver, const std::string &source, const std::vector<int32_t> &pages,
                          const std::string &target, bool replacing, Progress &progress);

// The rewritten copy in `out`, not yet put in place.
void rewrite_into(const DriverTable &driver, const std::string &source, const std::vector<int32_t> &pages,
                  DocumentOutput &out, Progress &progress);

}  // namespace zemtiff
