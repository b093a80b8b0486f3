// layout: the map of a file in offset order, and its picture as a real SVG
// renderer (rsvg-convert) draws it, read back pixel by pixel: the regions in
// order, and dead space where the driver deleted a page. The picture is also
// read by an XML parser (Python's ElementTree): well-formed, a legend with
// every kind's total, runs of like regions merged, a few thousand shapes at
// most whatever the file holds, and the gaps other writers leave to align a
// block classed as padding, not dead space.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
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
constexpr int kBandTop = 120;
constexpr int kBandHeight = 16;
constexpr int kBandSwatchX = 100;
constexpr uint32_t kLayoutStripBytes = 3000;
// The largest difference per channel that still counts as the same colour, leaving room for the
// renderer's rounding.
constexpr int kTolerance = 8;

struct Rgb {
  int r, g, b;
};

Rgb Colour(const std::string &kind) {
  if (kind == "header") return {0x7f, 0x7f, 0x7f};
  if (kind == "directory") return {0x1f, 0x77, 0xb4};
  if (kind == "values") return {0xff, 0x7f, 0x0e};
  if (kind == "data") return {0x2c, 0xa0, 0x2c};
  if (kind == "padding") return {0xc7, 0xc7, 0xc7};
  if (kind == "zeros") return {0xe8, 0xe8, 0xe8};
  return {0xd6, 0x27, 0x28};
}

std::string Hex(Rgb c) {
  char out[8];
  std::snprintf(out, sizeof out, "#%02x%02x%02x", c.r, c.g, c.b);
  return out;
}

const char *const kLayoutKinds[] = {"header", "directory", "values", "data", "padding", "dead", "zeros"};

// The end is exclusive, so a region that follows without a gap starts at the end of the one
// before.
struct Region {
  uint64_t start, end;
  std::string kind, what;
};

struct Layout {
  std::vector<Region> rows;
  std::map<std::string, uint64_t> totals;
};

// The rows of `zemtiff layout`: offset, end, bytes, kind, what; then the
// totals line, "totals: header 8, directory 36, ... file N bytes".
Layout ParseLayout(const std::string &text) {
  Layout out;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);  // the column heads
  while (std::getline(in, line) && line.rfind("totals:", 0) != 0) {
    std::istringstream row(line);
    Region r;
    uint64_t bytes = 0;
    row >> r.start >> r.end >> bytes >> r.kind;
    std::getline(row >> std::ws, r.what);
    out.rows.push_back(r);
  }
  std::istringstream totals(line.substr(std::string("totals:").size()));
  std::string kind, number;
  while (totals >> kind >> number) out.totals[kind] = std::stoull(number);
  return out;
}

// Neighbouring rows of one kind that touch or overlap: what the picture
// draws and lists as one.
struct LikeRun {
  uint64_t start, end;
  std::string kind;
  size_t regions;
};

std::vector<LikeRun> Runs(const std::vector<Region> &rows) {
  std::vector<LikeRun> runs;
  for (const Region &r : rows) {
    if (!runs.empty() && runs.back().kind == r.kind && r.start <= runs.back().end) {
      runs.back().end = std::max(runs.back().end, r.end);
      ++runs.back().regions;
    } else {
      runs.push_back({r.start, r.end, r.kind, 1});
    }
  }
  return runs;
}

// The picture as an XML parser reads it (tests/tool/svg_shapes.py).
struct Shape {
  std::string kind, fill, text;
  double x = 0, width = 0;
};
struct SvgParts {
  bool wellFormed = false;
  size_t shapes = 0;
  std::vector<Shape> bar, legend, bands;
  std::vector<std::string> leftOut;
};

std::vector<std::string> Fields(const std::string &line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) out.push_back(field);
  return out;
}

