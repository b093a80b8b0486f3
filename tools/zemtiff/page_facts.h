// What the driver's tag list of an open page says about its image and its
// data, for the commands that summarise pages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zemtiffn.h"

namespace zemtiff {

// The arrays the driver delivers data by: tiles when the page has TileByteCounts.
struct PageArrays {
  bool tiled = false;
  ZemtTag *offsets = nullptr;
  ZemtTag *counts = nullptr;
};

PageArrays page_arrays(ZemtTagList *tags);
uint32_t first_value(ZemtTagList *tags, uint32_t id, uint32_t fallback);
// "3 strips", "1 tile".
std::string pieces_text(bool tiled, uint32_t n);

struct PageFacts {
  uint32_t width = 0, length = 0, samples = 1, bits = 1, compression = 1, photometric = 0;
  bool tiled = false;
  uint32_t pieces = 0;
  uint64_t dataBytes = 0;
};

PageFacts page_facts(ZemtTagList *tags);

}  // namespace zemtiff
