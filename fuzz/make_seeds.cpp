// fuzz_seeds DIR: writes small documents that reach the read path's branches
// (both byte orders, strips and tiles, prefixes, repairs, broken chains,
// sub-directories and old-style JPEG tables that copies carry) so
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

Entry directory_pointer(uint16_t tag, size_t count) {
  Entry e = Long(tag, std::vector<uint32_t>(count, 0));
  e.type = kIfdType;
  return e;
}

// Exif with an interoperability directory inside it, and GPS: the blocks a
// copy of the page carries.
TiffBuilder exif_and_gps() {
  TiffBuilder b(ByteOrder::Big);
  std::vector<Entry> tags = BasicImageTags(8, 8, 8, 1, 8);
  tags.push_back(Rational(tiff::kTagXPosition, {1, 2}));
  tags.push_back(directory_pointer(tiff::kTagExifIfd, 1));
  tags.push_back(Long(tiff::kTagGpsInfo, {0}));
  const size_t page = b.AddStripPage({bytes(64, 3)}, tags);
  const size_t exif = b.AddSubIfd({Rational(33434, {1, 60}), Raw(36864, kUndefined, 4, {'0', '2', '3', '1'}),
                                   Long(tiff::kTagInteroperabilityIfd, {0})});
  const size_t interoperability = b.AddSubIfd({Ascii(1, "R98")});
  const size_t gps = b.AddSubIfd({Byte(0, {2, 3, 0, 0}), Rational(2, {1, 1, 2, 1, 3, 1})});
  b.Ifd(page).ifdValues = {{tiff::kTagExifIfd, {exif}}, {tiff::kTagGpsInfo, {gps}}};
  b.Ifd(exif).ifdValues = {{tiff::kTagInteroperabilityIfd, {interoperability}}};
  return b;
}

// Reduced images behind SubIFDs, one with its strip and one tiled and
// chained to a third; with `loop`, the third links back to the second.
TiffBuilder sub_ifds(bool loop) {
  TiffBuilder b;
  std::vector<Entry> tags = BasicImageTags(8, 8, 8, 1, 8);
  tags.push_back(directory_pointer(tiff::kTagSubIfds, 2));
  const size_t page = b.AddStripPage({bytes(64, 4)}, tags);
  const uint32_t strip = b.AddBlob(bytes(16, 5));
  std::vector<Entry> first = BasicImageTags(4, 4, 8, 1, 4);
  first.push_back(Long(tiff::kTagStripOffsets, {strip}));
  first.push_back(Long(tiff::kTagStripByteCounts, {16}));
  const uint32_t tile = b.AddBlob(bytes(256, 6));
  std::vector<Entry> second = BasicImageTags(16, 16, 8, 1);
  second.push_back(Short(tiff::kTagTileWidth, {16}));
  second.push_back(Short(tiff::kTagTileLength, {16}));
  second.push_back(Long(tiff::kTagTileOffsets, {tile}));
  second.push_back(Long(tiff::kTagTileByteCounts, {256}));
  const size_t a = b.AddSubIfd(first), c = b.AddSubIfd(second), d = b.AddSubIfd(BasicImageTags(1, 1));
  b.Ifd(page).ifdValues = {{tiff::kTagSubIfds, {a, c}}};
  b.Ifd(c).nextIfd = d;
  if (loop) b.Ifd(d).nextIfd = c;
  return b;
}

// A chain of reduced images far longer than a copy follows.
TiffBuilder long_sub_ifd_chain() {
  TiffBuilder b;
  std::vector<Entry> tags = BasicImageTags(8, 8, 8, 1, 8);
  tags.push_back(directory_pointer(tiff::kTagSubIfds, 1));
  const size_t page = b.AddStripPage({bytes(64, 7)}, tags);
  size_t previous = 0;
  for (int k = 0; k < 1200; ++k) {
    const size_t sub = b.AddSubIfd({Short(tiff::kTagImageWidth, {1})});
    if (k == 0) {
      b.Ifd(page).ifdValues = {{tiff::kTagSubIfds, {sub}}};
    } else {
      b.Ifd(previous).nextIfd = sub;
    }
    previous = sub;
  }
  return b;
}

// Old-style JPEG with its quantisation and Huffman tables apart, two
// components sharing each.
TiffBuilder old_jpeg_tables() {
  TiffBuilder b;
  const uint32_t q = b.AddBlob(bytes(64, 1));
  std::vector<uint8_t> huffman(16, 0);
  huffman[1] = 2;
  huffman.push_back(0);
  huffman.push_back(1);
  const uint32_t dc = b.AddBlob(huffman), ac = b.AddBlob(huffman);
  std::vector<Entry> tags = BasicImageTags(16, 16, 8, tiff::kCompressionOldJpeg, 16);
  tags.push_back(Short(tiff::kTagSamplesPerPixel, {3}));
  tags.push_back(Short(tiff::kTagJpegProc, {1}));
  tags.push_back(Long(tiff::kTagJpegQTables, {q, q, q}));
  tags.push_back(Long(tiff::kTagJpegDCTables, {dc, dc, dc}));
  tags.push_back(Long(tiff::kTagJpegACTables, {ac, ac, ac}));
  b.AddStripPage({bytes(40, 0x50)}, tags);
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
      {"exif_gps_mm.tif", exif_and_gps()},
      {"sub_ifds.tif", sub_ifds(false)},
      {"sub_ifd_loop.tif", sub_ifds(true)},
      {"long_sub_ifd_chain.tif", long_sub_ifd_chain()},
      {"old_jpeg_tables.tif", old_jpeg_tables()},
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
