// layout: the map of a file in offset order, and its picture as a real SVG
// renderer (rsvg-convert) draws it, read back pixel by pixel: the regions in
// order, and dead space where the driver deleted a page.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "oracle/oracle.h"
#include "support/tiff_vocabulary.h"
#include "tool/run_tool.h"
#include "tools/tiffbuild/tiff_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace fixtures;

// The picture's geometry and colours as zemtiff.1 documents them.
constexpr int kWidth = 1000;
constexpr int kBarMiddle = 50;  // the bar spans y 30 to 70
constexpr int kBandTop = 90;
constexpr int kBandHeight = 16;
// A column inside the coloured part of a band, where ExpectPictureOf takes its sample.
constexpr int kBandSwatchX = 100;
// One uncompressed page of 100 by 30 pixels at one byte each, so a strip holds 100 * 30 = 3000
// bytes.
constexpr uint32_t kStripBytes = 3000;
// The largest difference per channel that still counts as the same colour, leaving room for the
// renderer's rounding.
constexpr int kTolerance = 8;

struct Rgb {
  int r, g, b;
};

// Dead space has no test of its own: its red is the last return, which a kind not listed here
// would get as well.
Rgb Colour(const std::string &kind) {
  if (kind == "header") return {0x7f, 0x7f, 0x7f};
  if (kind == "directory") return {0x1f, 0x77, 0xb4};
  if (kind == "values") return {0xff, 0x7f, 0x0e};
  if (kind == "data") return {0x2c, 0xa0, 0x2c};
  if (kind == "padding") return {0xc7, 0xc7, 0xc7};
  return {0xd6, 0x27, 0x28};
}

// The end is exclusive, so a region that follows without a gap starts at the end of the one
// before.
struct Region {
  uint64_t start, end;
  std::string kind, what;
};

// The rows of `zemtiff layout`: offset, end, bytes, kind, what.
std::vector<Region> ParseLayout(const std::string &text) {
  std::vector<Region> out;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);  // the column heads
  // rfind with position 0 tests only the start of the line; the totals line ends the rows and is
  // not a region.
  while (std::getline(in, line) && line.rfind("totals:", 0) != 0) {
    std::istringstream row(line);
    Region r;
    uint64_t bytes = 0;
    // The size is read merely to step over its column; the tests work from start and end.
    row >> r.start >> r.end >> bytes >> r.kind;
    // The description is the rest of the line because it contains spaces, as in "page 1 strip 0";
    // std::ws first removes the column's padding.
    std::getline(row >> std::ws, r.what);
    out.push_back(r);
  }
  return out;
}

// Pixels lie row by row, three bytes each. At() does not check its arguments: with a width of
// 1000, pixel (2, 1) starts at byte (1000 + 2) * 3 = 3006.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  Rgb At(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// Uses libpng's simplified interface in its required order: a zeroed image with the version set,
// then the header, then the pixels. Returns false if either read fails.
bool ReadPng(const std::string &path, Picture &out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Asks for 8-bit RGB whatever the file holds. It must be set before PNG_IMAGE_SIZE, which works
  // out the buffer from the format.
  image.format = PNG_FORMAT_RGB;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  // Transparent parts are blended onto white; without a background libpng would blend them with
  // what the buffer already holds.
  png_color background{255, 255, 255};
  const bool ok = png_image_finish_read(&image, &background, out.rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

bool Near(Rgb a, Rgb b) {
  return std::abs(a.r - b.r) <= kTolerance && std::abs(a.g - b.g) <= kTolerance && std::abs(a.b - b.b) <= kTolerance;
}

std::string Text(Rgb c) { return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b); }

// Starts each test from a new document of three pages with one strip apiece. Layout() reads the
// tool's text, Render() its picture, and ExpectPictureOf() holds the one against the other.
class LayoutPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = tooltest::MakeScratch("zemtiff_layout");
    doc_ = (scratch_ / "doc.tif").string();
    TiffBuilder b;
    for (uint8_t fill : {1, 2, 3}) {
      b.AddStripPage({std::vector<uint8_t>(kStripBytes, fill)}, BasicImageTags(100, 30, 8, 1, 30));
    }
    ASSERT_TRUE(b.WriteFile(doc_));
    for (const Entry &e : b.Ifd(1).entries) {
      // Remembers where page 2's strip lies before anything is deleted; index 1 is the second
      // page. Read after WriteFile, so the offset is the one in the file.
      if (e.tag == tiff::kTagStripOffsets) strip2_ = e.values.at(0);
    }
    dir2_ = b.IfdOffset(1);
  }
  void TearDown() override { fs::remove_all(scratch_); }

  // Page 2 goes the way a host deletes it: its links are rewritten, its
  // bytes stay where they were.
  void DeletePageTwo() {
    std::string why;
    const oracle::DriverTable *table = oracle::LoadDriver(&why);
    ASSERT_NE(table, nullptr) << why;
    TiffDoc *doc = nullptr;
    ASSERT_EQ(oracle::OpenDocument(*table, doc_, 2, &doc), 0);
    ASSERT_EQ(table->DocPageCount(doc), 3);
    ASSERT_EQ(table->DocPageDelete(doc, 2, 2), 0) << table->Error(doc);
    // The document is released before the tool reads the file again.
    table->Free(doc);
  }

  std::vector<Region> Layout() {
    tooltest::ToolRun run = tooltest::Zemtiff({"layout", doc_}, scratch_);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return ParseLayout(run.out);
  }

  Picture Render() {
    const fs::path svg = scratch_ / "map.svg", png = scratch_ / "map.png";
    tooltest::ToolRun run = tooltest::Zemtiff({"layout", doc_, "--svg", svg.string()}, scratch_);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // With --svg the picture goes to the named file and standard output stays empty.
    EXPECT_EQ(run.out, "");
    // The quotes keep a scratch path with spaces as one argument for the shell.
    const std::string command = "rsvg-convert -f png -o '" + png.string() + "' '" + svg.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    Picture p;
    EXPECT_TRUE(ReadPng(png.string(), p));
    return p;
  }

  // Every region wide enough to own a pixel shows its kind's colour across
  // the bar, left to right; each region has its own band, in order.
  void ExpectPictureOf(const std::vector<Region> &regions) {
    Picture p = Render();
    ASSERT_EQ(p.width, kWidth);
    // Pixels per byte. In a file of 10000 bytes this is 0.1, and a strip of 3000 bytes would be
    // 300 pixels wide.
    const double scale = static_cast<double>(kWidth) / static_cast<double>(fs::file_size(doc_));
    int lastX = -1;
    for (size_t i = 0; i < regions.size(); ++i) {
      const Region &r = regions[i];
      SCOPED_TRACE(r.what + " at " + std::to_string(r.start));
      const double left = static_cast<double>(r.start) * scale, right = static_cast<double>(r.end) * scale;
      // Narrower regions are left out of the bar check, as their middle pixel may be mixed with a
      // neighbour's colour; their band below is still checked.
      if (right - left >= 4) {
        const int x = static_cast<int>((left + right) / 2);
        // The sampled columns must move to the right, so the regions have to be in offset order.
        EXPECT_GT(x, lastX);
        lastX = x;
        EXPECT_TRUE(Near(p.At(x, kBarMiddle), Colour(r.kind))) << Text(p.At(x, kBarMiddle)) << " for " << r.kind;
      }
      // Just above the middle of band i: region 0 is sampled at 90 + 8 - 1 = 97 and region 2 at
      // 129.
      const int y = kBandTop + static_cast<int>(i) * kBandHeight + kBandHeight / 2 - 1;
      // Fatal, since At() would read outside the buffer if the picture were too short for this
      // band.
      ASSERT_LT(y, p.height);
      EXPECT_TRUE(Near(p.At(kBandSwatchX, y), Colour(r.kind))) << Text(p.At(kBandSwatchX, y)) << " for " << r.kind;
    }
  }

  fs::path scratch_;
  std::string doc_;
  uint32_t strip2_ = 0, dir2_ = 0;
};

