// --json output parsed back: the key names zemtiff.1 promises, holding what
// the fixture builder wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/tiff_vocabulary.h"
#include "tool/run_tool.h"
#include "tools/tiffbuild/tiff_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace fixtures;
using nlohmann::json;

// Builds one two-page document with TiffBuilder, runs zemtiff commands on it and compares the
// parsed JSON, and in places the plain text, with what was put in. Page 1 has two strips and tags
// chosen for their types; page 2 is a single tile whose directory holds one entry twice. That
// duplicate makes check end with status 1, while the other commands must still succeed. The
// builder is kept beside the file, because it supplies the expected directory offsets and entries.
constexpr uint16_t kPrivateUndefined = 65010;

// Returns the first entry with this id, or null, so callers assert before they dereference. The
// pointer leads into the array passed in and lasts only as long as that does.
const json *TagOf(const json &tags, uint32_t id) {
  for (const json &t : tags) {
    if (t["id"] == id) return &t;
  }
  return nullptr;
}

class JsonOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = tooltest::MakeScratch("zemtiff_json");
    doc_ = (scratch_ / "doc.tif").string();
    TiffBuilder b(ByteOrder::Big);
    // 12 by 4 pixels at 8 bits, compression 5 and 2 rows per strip: 4 rows make the two strips
    // added below.
    std::vector<Entry> tags1 = BasicImageTags(12, 4, 8, 5, 2);
    // Ten characters and the closing NUL take 11 bytes, an odd number, which is what gives the
    // layout its one byte of padding.
    tags1.push_back(Ascii(tiff::kTagImageDescription, "two strips"));
    // Left unreduced on purpose of the checks: 300/2 must come back as that pair and also as the
    // decimal 150.
    tags1.push_back(Rational(tiff::kTagXResolution, {300, 2}));
    tags1.push_back(Short(tiff::kTagOrientation, {6}));
    // Six bytes do not fit the four-byte value field of an entry, so this value is stored
    // elsewhere and has an offset to report.
    tags1.push_back(Raw(kPrivateUndefined, kUndefined, 6, {1, 2, 3, 4, 5, 6}));
    // The strips are filler rather than LZW data; these tests look only at their sizes, 24 + 20 =
    // 44 bytes.
    b.AddStripPage({std::vector<uint8_t>(24, 1), std::vector<uint8_t>(20, 2)}, tags1);
    std::vector<Entry> tags2 = BasicImageTags(16, 16, 8, 1, 0);
    tags2.push_back(Short(tiff::kTagTileWidth, {16}));
    tags2.push_back(Short(tiff::kTagTileLength, {16}));
    page2_ = b.AddTilePage({std::vector<uint8_t>(256, 3)}, tags2);
    // The same entry twice, as a careless writer leaves it.
    std::vector<Entry> &e2 = b.Ifd(page2_).entries;
    // The copy lands right beside its original, at places 3 and 4, so the tag numbers do not step
    // backwards and the duplicate stays the only finding.
    e2.insert(e2.begin() + 3, e2[3]);
    ASSERT_TRUE(b.WriteFile(doc_));
    // Copied after the duplicate was added and the file written, so its entries and offsets are
    // those of the file on disk.
    builder_ = b;
  }
  void TearDown() override { fs::remove_all(scratch_); }

  // For commands that must end with status 0. StripsAndCheck runs check without it, since the
  // duplicate entry makes that command return 1.
  json Json(const std::vector<std::string> &args) {
    tooltest::ToolRun run = tooltest::Zemtiff(args, scratch_);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    json out = json::parse(run.out, nullptr, false);
    EXPECT_FALSE(out.is_discarded()) << run.out;
    return out;
  }

  fs::path scratch_;
  std::string doc_;
  size_t page2_ = 0;
  TiffBuilder builder_;
};

