/*
 * Condenses a page's tag list into the few numbers that the summarising commands print. page_facts
 * reads the scalar tags through first_value, each with a fallback for a missing tag, and takes
 * piece count and data size from the arrays that page_arrays picks.
 */
#include "tools/zemtiff/page_facts.h"

#include "support/tags.h"
#include "support/tiff_vocabulary.h"

namespace zemtiff {

// Once TileByteCounts is there the strip arrays are ignored, and offsets is null if TileOffsets is
// missing.
PageArrays page_arrays(ZemtTagList *tags) {
  if (ZemtTag *tileCounts = ZemtTagListFind(tags, tiff::kTagTileByteCounts)) {
    return {true, ZemtTagListFind(tags, tiff::kTagTileOffsets), tileCounts};
  }
  return {false, ZemtTagListFind(tags, tiff::kTagStripOffsets), ZemtTagListFind(tags, tiff::kTagStripByteCounts)};
}

uint32_t first_value(ZemtTagList *tags, uint32_t id, uint32_t fallback) {
  return tag_value(ZemtTagListFind(tags, id), 0, fallback);
}

std::string pieces_text(bool tiled, uint32_t n) {
  return std::to_string(n) + (tiled ? " tile" : " strip") + (n == 1 ? "" : "s");
}

PageFacts page_facts(ZemtTagList *tags) {
  PageFacts f;
  f.width = first_value(tags, tiff::kTagImageWidth, 0);
  f.length = first_value(tags, tiff::kTagImageLength, 0);
  f.samples = first_value(tags, tiff::kTagSamplesPerPixel, 1);
  f.bits = first_value(tags, tiff::kTagBitsPerSample, 1);
  f.compression = first_value(tags, tiff::kTagCompression, 1);
  f.photometric = first_value(tags, tiff::kTagPhotometric, 0);
  PageArrays a = page_arrays(tags);
  f.tiled = a.tiled;
  f.pieces = tag_count(a.offsets);
  const uint32_t counts = tag_count(a.counts);
  // dataBytes is 64 bits wide, so the 32-bit counts can add up past 4 GiB without wrapping.
  for (uint32_t i = 0; i < counts; ++i) f.dataBytes += tag_value(a.counts, i, 0);
  return f;
}

}  // namespace zemtiff
