// The builder is trusted by every other test, so its output is checked both
// byte by byte and by libtiff as an independent reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "oracle/oracle.h"
#include "support/tiff_vocabulary.h"
#include "tools/tiffbuild/tiff_builder.h"

namespace {

using fixtures::ByteOrder;
using fixtures::TiffBuilder;

// The generator is seeded once per process, so later calls draw new numbers and two tests using
// the same stem still get different paths. Nothing is created here.
std::string temp_path(const std::string &stem) {
  static std::mt19937_64 rng{std::random_device{}()};
  return (std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(rng()) + ".tif")).string();
}

// Holds just the path; WriteFile makes the file and the destructor removes it. Declared before the
// LibtiffFile in a test, it is destroyed after it, so the reader is gone before the file is.
struct TempFile {
  std::string path;
  explicit TempFile(const std::string &stem) : path(temp_path(stem)) {}
  ~TempFile() { std::filesystem::remove(path); }
};

// Byte i is seed + 7i modulo 256: seed 1 gives 1, 8, 15. Seeds 1 and 2 differ at every index, so
// two strips of equal size that were swapped or mixed up cannot compare equal.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
  return v;
}

class BuilderOrderTest : public ::testing::TestWithParam<ByteOrder> {};

TEST_P(BuilderOrderTest, StripPagesReadBackThroughLibtiff) {
  TiffBuilder b(GetParam());
  // Ten rows in strips of four make 4 + 4 + 2 rows, and at 40 bytes a row that is 160, 160 and 80
  // bytes. The short last strip shows that byte counts follow the data, not a fixed strip size.
  const std::vector<std::vector<uint8_t>> strips1 = {pattern(160, 1), pattern(160, 2), pattern(80, 3)};
  const std::vector<std::vector<uint8_t>> strips2 = {pattern(64, 9)};
  b.AddStripPage(strips1, fixtures::BasicImageTags(40, 10, 8, 1, 4));
  auto tags2 = fixtures::BasicImageTags(8, 8);
  tags2.push_back(fixtures::Ascii(tiff::kTagSoftware, "builder test"));  // out of line
  b.AddStripPage(strips2, tags2, fixtures::kShort);
  TempFile f("builder-strips");
  ASSERT_TRUE(b.WriteFile(f.path));

  oracle::LibtiffFile lt(f.path);
  ASSERT_TRUE(lt.ok()) << lt.messages();
  ASSERT_EQ(lt.DirectoryCount(), 2);
  const std::vector<std::vector<std::vector<uint8_t>>> pages = {strips1, strips2};
  for (int d = 0; d < 2; ++d) {
    ASSERT_TRUE(lt.SetDirectory(d));
    oracle::DirectoryInfo info = lt.Info();
    EXPECT_FALSE(info.tiled);
    // This has to stop the test on a mismatch, because the loop below indexes byteCounts by the
    // number of strips expected.
    ASSERT_EQ(info.byteCounts.size(), pages[d].size());
    for (uint32_t i = 0; i < pages[d].size(); ++i) {
      EXPECT_EQ(info.byteCounts[i], pages[d][i].size());
      EXPECT_EQ(lt.RawPiece(i), pages[d][i]) << "directory " << d << " strip " << i;
    }
  }
  // The loop leaves the reader on directory 1, so these values belong to the second page: width 8,
  // not 40.
  EXPECT_EQ(lt.TagValues(tiff::kTagImageWidth), std::vector<uint64_t>{8});
  EXPECT_EQ(lt.TagText(tiff::kTagSoftware), "builder test");
  // libtiff can read a file and still complain about it, so both lists must be empty. Asked last,
  // they cover the reads above as well.
  EXPECT_TRUE(lt.warnings().empty() && lt.errors().empty()) << lt.messages();
}

TEST_P(BuilderOrderTest, TilePageReadsBackThroughLibtiff) {
  TiffBuilder b(GetParam());
  // A 16 by 16 tile of one-byte pixels holds 256 bytes, and a 32 by 16 image needs two of them
  // side by side.
  const std::vector<std::vector<uint8_t>> tiles = {pattern(256, 4), pattern(256, 5)};
  auto tags = fixtures::BasicImageTags(32, 16);
  tags.push_back(fixtures::Long(tiff::kTagTileWidth, {16}));
  tags.push_back(fixtures::Long(tiff::kTagTileLength, {16}));
  b.AddTilePage(tiles, tags);
  TempFile f("builder-tiles");
  ASSERT_TRUE(b.WriteFile(f.path));

  oracle::LibtiffFile lt(f.path);
  ASSERT_TRUE(lt.ok()) << lt.messages();
  oracle::DirectoryInfo info = lt.Info();
  EXPECT_TRUE(info.tiled);
  ASSERT_EQ(info.offsets.size(), 2u);
  EXPECT_EQ(lt.RawPiece(0), tiles[0]);
  EXPECT_EQ(lt.RawPiece(1), tiles[1]);
  EXPECT_TRUE(lt.warnings().empty() && lt.errors().empty()) << lt.messages();
}

INSTANTIATE_TEST_SUITE_P(Orders, BuilderOrderTest, ::testing::Values(ByteOrder::Little, ByteOrder::Big),
                         [](const auto &info) { return info.param == ByteOrder::Little ? "Intel" : "Motorola"; });