SvgParts ReadSvg(const fs::path &svg, const fs::path &scratch) {
  const std::string script = std::string(ZEM_SOURCE_DIR) + "/tests/tool/svg_shapes.py";
  tooltest::ToolRun run = tooltest::Run("/usr/bin/python3", {script, svg.string()}, scratch);
  SvgParts parts;
  parts.wellFormed = run.exitCode == 0;
  EXPECT_TRUE(parts.wellFormed) << run.err;
  std::istringstream in(run.out);
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = Fields(line);
    if (f[0] == "shapes") parts.shapes = std::stoul(f.at(1));
    if (f[0] == "bar") parts.bar.push_back({f.at(1), "", "", std::stod(f.at(2)), std::stod(f.at(3))});
    if (f[0] == "legend") parts.legend.push_back({f.at(1), f.at(2), f.at(3)});
    if (f[0] == "band") parts.bands.push_back({f.at(1), f.at(2), f.at(3)});
    if (f[0] == "leftout") parts.leftOut.push_back(f.at(1));
  }
  return parts;
}

// The offset a band's label starts with.
uint64_t BandOffset(const Shape &band) { return std::stoull(band.text); }

tooltest::ToolRun WriteSvg(const std::string &doc, const fs::path &svg, const fs::path &scratch) {
  tooltest::ToolRun run = tooltest::Zemtiff({"layout", doc, "--svg", svg.string()}, scratch);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
  return run;
}

Layout LayoutOf(const std::string &doc, const fs::path &scratch) {
  tooltest::ToolRun run = tooltest::Zemtiff({"layout", doc}, scratch);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return ParseLayout(run.out);
}

uint64_t InfoDeadBytes(const std::string &doc, const fs::path &scratch) {
  tooltest::ToolRun run = tooltest::Zemtiff({"info", doc, "--json"}, scratch);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return nlohmann::json::parse(run.out).at("dead_bytes").get<uint64_t>();
}