TEST_F(LayoutPicture, RegionsFollowEachOtherInOffsetOrder) {
  std::vector<Region> regions = Layout();
  ASSERT_FALSE(regions.empty());
  EXPECT_EQ(regions.front().kind, "header");
  // The first byte not yet covered. Each region must start there, and after the last one it must
  // equal the file size.
  uint64_t reached = 0;
  for (const Region &r : regions) {
    EXPECT_EQ(r.start, reached) << r.what;  // a sound file of this builder has no gaps and no overlaps
    reached = r.end;
    EXPECT_NE(r.kind, "dead") << r.what;
  }
  EXPECT_EQ(reached, fs::file_size(doc_));
  std::vector<std::string> whats;
  for (const Region &r : regions) whats.push_back(r.what);
  // The strips come first and the directories after them. There are no regions for values, as
  // these pages have no tag too large for its entry.
  EXPECT_EQ(whats, (std::vector<std::string>{"header", "page 1 strip 0", "page 2 strip 0", "page 3 strip 0",
                                             "page 1 directory", "page 2 directory", "page 3 directory"}));
  ExpectPictureOf(regions);
}

TEST_F(LayoutPicture, DeletedPagesLeaveDeadSpaceWhereTheyWere) {
  DeletePageTwo();
  std::vector<Region> regions = Layout();
  std::vector<std::string> kinds;
  for (const Region &r : regions) kinds.push_back(r.kind + ":" + r.what);
  // The former page 3 is now listed as page 2, and the deleted page leaves two holes, one for its
  // strip and one for its directory.
  EXPECT_EQ(kinds, (std::vector<std::string>{"header:header", "data:page 1 strip 0", "dead:dead", "data:page 2 strip 0",
                                             "directory:page 1 directory", "dead:dead", "directory:page 2 directory"}));
  // Fatal, because regions 2 and 5 are read by index below.
  ASSERT_EQ(regions.size(), 7u);
  EXPECT_EQ(regions[2].start, strip2_);
  EXPECT_EQ(regions[2].end, strip2_ + kStripBytes);
  EXPECT_EQ(regions[5].start, dir2_);
  ExpectPictureOf(regions);

  tooltest::ToolRun run = tooltest::Zemtiff({"info", doc_, "--json"}, scratch_);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The strip's 3000 bytes plus the directory's length, taken from the map because only its start
  // was remembered. info and the totals line of layout must both give this sum.
  const uint64_t dead = kStripBytes + (regions[5].end - regions[5].start);
  EXPECT_NE(run.out.find("\"dead_bytes\": " + std::to_string(dead)), std::string::npos) << run.out;
  run = tooltest::Zemtiff({"layout", doc_}, scratch_);
  EXPECT_NE(run.out.find(" dead " + std::to_string(dead) + ","), std::string::npos) << run.out;
}

}  // namespace