TEST_F(JsonOutput, InfoHasTheDocumentAndEachPage) {
  json info = Json({"info", doc_, "--json"});
  EXPECT_EQ(info["file"], doc_);
  EXPECT_EQ(info["byte_order"], "MM");
  EXPECT_EQ(info["size"], fs::file_size(doc_));
  EXPECT_EQ(info["page_count"], 2);
  // The byte after the odd-sized description that aligns the next block is
  // padding, not dead space.
  EXPECT_EQ(info["dead_bytes"], 0);
  tooltest::ToolRun layout = tooltest::Zemtiff({"layout", doc_}, scratch_);
  EXPECT_NE(layout.out.find("          1  padding    padding\n"), std::string::npos) << layout.out;
  EXPECT_NE(layout.out.find(" padding 1, dead 0,"), std::string::npos) << layout.out;
  ASSERT_EQ(info["pages"].size(), 2u);
  // One row per page. The data sizes come from SetUp: 24 + 20 = 44 for the strips and 16 * 16 =
  // 256 for the tile.
  struct Expected {
    int page;
    uint32_t width, length, compression;
    const char *compressionName, *layout;
    uint32_t pieces, dataBytes;
  } pages[] = {{1, 12, 4, 5, "LZW", "strips", 2, 44}, {2, 16, 16, 1, "None", "tiles", 1, 256}};
  for (const Expected &e : pages) {
    SCOPED_TRACE(e.page);
    const json &p = info["pages"][e.page - 1];
    EXPECT_EQ(p["page"], e.page);
    EXPECT_EQ(p["width"], e.width);
    EXPECT_EQ(p["length"], e.length);
    EXPECT_EQ(p["samples"], 1);
    EXPECT_EQ(p["bits"], 8);
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(p["compression"], (json{{"code", e.compression}, {"name", e.compressionName}}));
    EXPECT_EQ(p["photometric"], (json{{"code", 1}, {"name", "BlackIsZero"}}));
    EXPECT_EQ(p["layout"], e.layout);
    EXPECT_EQ(p["pieces"], e.pieces);
    EXPECT_EQ(p["data_bytes"], e.dataBytes);
    // Pages count from 1 in the output and directories from 0 in the builder.
    EXPECT_EQ(p["ifd_offset"], builder_.IfdOffset(static_cast<size_t>(e.page - 1)));
  }
}

TEST_F(JsonOutput, TagsGiveNamesTypesCountsValuesDecimalsAndCodeNames) {
  json tags = Json({"tags", doc_, "1", "--json"});
  // Naming one page still gives an array, so a reader of the output handles one page and many
  // alike.
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0]["page"], 1);
  const json &list = tags[0]["tags"];
  const json *width = TagOf(list, tiff::kTagImageWidth);
  ASSERT_NE(width, nullptr);
  EXPECT_EQ((*width)["name"], "ImageWidth");
  EXPECT_EQ((*width)["count"], 1);
  EXPECT_EQ((*width)["values"], json::array({12}));
  const json *compression = TagOf(list, tiff::kTagCompression);
  ASSERT_NE(compression, nullptr);
  // The names stand beside the numeric values in an array of their own, here for code 5.
  EXPECT_EQ((*compression)["names"], json::array({"LZW"}));
  const json *resolution = TagOf(list, tiff::kTagXResolution);
  ASSERT_NE(resolution, nullptr);
  EXPECT_EQ((*resolution)["type"], "RATIONAL");
  // A rational stays a pair of numerator and denominator inside the values array; the quotient is
  // given apart, under decimals.
  EXPECT_EQ((*resolution)["values"], json::array({json::array({300, 2})}));
  EXPECT_EQ((*resolution)["decimals"], json::array({150.0}));
  const json *text = TagOf(list, tiff::kTagImageDescription);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ((*text)["type"], "ASCII");
  // Text is a plain string rather than an array, without the closing NUL.
  EXPECT_EQ((*text)["values"], "two strips");
  // In TIFF's numbering, as the file has it, whatever the driver's list holds.
  const json *orientation = TagOf(list, tiff::kTagOrientation);
  ASSERT_NE(orientation, nullptr);
  EXPECT_EQ((*orientation)["values"], json::array({6}));
  EXPECT_EQ((*orientation)["names"], json::array({"RightTop"}));
  const tooltest::ToolRun plain = tooltest::Zemtiff({"tags", doc_, "1"}, scratch_);
  EXPECT_NE(plain.out.find("6 (RightTop)"), std::string::npos) << plain.out;

  // Leaving out the page number lists both pages.
  json both = Json({"tags", doc_, "--json"});
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1]["page"], 2);
}