// One swatch per kind, in its colour, beside the kind's total of the text
// layout.
void ExpectLegendOf(const SvgParts &svg, const Layout &layout) {
  ASSERT_EQ(svg.legend.size(), std::size(kLayoutKinds));
  for (size_t i = 0; i < std::size(kLayoutKinds); ++i) {
    const Shape &entry = svg.legend[i];
    EXPECT_EQ(entry.kind, kLayoutKinds[i]);
    EXPECT_EQ(entry.fill, Hex(Colour(kLayoutKinds[i])));
    EXPECT_EQ(entry.text,
              std::string(kLayoutKinds[i]) + " " + std::to_string(layout.totals.at(kLayoutKinds[i])) + " bytes");
  }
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

class LayoutPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = tooltest::MakeScratch("zemtiff_layout");
    doc_ = (scratch_ / "doc.tif").string();
    TiffBuilder b;
    for (uint8_t fill : {1, 2, 3}) {
      b.AddStripPage({std::vector<uint8_t>(kLayoutStripBytes, fill)}, BasicImageTags(100, 30, 8, 1, 30));
    }
    ASSERT_TRUE(b.WriteFile(doc_));
    for (const Entry &e : b.Ifd(1).entries) {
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

  std::vector<Region> Layout() { return LayoutOf(doc_, scratch_).rows; }

  Picture Render() {
    const fs::path svg = scratch_ / "map.svg", png = scratch_ / "map.png";
    WriteSvg(doc_, svg, scratch_);
    const std::string command = "rsvg-convert -f png -o '" + png.string() + "' '" + svg.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    Picture p;
    EXPECT_TRUE(ReadPng(png.string(), p));
    return p;
  }

  // Every region wide enough to own a pixel shows its kind's colour across
  // the bar, left to right; each run of like regions has its own band, in
  // order.
  void ExpectPictureOf(const std::vector<Region> &regions) {
    Picture p = Render();
    ASSERT_EQ(p.width, kWidth);
    const double scale = static_cast<double>(kWidth) / static_cast<double>(fs::file_size(doc_));
    int lastX = -1;
    for (const Region &r : regions) {
      SCOPED_TRACE(r.what + " at " + std::to_string(r.start));
      const double left = static_cast<double>(r.start) * scale, right = static_cast<double>(r.end) * scale;
      if (right - left >= 4) {
        const int x = static_cast<int>((left + right) / 2);
        EXPECT_GT(x, lastX);
        lastX = x;
        EXPECT_TRUE(Near(p.At(x, kBarMiddle), Colour(r.kind))) << Text(p.At(x, kBarMiddle)) << " for " << r.kind;
      }
    }
    const std::vector<LikeRun> runs = Runs(regions);
    for (size_t i = 0; i < runs.size(); ++i) {
      SCOPED_TRACE("run " + std::to_string(i) + " at " + std::to_string(runs[i].start));
      const int y = kBandTop + static_cast<int>(i) * kBandHeight + kBandHeight / 2 - 1;
      ASSERT_LT(y, p.height);
      EXPECT_TRUE(Near(p.At(kBandSwatchX, y), Colour(runs[i].kind)))
          << Text(p.At(kBandSwatchX, y)) << " for " << runs[i].kind;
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
  EXPECT_EQ(kinds, (std::vector<std::string>{"header:header", "data:page 1 strip 0", "dead:dead", "data:page 2 strip 0",
                                             "directory:page 1 directory", "dead:dead", "directory:page 2 directory"}));
  ASSERT_EQ(regions.size(), 7u);
  EXPECT_EQ(regions[2].start, strip2_);
  EXPECT_EQ(regions[2].end, strip2_ + kLayoutStripBytes);
  EXPECT_EQ(regions[5].start, dir2_);
  ExpectPictureOf(regions);

  tooltest::ToolRun run = tooltest::Zemtiff({"info", doc_, "--json"}, scratch_);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const uint64_t dead = kLayoutStripBytes + (regions[5].end - regions[5].start);
  EXPECT_NE(run.out.find("\"dead_bytes\": " + std::to_string(dead)), std::string::npos) << run.out;
  run = tooltest::Zemtiff({"layout", doc_}, scratch_);
  EXPECT_NE(run.out.find(" dead " + std::to_string(dead) + ","), std::string::npos) << run.out;

  const fs::path svg = scratch_ / "legend.svg";
  WriteSvg(doc_, svg, scratch_);
  const SvgParts parts = ReadSvg(svg, scratch_);
  ExpectLegendOf(parts, LayoutOf(doc_, scratch_));
  ASSERT_EQ(parts.bands.size(), regions.size());  // no two like regions touch here
  for (size_t i = 0; i < regions.size(); ++i) EXPECT_EQ(parts.bands[i].kind, regions[i].kind) << i;
  EXPECT_TRUE(parts.leftOut.empty());
}

}  // namespace

namespace {

// A run of like regions is one band, named by its first and last region and
// their count, and one shape of the bar; a file name with markup characters
// keeps the picture well-formed.
TEST(LayoutRuns, StripsOneAfterAnotherAreOneBandAndOneShape) {
  const fs::path scratch = tooltest::MakeScratch("zemtiff_layout_runs");
  const std::string doc = (scratch / "strips & <more>.tif").string();
  constexpr uint32_t kStrips = 50, kBytes = 40;
  TiffBuilder b;
  std::vector<std::vector<uint8_t>> strips(kStrips, std::vector<uint8_t>(kBytes, 7));
  b.AddStripPage(strips, BasicImageTags(40, kStrips, 8, 1, 1));
  ASSERT_TRUE(b.WriteFile(doc));

  const Layout layout = LayoutOf(doc, scratch);
  std::vector<Region> data;
  for (const Region &r : layout.rows) {
    if (r.kind == "data") data.push_back(r);
  }
  ASSERT_EQ(data.size(), kStrips);
  const fs::path svg = scratch / "runs.svg";
  WriteSvg(doc, svg, scratch);
  const SvgParts parts = ReadSvg(svg, scratch);
  ASSERT_TRUE(parts.wellFormed);
  std::vector<const Shape *> dataBands, dataBar;
  for (const Shape &band : parts.bands) {
    if (band.kind == "data") dataBands.push_back(&band);
  }
  for (const Shape &shape : parts.bar) {
    if (shape.kind == "data") dataBar.push_back(&shape);
  }
  ASSERT_EQ(dataBands.size(), 1u);
  EXPECT_NE(dataBands[0]->text.find(std::to_string(kStrips * kBytes) +
                                    " bytes  page 1 strip 0 to page 1 strip 49, 50 regions"),
            std::string::npos)
      << dataBands[0]->text;
  EXPECT_EQ(BandOffset(*dataBands[0]), data.front().start);
  ASSERT_EQ(dataBar.size(), 1u);
  const double scale = static_cast<double>(kWidth) / static_cast<double>(fs::file_size(doc));
  EXPECT_NEAR(dataBar[0]->x, static_cast<double>(data.front().start) * scale, 0.01);
  EXPECT_NEAR(dataBar[0]->width, static_cast<double>(data.back().end - data.front().start) * scale, 0.01);
  EXPECT_EQ(parts.bands.size(), Runs(layout.rows).size());
  ExpectLegendOf(parts, layout);
  fs::remove_all(scratch);
}

// Ten thousand pages whose odd-sized strips alternate with padding: twenty
// thousand runs. The list stops at 400 bands and counts the rest, the bar
// goes pixel by pixel, and the whole picture stays a few thousand shapes.
TEST(LayoutRuns, TenThousandPagesDrawAFewThousandShapes) {
  const fs::path scratch = tooltest::MakeScratch("zemtiff_layout_caps");
  const std::string doc = (scratch / "many.tif").string();
  constexpr int kPages = 10000;
  constexpr size_t kBands = 400;
  TiffBuilder b;
  for (int i = 0; i < kPages; ++i) b.AddStripPage({{1, 2, 3}}, BasicImageTags(3, 1, 8, 1, 1));
  ASSERT_TRUE(b.WriteFile(doc));

  const Layout layout = LayoutOf(doc, scratch);
  const std::vector<LikeRun> runs = Runs(layout.rows);
  ASSERT_GT(runs.size(), 2u * kPages - 1);
  EXPECT_EQ(layout.totals.at("padding"), static_cast<uint64_t>(kPages));
  EXPECT_EQ(layout.totals.at("dead"), 0u);

  const fs::path svg = scratch / "many.svg";
  WriteSvg(doc, svg, scratch);
  EXPECT_LT(fs::file_size(svg), 200u * 1024);
  const SvgParts parts = ReadSvg(svg, scratch);
  ASSERT_TRUE(parts.wellFormed);
  EXPECT_LT(parts.shapes, 3000u);
  ASSERT_EQ(parts.bands.size(), kBands);
  for (size_t i = 0; i < kBands; ++i) {
    EXPECT_EQ(parts.bands[i].kind, runs[i].kind) << i;
    EXPECT_EQ(BandOffset(parts.bands[i]), runs[i].start) << i;
  }
  size_t regionsShown = 0;
  for (size_t i = 0; i < kBands; ++i) regionsShown += runs[i].regions;
  ASSERT_EQ(parts.leftOut.size(), 2u);
  EXPECT_EQ(parts.leftOut[0], "... " + std::to_string(runs.size() - kBands) + " more rows left out (" +
                                  std::to_string(layout.rows.size() - regionsShown) + " regions from offset " +
                                  std::to_string(runs[kBands].start) + ")");
  std::map<std::string, uint64_t> leftBytes;
  for (size_t i = kBands; i < runs.size(); ++i) leftBytes[runs[i].kind] += runs[i].end - runs[i].start;
  EXPECT_EQ(parts.leftOut[1], "by kind: directory " + std::to_string(leftBytes["directory"]) + ", data " +
                                  std::to_string(leftBytes["data"]) + ", padding " +
                                  std::to_string(leftBytes["padding"]) + " bytes");
  // The bar tiles the width: strips (three bytes of every four) then
  // directories, each pixel in the kind that holds most of it.
  ASSERT_EQ(parts.bar.size(), 2u);
  EXPECT_EQ(parts.bar[0].kind, "data");
  EXPECT_EQ(parts.bar[1].kind, "directory");
  EXPECT_EQ(parts.bar[0].x, 0);
  EXPECT_EQ(parts.bar[0].x + parts.bar[0].width, parts.bar[1].x);
  EXPECT_EQ(parts.bar[1].x + parts.bar[1].width, kWidth);
  uint64_t stripsEnd = 0;
  for (const Region &r : layout.rows) {
    if (r.kind == "data" || r.kind == "padding") stripsEnd = std::max(stripsEnd, r.end);
  }
  EXPECT_NEAR(parts.bar[1].x, static_cast<double>(stripsEnd) * kWidth / static_cast<double>(fs::file_size(doc)), 1);
  ExpectLegendOf(parts, layout);
  fs::remove_all(scratch);
}

// A gap before a block whose offset is a multiple of `boundary` (and of no
// larger power of two below 16); its bytes zero or not.
struct GapCase {
  uint32_t bytes;
  uint32_t boundary;
  bool zero;
  const char *kind;
};

std::vector<GapCase> GapCases() {
  std::vector<GapCase> cases;
  for (uint32_t n = 1; n < 16; ++n) cases.push_back({n, 16, n % 2 == 0, "padding"});  // another writer's alignment
  cases.push_back({1, 2, true, "padding"});   // TIFF's word boundary
  cases.push_back({3, 4, false, "padding"});  // what the bytes hold does not matter
  cases.push_back({7, 8, true, "padding"});
  cases.push_back({16, 16, true, "zeros"});  // 16 bytes or more align nothing
  cases.push_back({16, 16, false, "dead"});
  cases.push_back({40, 16, false, "dead"});
  cases.push_back({2, 2, false, "dead"});  // more than the boundary asks: bytes nothing references
  cases.push_back({4, 4, true, "zeros"});
  cases.push_back({9, 8, false, "dead"});
  cases.push_back({15, 8, true, "zeros"});
  return cases;
}

// Alignment padding of up to 15 bytes is no dead space, in the text layout,
// in info's dead bytes and in the picture; a gap that aligns nothing, and
// what follows the last block, is.
TEST(LayoutGaps, PaddingAlignsTheNextBlockDeadSpaceIsWhatNothingReferences) {
  const fs::path scratch = tooltest::MakeScratch("zemtiff_layout_gaps");
  const std::string doc = (scratch / "gaps.tif").string();
  const std::vector<GapCase> cases = GapCases();
  TiffBuilder b;
  std::vector<uint32_t> offsets, counts;
  std::vector<uint32_t> gapAt;
  uint32_t cursor = tiff::kHeaderSize;
  for (const GapCase &c : cases) {
    // The block after the gap at the first offset past the cursor that is
    // an odd multiple of the boundary (any multiple, for 16).
    uint32_t at = (cursor + c.bytes + 1 + c.boundary - 1) / c.boundary * c.boundary;
    if (c.boundary < 16 && at / c.boundary % 2 == 0) at += c.boundary;
    const uint32_t gap = at - c.bytes;
    offsets.push_back(b.AddBlob(std::vector<uint8_t>(gap - cursor, 0xaa), cursor));  // a strip up to the gap
    counts.push_back(gap - cursor);
    b.AddBlob(std::vector<uint8_t>(c.bytes, c.zero ? 0 : 0x55), gap);  // referenced by nothing
    gapAt.push_back(gap);
    offsets.push_back(b.AddBlob(std::vector<uint8_t>(8, 0xcc), at));
    counts.push_back(8);
    cursor = at + 8;
  }
  std::vector<Entry> tags = BasicImageTags(8, static_cast<uint32_t>(offsets.size()), 8, 1, 1);
  tags.push_back(Long(tiff::kTagStripOffsets, offsets));
  tags.push_back(Long(tiff::kTagStripByteCounts, counts));
  std::sort(tags.begin(), tags.end(), [](const Entry &x, const Entry &y) { return x.tag < y.tag; });
  b.AddIfd(tags);
  std::vector<uint8_t> bytes = b.Build();
  const std::vector<uint8_t> trailing = {9, 9, 9};  // after the last block: dead however short
  bytes.insert(bytes.end(), trailing.begin(), trailing.end());
  std::ofstream(doc, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));

  const Layout layout = LayoutOf(doc, scratch);
  std::map<uint64_t, Region> byStart;
  for (const Region &r : layout.rows) byStart[r.start] = r;
  const fs::path svg = scratch / "gaps.svg";
  WriteSvg(doc, svg, scratch);
  const SvgParts parts = ReadSvg(svg, scratch);
  std::map<uint64_t, std::string> bandKind;
  for (const Shape &band : parts.bands) bandKind[BandOffset(band)] = band.kind;

  uint64_t dead = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const GapCase &c = cases[i];
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes before a block on a " + std::to_string(c.boundary) +
                 "-byte boundary, at " + std::to_string(gapAt[i]));
    ASSERT_EQ(byStart.count(gapAt[i]), 1u);
    const Region &r = byStart[gapAt[i]];
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.end - r.start, c.bytes);
    EXPECT_EQ(bandKind[gapAt[i]], c.kind);
    if (std::string(c.kind) != "padding") dead += c.bytes;
  }
  ASSERT_FALSE(layout.rows.empty());
  const Region &last = layout.rows.back();
  EXPECT_EQ(last.kind, "dead");
  EXPECT_EQ(last.end - last.start, trailing.size());
  EXPECT_EQ(last.end, bytes.size());
  dead += trailing.size();
  EXPECT_EQ(layout.totals.at("dead") + layout.totals.at("zeros"), dead);
  EXPECT_EQ(InfoDeadBytes(doc, scratch), dead);
  ExpectLegendOf(parts, layout);
  fs::remove_all(scratch);
}