// With no directory added, Build returns the 8 header bytes alone and the first link is 0. An
// empty optional leaves the builder's own value in place.
TEST(TiffBuilder, HeaderBytesFollowTheByteOrderAndOverrides) {
  struct Case {
    ByteOrder order;
    std::optional<uint16_t> mark, version;
    std::optional<uint32_t> first;
    std::vector<uint8_t> header;
  } cases[] = {
      {ByteOrder::Little, {}, {}, {}, {'I', 'I', 42, 0, 0, 0, 0, 0}},
      {ByteOrder::Big, {}, {}, {}, {'M', 'M', 0, 42, 0, 0, 0, 0}},
      {ByteOrder::Little, 0x494D, 43, 4, {'I', 'M', 43, 0, 4, 0, 0, 0}},
      {ByteOrder::Big, {}, 41, 0x01020304, {'M', 'M', 0, 41, 1, 2, 3, 4}},
  };
  for (const Case &c : cases) {
    TiffBuilder b(c.order);
    // The mark goes out high byte first even in an Intel file: 0x494D becomes 'I' (0x49), 'M'
    // (0x4D), while version 43 in the same header is stored as 43, 0.
    if (c.mark) b.Mark(*c.mark);
    if (c.version) b.Version(*c.version);
    if (c.first) b.FirstIfd(*c.first);
    EXPECT_EQ(b.Build(), c.header);
  }
}

TEST(TiffBuilder, EntriesAreInlineOrOutOfLineByDeclaredSize) {
  TiffBuilder b(ByteOrder::Big);
  size_t d = b.AddIfd({fixtures::Short(tiff::kTagBitsPerSample, {8}),        // 2 bytes: inline, left-justified
                       fixtures::Short(tiff::kTagBitsPerSample, {1, 2}),     // 4 bytes: inline
                       fixtures::Short(tiff::kTagBitsPerSample, {1, 2, 3}),  // 6 bytes: out of line
                       fixtures::Dangling(273, fixtures::kLong, 3, 0x7FFFFFF0)});
  std::vector<uint8_t> f = b.Build();
  // Offsets are asked for after Build has laid the file out. Entry n starts at 2 + 12n past the
  // directory, so the four stand at 2, 14, 26 and 38 with the link at 50; the value field is 8
  // bytes into an entry.
  uint32_t at = b.IfdOffset(d);
  ASSERT_EQ(b.Get16(f, at), 4);
  const std::vector<uint8_t> inline1 = {0, 8, 0, 0};
  const std::vector<uint8_t> inline2 = {0, 1, 0, 2};
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + at + 2 + 8, f.begin() + at + 2 + 12), inline1);
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + at + 14 + 8, f.begin() + at + 14 + 12), inline2);
  // A value kept inside its entry has no place of its own, which ValueOffset reports as 0.
  EXPECT_EQ(b.ValueOffset(d, 0), 0u);
  uint32_t out = b.ValueOffset(d, 2);
  EXPECT_EQ(b.Get32(f, at + 26 + 8), out);
  ASSERT_GE(f.size(), out + 6u);
  // Three SHORTs fill bytes 0 to 5 of the outside value, so the third one is at 4.
  EXPECT_EQ(b.Get16(f, out + 4), 3);
  EXPECT_EQ(b.Get32(f, at + 38 + 8), 0x7FFFFFF0u);
  EXPECT_LT(f.size(), 0x10000u) << "a dangling offset must not grow the file";
  EXPECT_EQ(b.Get32(f, at + 2 + 4 * 12), 0u) << "the last directory links to 0";
}

TEST(TiffBuilder, ExplicitPlacementLinksCountsAndTruncation) {
  TiffBuilder b;
  uint32_t blob = b.AddBlob({0xAA, 0xBB}, 0x200);
  EXPECT_EQ(blob, 0x200u);
  size_t d0 = b.AddIfd({fixtures::Long(tiff::kTagImageWidth, {1})}, 0x100);
  size_t d1 = b.AddIfd({fixtures::Long(tiff::kTagImageWidth, {2}), fixtures::Long(tiff::kTagImageLength, {3})});
  b.Ifd(d1).nextIfd = d0;         // back to the first: a loop
  b.Ifd(d0).entryCount = 0x7FFF;  // a count the file cannot hold
  std::vector<uint8_t> f = b.Build();
  EXPECT_EQ(b.Get32(f, 4), 0x100u);
  EXPECT_EQ(b.Get16(f, 0x100), 0x7FFF);
  // The link is looked for after the one real entry, at 2 + 12, although the count now says
  // 0x7FFF: overriding entryCount changes the number written, not the layout.
  EXPECT_EQ(b.Get32(f, 0x100 + 2 + 12), b.IfdOffset(d1)) << "directory 0 links to the next one added";
  EXPECT_EQ(b.Get32(f, b.IfdOffset(d1) + 2 + 24), 0x100u);
  EXPECT_EQ(f[0x200], 0xAA);

  // The link by index is cleared, leaving the raw offset as the one link set for this directory.
  b.Ifd(d1).nextIfd.reset();
  b.Ifd(d1).nextOffset = 4;
  // Two entries make a directory of 2 + 24 + 4 = 30 bytes, and this keeps 28. The offset comes
  // from the first Build, so the second must place the directory at the same address.
  b.Truncate(b.IfdOffset(d1) + 2 + 24 + 2);  // cuts the link in half
  f = b.Build();
  EXPECT_EQ(f.size(), b.IfdOffset(d1) + 28u);
  EXPECT_EQ(b.Get16(f, b.IfdOffset(d1) + 26), 4) << "Intel order: the low half of link 4 stays, the high half is cut";
}

TEST(TiffBuilder, OverwriteAppliesAfterLayout) {
  TiffBuilder b;
  b.AddStripPage({{1, 2, 3, 4, 5}}, fixtures::BasicImageTags(5, 1));
  b.Overwrite(0, {'M', 'M'});
  std::vector<uint8_t> f = b.Build();
  EXPECT_EQ(f[0], 'M');
  EXPECT_EQ(f[1], 'M');
  EXPECT_EQ(f[2], 42) << "the rest of the header keeps the builder's order";
}

}  // namespace
