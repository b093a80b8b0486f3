// fuzz_seeds DIR: writes small documents that reach the read path's branches
// (both byte orders, strips and tiles, prefixes, repairs, broken chains) so
// that fuzzing starts from inputs that open.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/tiffbuild/tiff_builder.h"

namespace {

using namespace fixtures;

std::vector<uint8_t> bytes(size_t n, uint8_t first) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(first + i);
  return out;
}

TiffBuilder strips_page(ByteOrder order) {
  TiffBuilder b(order);
  std::vector<Entry> tags = BasicImageTags(16, 12, 8, 1, 4);
  tags.push_back(Ascii(tiff::kTagImageDescription, "seed"));
  tags.push_back(Rational(tiff::kTagXResolution, {300, 1}));
  tags.push_back(Long(tiff::kTagYResolution, {200, 0}));
  tags.push_back(Short(tiff::kTagOrientation, {6}));
  b.AddStripPage({bytes(64, 1), bytes(64, 2), bytes(64, 3)}, tags);
  return b;
}

TiffBuilder tiled_pages() {
  TiffBuilder b(ByteOrder::Big);
  std::vector<Entry> tags = BasicImageTags(32, 16, 8, 1, 0);
  tags.push_back(Short(tiff::kTagTileWidth, {16}));
  tags.push_back(Short(tiff::kTagTileLength, {16}));
  b.AddTilePage({bytes(256, 9), bytes(256, 10)}, tags);
  b.AddStripPage({bytes(20, 4)}, BasicImageTags(4, 5, 8, 1, 5), kShort);
  return b;
}

// Old-style JPEG: an interchange stream apart from two strips, so the reader
// adds the DRI segment and restart markers.
TiffBuilder old_jpeg() {
  TiffBuilder b;
  uint32_t stream = b.AddBlob({0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x04, 0x01, 0x02});
  std::vector<Entry> tags = BasicImageTags(16, 16, 8, tiff::kCompressionOldJpeg, 8);
  tags.push_back(Short(tiff::kTagSamplesPerPixel, {3}));
  tags.push_back(Long(tiff::kTagJpegInterchangeFormat, {stream}));
  tags.push_back(Long(tiff::kTagJpegInterchangeFormatLength, {8}));
  b.AddStripPage({bytes(30, 0x20), bytes(30, 0x40)}, tags);
  return b;
}

// Tag 34750 gives its data as a prefix before the strips.
TiffBuilder prefixed() {
  TiffBuilder b;
  std::vector<Entry> tags = BasicImageTags(8, 2, 8, 1, 2);
  tags.push_back(Raw(tiff::kTagDataPrefix, kByte, 12, bytes(12, 0x70)));
  b.AddStripPage({bytes(16, 0x30)}, tags);
  return b;
}

// Repairs: no StripByteCounts, no ImageLength, RowsPerStrip past the image.
TiffBuilder needs_repairs() {
  TiffBuilder b;
  uint32_t s0 = b.AddBlob(bytes(40, 5));
  uint32_t s1 = b.AddBlob(bytes(40, 6));
  b.AddIfd({Short(tiff::kTagImageWidth, {64}), Short(tiff::kTagBitsPerSample, {1}),
            Short(tiff::kTagCompression, {tiff::kCompressionPackBits}), Long(tiff::kTagStripOffsets, {s0, s1}),
            Long(tiff::kTagRowsPerStrip, {0xFFFFFFFF})});
  b.AddIfd({Short(tiff::kTagImageWidth, {64}), Short(tiff::kTagBitsPerSample, {1}),
            Short(tiff::kTagCompression, {tiff::kCompressionNone}), Long(tiff::kTagStripOffsets, {s1}),
            Long(tiff::kTagStripByteCounts, {800})});
  return b;
}

TiffBuilder loop_to_self() {
  TiffBuilder b = strips_page(ByteOrder::Little);
  b.Ifd(0).nextIfd = 0;
  return b;
}

TiffBuilder short_directory() {
  TiffBuilder b = strips_page(ByteOrder::Big);
  std::vector<uint8_t> whole = b.Build();
  b.Truncate(static_cast<uint32_t>(whole.size() - 2));
  return b;
}

TiffBuilder data_past_end() {
  TiffBuilder b;
  std::vector<Entry> tags = BasicImageTags(8, 8, 8, 1, 8);
  tags.push_back(Dangling(tiff::kTagImageDescription, kAscii, 100, 0x7FFFFF00));
  tags.push_back(Dangling(tiff::kTagGrayResponseCurve, kShort, 0x40000000, 0xFFFFFFF0));
  b.AddStripPage({bytes(64, 7)}, tags);
  return b;
}

// Offsets claimed far beyond the file, of an unknown type, and others
// claimed right behind a directory that ends the file: a rewrite must keep
// them where they were instead of writing hundreds of megabytes of zeros.
TiffBuilder claimed_offsets() {
  TiffBuilder b;
  std::vector<Entry> tiles = BasicImageTags(8, 8, 8, 1, 8);
  tiles.push_back(Short(100, {1}));
  tiles.push_back(Dangling(tiff::kTagTileOffsets, 17152, 610140160, 0x4FB1E250));
  b.AddIfd(tiles);
  std::vector<Entry> strips = BasicImageTags(8, 8, 8, 1, 8);
  strips.push_back(Entry{tiff::kTagYPosition, kRational, 1, {1, 2}, {}, {}});
  strips.push_back(Dangling(tiff::kTagStripOffsets, kLong, 52428800, 0));
  b.AddIfd(strips, 0x200);
  b.Ifd(1).entries.back().valueField = 0x200 + 6 + 12 * static_cast<uint32_t>(strips.size());
  return b;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fputs("usage: fuzz_seeds DIR\n", stderr);
    return 2;
  }
  struct Seed {
    const char *name;
    TiffBuilder builder;
  } seeds[] = {
      {"strips_ii.tif", strips_page(ByteOrder::Little)},
      {"strips_mm.tif", strips_page(ByteOrder::Big)},
      {"tiled_mm.tif", tiled_pages()},
      {"old_jpeg.tif", old_jpeg()},
      {"prefix_34750.tif", prefixed()},
      {"repairs.tif", needs_repairs()},
      {"loop_to_self.tif", loop_to_self()},
      {"short_directory.tif", short_directory()},
      {"data_past_end.tif", data_past_end()},
      {"claimed_offsets.tif", claimed_offsets()},
  };
  for (Seed &s : seeds) {
    std::string path = std::string(argv[1]) + "/" + s.name;
    if (!s.builder.WriteFile(path)) {
      std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