bool TifffileAvailable() { return std::system("/usr/bin/python3 -c 'import tifffile' 2>/dev/null") == 0; }

// tifffile starts every strip on a 16-byte boundary and reserves zeros after
// the ImageDescription it writes: a fresh document of it has padding and zeros,
// and not one byte of dead space in red.
TEST(LayoutGaps, AFreshTifffileDocumentHasNoDeadSpace) {
  if (!TifffileAvailable()) GTEST_SKIP() << "python3-tifffile is not installed";
  const fs::path scratch = tooltest::MakeScratch("zemtiff_layout_tifffile");
  const std::string doc = (scratch / "tifffile.tif").string();
  const std::string script =
      "import sys, numpy, tifffile\n"
      "with tifffile.TiffWriter(sys.argv[1]) as w:\n"
      "    for i in range(20):\n"
      "        w.write(numpy.full((3, 7 + i), i, numpy.uint8), photometric='minisblack', contiguous=False)\n";
  ASSERT_EQ(tooltest::Run("/usr/bin/python3", {"-c", script, doc}, scratch).exitCode, 0);

  const Layout layout = LayoutOf(doc, scratch);
  EXPECT_EQ(layout.totals.at("dead"), 0u);
  EXPECT_GT(layout.totals.at("padding"), 20u);
  for (const Region &r : layout.rows) {
    if (r.kind == "padding") {
      EXPECT_LT(r.end - r.start, 16u) << r.start;
    }
  }
  EXPECT_EQ(InfoDeadBytes(doc, scratch), layout.totals.at("zeros"));
  const fs::path svg = scratch / "tifffile.svg";
  WriteSvg(doc, svg, scratch);
  const SvgParts parts = ReadSvg(svg, scratch);
  for (const Shape &shape : parts.bar) EXPECT_NE(shape.kind, "dead") << shape.x;
  for (const Shape &band : parts.bands) EXPECT_NE(band.kind, "dead") << band.text;
  ExpectLegendOf(parts, layout);
  fs::remove_all(scratch);
}

}  // namespace
