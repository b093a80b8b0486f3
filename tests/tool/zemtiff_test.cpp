// The zemtiff host as a user runs it: a built binary, a document written by
// the fixture builder, and the text and bytes that come out.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "support/tiff_vocabulary.h"
#include "tool/run_tool.h"
#include "tools/tiffbuild/tiff_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace fixtures;

// Joins the segments in order with nothing between them, the form in which dump is expected to
// deliver a page: page 1 becomes 100 + 100 + 50 = 250 bytes.
std::string Join(const std::vector<std::vector<uint8_t>> &pieces) {
  std::string out;
  for (const auto &p : pieces) out.append(p.begin(), p.end());
  return out;
}

// An absent tag gives an empty vector, not a failure, so a caller must check the size before it
// indexes the result.
std::vector<uint32_t> ValuesOf(const Directory &dir, uint16_t tag) {
  for (const Entry &e : dir.entries) {
    if (e.tag == tag) return e.values;
  }
  return {};
}

// Each test gets a fresh scratch folder and a newly written four-page document, so no test sees
// files that another one left. The fields that Build fills are what the tests compare the tool's
// output with.
class ZemtiffTool : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = tooltest::MakeScratch("zemtiff_tool");
    doc_ = (scratch_ / "doc.tif").string();
    Build();
  }
  void TearDown() override { fs::remove_all(scratch_); }

  // Motorola order, so that every value the host prints went through the
  // driver's byte swapping. Page 1: three strips and the tags the checks
  // look at; page 2: two tiles; page 3: one strip; page 4: no data arrays.
  void Build() {
    TiffBuilder b(ByteOrder::Big);
    // The sizes must agree with the tags set below. Page 1 is 10 x 25 bytes at 10 rows a strip, so
    // its strips hold 100, 100 and 50 bytes; page 2 is 32 x 16 in two tiles of 16 x 16 = 256
    // bytes; page 3 is 6 x 5 = 30 bytes. A different fill byte for each segment makes a swapped or
    // repeated one show up in the dump.
    pages_ = {{std::vector<uint8_t>(100, 0x11), std::vector<uint8_t>(100, 0x22), std::vector<uint8_t>(50, 0x33)},
              {std::vector<uint8_t>(256, 0x44), std::vector<uint8_t>(256, 0x55)},
              {std::vector<uint8_t>(30, 0x66)}};
    // Forty values are more than the tags listing prints on one line, which lets the test see the
    // list cut short.
    std::vector<uint32_t> curve;
    for (uint32_t i = 0; i < 40; ++i) curve.push_back(i);
    std::vector<Entry> tags1 = BasicImageTags(10, 25, 8, 1, 10);
    tags1.push_back(Ascii(tiff::kTagImageDescription, "hello tool"));
    tags1.push_back(Rational(tiff::kTagXResolution, {300, 1}));
    tags1.push_back(Short(tiff::kTagGrayResponseCurve, curve));
    // Raw bytes are given in the file's own big-endian order; the tags test expects them back as
    // the double 3.14159.
    tags1.push_back(Raw(65000, kDouble, 1, {0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18}));
    // One byte more than the default tag-data limit: the driver leaves it in the file.
    bulkyAt_ = b.AddBlob(std::vector<uint8_t>(1000001, 0x77));
    // The entry only points at the blob added above, so the blob has to go in first to give its
    // offset, and the count has to equal the blob's length.
    tags1.push_back(Dangling(65001, kByte, 1000001, bulkyAt_));
    page1_ = b.AddStripPage(pages_[0], tags1);
    std::vector<Entry> tags2 = BasicImageTags(32, 16, 8, 1, 0);
    tags2.push_back(Short(tiff::kTagTileWidth, {16}));
    tags2.push_back(Short(tiff::kTagTileLength, {16}));
    page2_ = b.AddTilePage(pages_[1], tags2);
    b.AddStripPage(pages_[2], BasicImageTags(6, 5, 8, 1, 5));
    // Adding a bare directory, without strips or tiles, gives page 4, which reading commands
    // refuse with -4617 while --raw still lists it.
    b.AddIfd(BasicImageTags(4, 4, 8, 1, 0));
    ASSERT_TRUE(b.WriteFile(doc_));
    // The offsets come from the builder's own directory, so the strips test has a source for them
    // that does not pass through the driver.
    tileOffsets_ = ValuesOf(b.Ifd(page2_), tiff::kTagTileOffsets);
  }

  tooltest::ToolRun Zemtiff(const std::vector<std::string> &args) {
    return tooltest::Run(tooltest::BuiltProgram("zemtiff"), args, scratch_);
  }

  fs::path scratch_;
  std::string doc_;
  std::vector<std::vector<std::vector<uint8_t>>> pages_;
  size_t page1_ = 0, page2_ = 0;
  uint32_t bulkyAt_ = 0;  // the data of tag 65001
  std::vector<uint32_t> tileOffsets_;
};