TEST_F(JsonOutput, RawTagsShowTheDirectoryAsStored) {
  json raw = Json({"tags", doc_, "all", "--raw", "--json"});
  ASSERT_EQ(raw.size(), 2u);
  const json &p1 = raw[0];
  EXPECT_EQ(p1["ifd_offset"], builder_.IfdOffset(0));
  // The link stored in page 1's directory must lead to the directory of page 2.
  EXPECT_EQ(p1["next_ifd"], builder_.IfdOffset(1));
  EXPECT_EQ(p1["entry_count"], p1["tags"].size());
  const json *undefined = TagOf(p1["tags"], kPrivateUndefined);
  ASSERT_NE(undefined, nullptr);
  EXPECT_EQ((*undefined)["type"], "UNDEFINED");
  EXPECT_EQ((*undefined)["type_code"], 7);
  EXPECT_EQ((*undefined)["values"], json::array({1, 2, 3, 4, 5, 6}));
  // Six bytes lie outside the entry, so there is an offset, where the width below has null.
  ASSERT_TRUE((*undefined)["value_offset"].is_number());
  const json *width = TagOf(p1["tags"], tiff::kTagImageWidth);
  ASSERT_NE(width, nullptr);
  EXPECT_TRUE((*width)["value_offset"].is_null());  // four bytes or fewer: the values sit in the entry
  // A directory opens with a two-byte entry count, and ImageWidth is the first entry after it,
  // hence the 2.
  EXPECT_EQ((*width)["entry_offset"], builder_.IfdOffset(0) + 2);

  // Every entry in file order, the duplicate too.
  const std::vector<Entry> &written = builder_.Ifd(page2_).entries;
  ASSERT_EQ(raw[1]["tags"].size(), written.size());
  for (size_t i = 0; i < written.size(); ++i) EXPECT_EQ(raw[1]["tags"][i]["id"], written[i].tag) << i;
  int twice = 0;
  // Each comparison adds 0 or 1, so this counts how often the duplicated tag appears.
  for (const json &t : raw[1]["tags"]) twice += t["id"] == written[3].tag;
  EXPECT_EQ(twice, 2);

  tooltest::ToolRun run = tooltest::Zemtiff({"tags", doc_, "1", "--raw"}, scratch_);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("page 1: directory at " + std::to_string(builder_.IfdOffset(0))), std::string::npos);
  // The plain listing shows the count and the place of a value that is stored outside its entry.
  EXPECT_NE(run.out.find(" UNDEFINED        6  [at "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("] 1 2 3 4 5 6\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("300/2 (150)"), std::string::npos) << run.out;
}

TEST_F(JsonOutput, StripsAndCheck) {
  json strips = Json({"strips", doc_, "2", "--json"});
  EXPECT_EQ(strips["page"], 2);
  EXPECT_EQ(strips["layout"], "tiles");
  ASSERT_EQ(strips["pieces"].size(), 1u);
  // Pieces are numbered from 0, unlike pages.
  EXPECT_EQ(strips["pieces"][0]["index"], 0);
  EXPECT_EQ(strips["pieces"][0]["bytes"], 256);

  tooltest::ToolRun run = tooltest::Zemtiff({"check", doc_, "--json"}, scratch_);
  EXPECT_EQ(run.exitCode, 1);
  json check = json::parse(run.out);
  EXPECT_EQ(check["file"], doc_);
  EXPECT_EQ(check["sound"], false);
  EXPECT_EQ(check["pages"], 2);
  // Exactly one finding: the duplicate is reported once, and nothing else in the document may be
  // objected to.
  ASSERT_EQ(check["findings"].size(), 1u);
  EXPECT_EQ(check["findings"][0]["kind"], "entry_twice");
  EXPECT_EQ(check["findings"][0]["page"], 2);
}

}  // namespace
