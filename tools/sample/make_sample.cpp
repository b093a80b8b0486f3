// make_sample: writes the project's sample document, a three-page TIFF that
// shows what the zemtiff host reads: pages of different sizes and kinds,
// strips and tiles, text tags and an array long enough to be cut short.
//
//   make_sample OUT [--motorola]
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/tiffbuild/tiff_builder.h"

namespace {

using fixtures::Entry;

// Nothing here comes from the clock or the machine: the date is a fixed text, so these tags are
// the same on every run. Resolution unit 2 is the inch, which makes 72/1 mean 72 dots per inch.
std::vector<Entry> common_tags(const std::string &description) {
  return {fixtures::Ascii(tiff::kTagImageDescription, description),
          fixtures::Rational(tiff::kTagXResolution, {72, 1}),
          fixtures::Rational(tiff::kTagYResolution, {72, 1}),
          fixtures::Short(tiff::kTagResolutionUnit, {2}),
          fixtures::Ascii(tiff::kTagSoftware, "zemtiff make_sample"),
          fixtures::Ascii(tiff::kTagDateTime, "2026:01:01 12:00:00")};
}

// Takes the first list by value, so the caller's copy is extended and returned. Duplicates are not
// looked for: a tag in both lists ends up in the result twice.
std::vector<Entry> join(std::vector<Entry> a, const std::vector<Entry> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Page 1: 64 x 48 grey, 8 bits, three strips of 16 rows each.
void add_grey_page(fixtures::TiffBuilder &b) {
  const uint32_t width = 64, rowsPerStrip = 16;
  std::vector<std::vector<uint8_t>> strips(3);
  for (uint32_t s = 0; s < strips.size(); ++s) {
    for (uint32_t y = 0; y < rowsPerStrip; ++y) {
      // The sum can pass 255 and the cast keeps its low 8 bits: x = 63 in row 4 of strip 0 gives
      // 252 + 4 = 256, stored as 0.
      for (uint32_t x = 0; x < width; ++x) strips[s].push_back(static_cast<uint8_t>(x * 4 + (s * rowsPerStrip + y)));
    }
  }
  // The height 48 must stay equal to the strip count times rowsPerStrip, 3 * 16.
  std::vector<Entry> tags = fixtures::BasicImageTags(width, 48, 8, 1, rowsPerStrip);
  tags = join(tags, common_tags("ZEMTIFF sample, page 1: 8-bit grey in three strips"));
  tags = join(tags, {fixtures::Short(tiff::kTagSamplesPerPixel, {1}), fixtures::Short(tiff::kTagPageNumber, {0, 3})});
  b.AddStripPage(strips, tags);
}

// Page 2: 128 x 64 bilevel, two tiles of 64 x 64, a checkerboard.
void add_tiled_page(fixtures::TiffBuilder &b) {
  const uint32_t tile = 64;
  std::vector<std::vector<uint8_t>> tiles(2);
  for (uint32_t t = 0; t < tiles.size(); ++t) {
    for (uint32_t y = 0; y < tile; ++y) {
      for (uint32_t byte = 0; byte < tile / 8; ++byte) {
        // A byte holds 8 pixels, so y / 8 and byte step through squares of 8 x 8 pixels. Adding t
        // flips the pattern: tile 0 begins with 0xFF, tile 1 with 0x00.
        bool dark = ((y / 8) + byte + t) % 2 == 0;
        tiles[t].push_back(dark ? 0xFF : 0x00);
      }
    }
  }
  std::vector<Entry> tags = fixtures::BasicImageTags(128, 64, 1, 1, 0);
  tags = join(tags, common_tags("ZEMTIFF sample, page 2: bilevel in two tiles"));
  tags = join(tags, {fixtures::Short(tiff::kTagSamplesPerPixel, {1}), fixtures::Short(tiff::kTagPageNumber, {1, 3}),
                     fixtures::Short(tiff::kTagTileWidth, {tile}), fixtures::Short(tiff::kTagTileLength, {tile})});
  b.AddTilePage(tiles, tags);
}

// Page 3: 40 x 20 palette, 4 bits, one strip, with its 48-value ColorMap.
void add_palette_page(fixtures::TiffBuilder &b) {
  const uint32_t width = 40, length = 20;
  std::vector<uint8_t> strip;
  for (uint32_t y = 0; y < length; ++y) {
    for (uint32_t x = 0; x < width; x += 2) {
      auto index = [&](uint32_t px) { return static_cast<uint8_t>((px / 3 + y) % 16); };
      // The left pixel goes into the high four bits. For y = 0 and x = 2 the indexes are 0 and 1,
      // giving byte 0x01.
      strip.push_back(static_cast<uint8_t>(index(x) << 4 | index(x + 1)));
    }
  }
  std::vector<uint32_t> colorMap;
  for (uint32_t channel = 0; channel < 3; ++channel) {
    // TIFF wants all reds first, then all greens, then all blues. The factor stretches 0..15 over
    // 16 bits, as 15 * 4369 = 65535; entry 15 is red 65535, green 0, blue 30583.
    for (uint32_t i = 0; i < 16; ++i) colorMap.push_back((channel == 0 ? i : channel == 1 ? 15 - i : i / 2) * 4369);
  }
  std::vector<Entry> tags = fixtures::BasicImageTags(width, length, 4, 1, length);
  // Changed in place, because joining a second photometric entry would leave both in the list.
  for (Entry &e : tags) {
    if (e.tag == tiff::kTagPhotometric) e.values = {tiff::kPhotometricPalette};
  }
  tags = join(tags, common_tags("ZEMTIFF sample, page 3: 4-bit palette in one strip"));
  tags = join(tags, {fixtures::Short(tiff::kTagSamplesPerPixel, {1}), fixtures::Short(tiff::kTagPageNumber, {2, 3}),
                     fixtures::Ascii(tiff::kTagArtist, "ZEMTIFF team"), fixtures::Short(tiff::kTagColorMap, colorMap)});
  b.AddStripPage({strip}, tags);
}

}  // namespace

int main(int argc, char **argv) {
  std::string out;
  bool motorola = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--motorola") {
      motorola = true;
    } else if (out.empty() && a[0] != '-') {
      out = a;
    } else {
      // An unknown option or a second path drops the path already found, and stopping here keeps a
      // later argument from filling it again, so the usage text follows.
      out.clear();
      break;
    }
  }
  if (out.empty()) {
    std::fputs("usage: make_sample OUT [--motorola]\n", stderr);
    return 2;
  }
  fixtures::TiffBuilder b(motorola ? fixtures::ByteOrder::Big : fixtures::ByteOrder::Little);
  // The pages are added in the order of their PageNumber tags, which count from 0.
  add_grey_page(b);
  add_tiled_page(b);
  add_palette_page(b);
  if (!b.WriteFile(out)) {
    std::fprintf(stderr, "make_sample: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
