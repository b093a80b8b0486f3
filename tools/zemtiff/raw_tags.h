// zemtiff tags --raw: each directory as the file has it, every entry in file
// order, field types as stored, where each entry's values lie.
#pragma once

#include <vector>

#include "tools/zemtiff/opened_file.h"
#include "tools/zemtiff/page_set.h"

namespace zemtiff {

int run_raw_tags(OpenedFile &file, const std::vector<PageRange> &ranges, bool json);

}  // namespace zemtiff
