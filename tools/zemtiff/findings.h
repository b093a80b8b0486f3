// What `check` finds wrong with a file's structure; the findings that lose
// pages or data are warnings in every other command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/zemtiff/file_structure.h"
#include "tools/zemtiff/regions.h"

namespace zemtiff {

struct Finding {
  const char *kind;     // a stable key: "loop", "strip_outside_file" ...
  int page = 0;         // 1-based; 0 when no page is concerned
  uint64_t offset = 0;  // the byte of the file the finding is about
  std::string message;
  bool damage = false;  // data or pages are lost or unreachable: a warning in every command
};

// `regions` are those of `raw` (occupied_regions).
std::vector<Finding> check_structure(FileBytes &file, const RawFile &raw, const std::vector<Region> &regions);

}  // namespace zemtiff
