// A page whose tags describe tiles records its pieces as TileOffsets and
// TileByteCounts, without strip arrays: written by a host, and copied from a
// tiled page through page read, whose tile boundaries are two results of 0.
#include <gtest/gtest.h>

#include "frame/position.h"
#include "ifd_parse.h"
#include "page/write.h"
#include "write_fixture.h"

namespace {

constexpr uint32_t kWidth = 40, kLength = 20, kTile = 16;  // 3 x 2 tiles of one byte per pixel
constexpr uint32_t kTiles = 6;

std::vector<std::vector<uint8_t>> Tiles() {
  std::vector<std::vector<uint8_t>> tiles;
  for (uint32_t k = 0; k < kTiles; ++k) tiles.push_back(Pattern(kTile * kTile, static_cast<uint8_t>(k * 40)));
  return tiles;
}

struct TileCase {
  const char *name;
  Layout layout;
  int zerosBetweenTiles;  // 1 as a host ends a piece, 2 as page read ends a tile
  bool endLastTile;
};

const TileCase kTileCases[] = {
    {"intel_one_zero", {fixtures::ByteOrder::Little, false}, 1, false},
    {"intel_two_zeros", {fixtures::ByteOrder::Little, false}, 2, false},
    {"motorola_two_zeros_reserve", {fixtures::ByteOrder::Big, true}, 2, true},
    {"motorola_one_zero_reserve", {fixtures::ByteOrder::Big, true}, 1, true},
};

class TiledPage : public WriteTest, public ::testing::WithParamInterface<TileCase> {
 protected:
  // A new uncompressed grey page with tile tags, its tiles written as `c` says.
  void WriteTiledPage(const TileCase &c) {
    TiffPage *page = OpenPage(1, kPageModeInsert);
    ASSERT_NE(page, nullptr);
    SetLong(page, tiff::kTagImageWidth, kWidth);
    SetLong(page, tiff::kTagImageLength, kLength);
    SetLong(page, tiff::kTagBitsPerSample, 8);
    SetLong(page, tiff::kTagPhotometric, tiff::kPhotometricBlackIsZero);
    for (uint32_t id : {tiff::kTagTileWidth, tiff::kTagTileLength}) {
      ZemtTag *tag = nullptr;
      ASSERT_EQ(tag_add(ZemTiffPageTags(page), id, ZEMT_TYPE_SHORT, ZEMT_FLAG_WRITE, &tag), 0);
      ASSERT_EQ(ZemtTagSetLong(tag, kTile), 0);
    }
    const auto tiles = Tiles();
    for (size_t k = 0; k < tiles.size(); ++k) {
      const auto n = static_cast<uint32_t>(tiles[k].size());
      ASSERT_EQ(ZemTiffPageWrite(page, tiles[k].data(), n / 2), static_cast<int32_t>(n / 2));
      ASSERT_EQ(ZemTiffPageWrite(page, tiles[k].data() + n / 2, n - n / 2), static_cast<int32_t>(n - n / 2));
      if (k + 1 == tiles.size() && !c.endLastTile) break;
      for (int z = 0; z < c.zerosBetweenTiles; ++z) ASSERT_EQ(ZemTiffPageWrite(page, nullptr, 0), 0);
    }
    EXPECT_TRUE(page_writes_tiles(page));
    ASSERT_EQ(ZemTiffPageClose(page), 0);
  }
};

TEST_P(TiledPage, RecordsTileArraysAndNoStripArrays) {
  const TileCase &c = GetParam();
  NewDocument(c.layout.big(), c.layout.reserve);
  ASSERT_NO_FATAL_FAILURE(WriteTiledPage(c));

  const ParsedIfd ifd = ParseIfd(Bytes(), Offsets().at(1), c.layout.big());
  for (uint16_t absent : {tiff::kTagStripOffsets, tiff::kTagStripByteCounts, tiff::kTagRowsPerStrip})
    EXPECT_EQ(ifd.find(absent), nullptr) << "tag " << absent;
  ASSERT_NE(ifd.find(tiff::kTagTileOffsets), nullptr);
  ASSERT_NE(ifd.find(tiff::kTagTileByteCounts), nullptr);
  EXPECT_EQ(ifd.find(tiff::kTagTileOffsets)->count, kTiles);
  EXPECT_EQ(ifd.find(tiff::kTagTileOffsets)->type, tiff::kTypeLong);
  EXPECT_EQ(ifd.find(tiff::kTagTileByteCounts)->count, kTiles);
  EXPECT_EQ(ifd.find(tiff::kTagImageLength)->field, kLength) << "tiles are whole tiles: their bytes count no rows";

  const std::string path = SaveForLibtiff();
  oracle::LibtiffFile lt(path);
  ASSERT_TRUE(lt.ok()) << lt.messages();
  ASSERT_TRUE(lt.Info().tiled);
  ASSERT_EQ(lt.Info().byteCounts.size(), kTiles);
  for (uint32_t k = 0; k < kTiles; ++k) EXPECT_EQ(lt.RawPiece(k), Tiles()[k]) << "tile " << k;
  EXPECT_TRUE(lt.warnings().empty() && lt.errors().empty()) << lt.messages();
}

INSTANTIATE_TEST_SUITE_P(Cases, TiledPage, ::testing::ValuesIn(kTileCases), fixtures::ParamName());

// A tiled page read raw and handed to page write result by result, as the
// rewrite on close copies it: the same tiles, at new places.
TEST_F(WriteTest, ATiledPageCopiedThroughPageReadKeepsItsTiles) {
  fixtures::TiffBuilder b(fixtures::ByteOrder::Big);
  std::vector<fixtures::Entry> tags = fixtures::BasicImageTags(kWidth, kLength);
  tags.push_back(fixtures::Short(tiff::kTagTileWidth, {kTile}));
  tags.push_back(fixtures::Short(tiff::kTagTileLength, {kTile}));
  b.AddTilePage(Tiles(), tags);
  OpenDocument(b.Build(), false);
  TiffPage *from = OpenPage(1, kPageModeRaw);
  TiffPage *to = OpenPage(2, kPageModeInsert);
  ASSERT_NE(from, nullptr);
  ASSERT_NE(to, nullptr);
  ASSERT_NO_FATAL_FAILURE(
      CopyTagValues(from, to,
                    {tiff::kTagImageWidth, tiff::kTagImageLength, tiff::kTagBitsPerSample, tiff::kTagPhotometric,
                     tiff::kTagTileWidth, tiff::kTagTileLength, tiff::kTagTileOffsets, tiff::kTagTileByteCounts}));
  ASSERT_NO_FATAL_FAILURE(CopyData(from, to));
  ASSERT_EQ(ZemTiffPageClose(from), 0);
  ASSERT_EQ(ZemTiffPageClose(to), 0);

  oracle::LibtiffFile lt(SaveForLibtiff());
  ASSERT_TRUE(lt.ok()) << lt.messages();
  ASSERT_EQ(lt.DirectoryCount(), 2);
  for (int d = 0; d < 2; ++d) {
    ASSERT_TRUE(lt.SetDirectory(d));
    ASSERT_EQ(lt.Info().byteCounts.size(), kTiles) << "page " << d + 1;
    for (uint32_t k = 0; k < kTiles; ++k) EXPECT_EQ(lt.RawPiece(k), Tiles()[k]) << "page " << d + 1 << " tile " << k;
  }
  EXPECT_NE(Offsets().at(1), Offsets().at(2));
  EXPECT_TRUE(lt.warnings().empty() && lt.errors().empty()) << lt.messages();
}

// A host's SHORT TileOffsets could not hold an offset past 64 KiB: the page
// records its tiles in a LONG array, and only that one is written.
TEST_F(WriteTest, AShortTileArrayIsSetAsideForALongOne) {
  NewDocument(false, false);
  ASSERT_GE(doc_write(doc, std::vector<uint8_t>(70000, 0xAB).data(), 70000), 0);
  TiffPage *page = OpenPage(1, kPageModeInsert);
  ASSERT_NE(page, nullptr);
  SetLong(page, tiff::kTagImageWidth, kTile);
  SetLong(page, tiff::kTagImageLength, kTile);
  SetLong(page, tiff::kTagBitsPerSample, 8);
  for (uint32_t id : {tiff::kTagTileWidth, tiff::kTagTileLength, tiff::kTagTileOffsets}) {
    ZemtTag *tag = nullptr;
    ASSERT_EQ(tag_add(ZemTiffPageTags(page), id, ZEMT_TYPE_SHORT, ZEMT_FLAG_WRITE, &tag), 0);
    ASSERT_EQ(ZemtTagSetLong(tag, kTile), 0);
  }
  const std::vector<uint8_t> tile = Tiles()[0];
  ASSERT_EQ(ZemTiffPageWrite(page, tile.data(), tile.size()), static_cast<int32_t>(tile.size()));
  ASSERT_EQ(ZemTiffPageClose(page), 0);

  const ParsedIfd ifd = ParseIfd(Bytes(), Offsets().at(1), false);
  ASSERT_NE(ifd.find(tiff::kTagTileOffsets), nullptr);
  EXPECT_EQ(ifd.find(tiff::kTagTileOffsets)->type, tiff::kTypeLong);
  EXPECT_EQ(ifd.find(tiff::kTagTileOffsets)->field, tiff::kHeaderSize + 70000u);
  oracle::LibtiffFile lt(SaveForLibtiff());
  ASSERT_TRUE(lt.ok()) << lt.messages();
  EXPECT_EQ(lt.RawPiece(0), tile);
}

}  // namespace