TEST_F(ZemtiffTool, PagesCountsAndListsThePages) {
  tooltest::ToolRun run = Zemtiff({"pages", doc_});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // All four directories count, including page 4, which cannot be read.
  EXPECT_EQ(run.out, "4\n");

  // The page without data arrays cannot be opened for reading: its line says
  // why, the others describe their page, and the status reports the failure.
  run = Zemtiff({"pages", doc_, "--list"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out,
            "4\n"
            "page 1: 10 x 25, 1 x 8 bits, compression 1, 3 strips\n"
            "page 2: 32 x 16, 1 x 8 bits, compression 1, 2 tiles\n"
            "page 3: 6 x 5, 1 x 8 bits, compression 1, 1 strip\n"
            "page 4: error -4617: the page has neither StripOffsets nor TileOffsets\n");
}

TEST_F(ZemtiffTool, TagsShowNameTypeCountAndValues) {
  tooltest::ToolRun run = Zemtiff({"tags", doc_, "1"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Each pattern starts and ends with a newline, so it has to match a whole line of the listing.
  // The ASCII count is 11 for the ten characters of the text and the closing NUL, and the curve
  // shows 16 of its 40 values, leaving 24 more. Where SHORT|LONG stands, either integer type
  // passes.
  struct Line {
    const char *pattern;
  } lines[] = {
      {R"(\n +256  ImageWidth +(SHORT|LONG) +1  10\n)"},
      {R"(\n +270  ImageDescription +ASCII +11  "hello tool"\n)"},
      {R"(\n +273  StripOffsets +LONG +3  \d+ \d+ \d+\n)"},
      {R"(\n +279  StripByteCounts +(SHORT|LONG) +3  100 100 50\n)"},
      {R"(\n +282  XResolution +RATIONAL +1  300/1 \(300\)\n)"},
      {R"(\n +291  GrayResponseCurve +SHORT +40  0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 \.\.\. \(24 more\)\n)"},
  };
  for (const Line &l : lines) {
    EXPECT_TRUE(std::regex_search(run.out, std::regex(l.pattern))) << l.pattern << "\nin:\n" << run.out;
  }
  // A tag number without a known name shows "-" in the name column.
  EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(\n 65000  - +DOUBLE +1  3\.14159\n)"))) << run.out;
  // This string is used as a regular expression, in which " +" stands for one or more spaces. The
  // newline at its end keeps a longer offset that merely begins with the same digits from
  // matching.
  std::string inFile = " 65001  - +BYTE +1000001  in file at offset " + std::to_string(bulkyAt_) + "\n";
  EXPECT_TRUE(std::regex_search(run.out, std::regex(inFile))) << inFile << "\nin:\n" << run.out;
}

// Data the driver leaves in the file have no values in the JSON, only where
// they lie.
TEST_F(ZemtiffTool, TagsJsonGivesTheOffsetOfDataLeftInTheFile) {
  tooltest::ToolRun run = Zemtiff({"tags", doc_, "1", "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  nlohmann::json tags = nlohmann::json::parse(run.out);
  // Without this flag the test would pass when tag 65001 is missing, because the loop would then
  // check nothing.
  bool found = false;
  for (const nlohmann::json &t : tags[0]["tags"]) {
    if (t["id"] != 65001) continue;
    found = true;
    EXPECT_TRUE(t["values"].is_null()) << t.dump();
    EXPECT_EQ(t["in_file_offset"], bulkyAt_);
    EXPECT_EQ(t["count"], 1000001);
    EXPECT_EQ(t["type"], "BYTE");
  }
  EXPECT_TRUE(found) << run.out;
}

// Page 4 fails in pages --list and in strips, yet its directory can still be shown as the file has
// it, with exit status 0.
TEST_F(ZemtiffTool, RawTagsOfAPageWithoutDataArrays) {
  tooltest::ToolRun run = Zemtiff({"tags", doc_, "4", "--raw"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(\n +257  ImageLength +(SHORT|LONG) +1  4\n)"))) << run.out;
  EXPECT_EQ(run.out.find("StripOffsets"), std::string::npos) << run.out;
}

TEST_F(ZemtiffTool, StripsListOffsetAndByteCountOfEachTile) {
  // The size is asserted first because the offsets are indexed below, and ValuesOf returns nothing
  // when the tag is missing.
  ASSERT_EQ(tileOffsets_.size(), 2u);
  tooltest::ToolRun run = Zemtiff({"strips", doc_, "2"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  char expected[256];
  // The whole output is compared, column widths included. A 32-bit offset has at most ten digits,
  // so it fits the twelve-character column.
  std::snprintf(expected, sizeof expected,
                "page 2: 2 tiles\n"
                "   index       offset        bytes\n"
                "       0 %12u          256\n"
                "       1 %12u          256\n",
                tileOffsets_[0], tileOffsets_[1]);
  EXPECT_EQ(run.out, expected);
}

TEST_F(ZemtiffTool, DumpDeliversThePageDataToAFileOrStandardOutput) {
  // The loop stops at page 3 because page 4 has no data to dump; pages_ counts from 0, the tool
  // from 1.
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    std::string expected = Join(pages_[page - 1]);
    fs::path out = scratch_ / "page.bin";
    tooltest::ToolRun run = Zemtiff({"dump", doc_, std::to_string(page), out.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(tooltest::ReadFileBytes(out), expected);
    EXPECT_NE(run.out.find(std::to_string(expected.size()) + " bytes written to"), std::string::npos) << run.out;

    // Without an output name the data go to standard output, and the exact comparison shows that
    // no message is mixed into them.
    run = Zemtiff({"dump", doc_, std::to_string(page)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, expected);
  }
}

TEST_F(ZemtiffTool, FailuresPrintTheCodeAndItsMeaning) {
  std::string notTiff = (scratch_ / "not.tif").string();
  ASSERT_TRUE(TiffBuilder().Mark(0x4849).WriteFile(notTiff));  // "HI" is no byte-order mark
  std::string missing = (scratch_ / "missing.tif").string();
  // Status 1 is for a well-formed command that fails at its work, such as page 9 of 4; status 2 is
  // for a command line that is itself wrong, such as page 0 or an unknown option. The message is
  // looked for as a part of standard error, so other text may surround it.
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string stderrHas;
  } cases[] = {
      {{"pages", missing}, 1, "cannot open " + missing + ": no such file"},
      {{"tags", doc_, "9"}, 1, "error -4501: no such page (the document has 4 pages)"},
      {{"strips", doc_, "4"}, 1, "error -4617: the page has neither StripOffsets nor TileOffsets"},
      {{"pages", notTiff}, 1, "cannot open " + notTiff + ": not a TIFF file"},
      {{"dump", doc_, "1", (scratch_ / "no" / "dir" / "x.bin").string()}, 1, "cannot create"},
      {{"--driver", (scratch_ / "nodriver.so").string(), "pages", doc_}, 1, "no usable driver found"},
      {{"strips", doc_}, 2, "usage: zemtiff strips"},
      {{"strips", doc_, "0"}, 2, "page must be a number from 1"},
      {{"strips", doc_, "x1"}, 2, "page must be a number from 1"},
      {{"tags", doc_, "0"}, 2, "pages must be a page number from 1"},
      {{"tags", doc_, "x1"}, 2, "pages must be a page number from 1"},
      {{"frobnicate", doc_}, 2, "unknown command frobnicate"},
      {{"pages", doc_, "--bogus"}, 2, "unknown option --bogus"},
      {{}, 2, "no command given"},
  };
  for (const Case &c : cases) {
    // The trace joins all the words instead of taking args[0], since the last case has no
    // arguments at all.
    std::string line;
    for (const std::string &a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    tooltest::ToolRun run = Zemtiff(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.stderrHas), std::string::npos) << run.err;
  }
  EXPECT_FALSE(fs::exists(missing)) << "a read-only host must not create the file";
}

// Help that was asked for is a success: it goes to standard output with status 0, and a command's
// --help needs no FILE. The usage text that follows a mistake goes to standard error with status
// 2.
TEST_F(ZemtiffTool, HelpForTheToolAndEachCommand) {
  struct Case {
    std::vector<std::string> args;
    std::string has;
  } cases[] = {
      {{"--help"}, "commands:"},
      {{"-h"}, "commands:"},
      {{"pages", "--help"}, "usage: zemtiff pages FILE"},
      {{"tags", "--help"}, "usage: zemtiff tags FILE [PAGES]"},
      {{"strips", "-h"}, "usage: zemtiff strips FILE PAGE"},
      {{"dump", "--help"}, "usage: zemtiff dump FILE PAGE [OUT|-]"},
      {{"info", "--help"}, "usage: zemtiff info FILE [--json]"},
      {{"check", "-h"}, "usage: zemtiff check FILE [--json]"},
      {{"layout", "--help"}, "usage: zemtiff layout FILE [--svg OUT]"},
      {{"tags", "--help"}, "--raw    the directory exactly as the file has it"},
      {{"formats", "--help"}, "usage: zemtiff formats"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0]);
    tooltest::ToolRun run = Zemtiff(c.args);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find(c.has), std::string::npos) << run.out;
  }
}

}  // namespace
