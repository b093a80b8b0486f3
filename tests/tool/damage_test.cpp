// check on documents damaged one way each, built byte by byte: exit status 1
// and the right finding with its page and offset; the damage that loses data
// is a warning in every other command, and dump refuses a page cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/tiff_vocabulary.h"
#include "tool/run_tool.h"
#include "tools/tiffbuild/tiff_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace fixtures;
using nlohmann::json;

// 8 by 8 pixels of one byte, all in a single strip of 8 rows.
constexpr uint32_t kStripBytes = 64;
constexpr uint32_t kFarAway = 0x00FFFF00;  // well past the end of every document here

void SetStrips(Directory &d, std::vector<uint32_t> offsets, std::vector<uint32_t> counts) {
  Entry *at = FindEntry(d, tiff::kTagStripOffsets), *bytes = FindEntry(d, tiff::kTagStripByteCounts);
  at->count = static_cast<uint32_t>(offsets.size());
  at->values = std::move(offsets);
  bytes->count = static_cast<uint32_t>(counts.size());
  bytes->values = std::move(counts);
}

// Two sound pages of one 64-byte strip each: the base every case damages.
struct Document {
  TiffBuilder b{ByteOrder::Little};
  size_t page1 = 0, page2 = 0;
  Document() {
    page1 = b.AddStripPage({std::vector<uint8_t>(kStripBytes, 0)}, BasicImageTags(8, 8, 8, 1, 8));
    page2 = b.AddStripPage({std::vector<uint8_t>(kStripBytes, 0)}, BasicImageTags(8, 8, 8, 1, 8));
  }
  uint32_t strip(size_t page) { return FindEntry(b.Ifd(page), tiff::kTagStripOffsets)->values.at(0); }
};

// The two functions run at different times on the same Document: damage before the file is
// written, offset afterwards, when the directories have their final places.
struct DamageCase {
  const char *name;
  std::function<void(Document &)> damage;
  std::set<std::string> kinds;  // every finding check must report
  // 0 means the finding belongs to no page, as with a bad link in the header.
  int page;                     // the page of the first of them
  // Where that finding lies, from the built document; nullopt: not checked.
  std::function<std::optional<uint32_t>(Document &)> offset;
  bool warned;  // damage every command warns about
};

std::optional<uint32_t> Unchecked(Document &) { return std::nullopt; }

// How a finding's text begins: its page, when it has one, and "offset".
std::string Where(int page) { return (page > 0 ? "page " + std::to_string(page) + ", " : std::string()) + "offset "; }

const DamageCase kDamageCases[] = {
    {"loop",
     [](Document &d) { d.b.Ifd(d.page2).nextIfd = d.page1; },
     {"loop"},
     2,
     [](Document &d) { return std::optional<uint32_t>(d.b.IfdOffset(d.page1)); },
     true},
    {"link_into_data",
     [](Document &d) { d.b.Ifd(d.page2).nextOffset = d.strip(d.page1) + 8; },
     {"link_into_data"},
     3,
     [](Document &d) { return std::optional<uint32_t>(d.strip(d.page1) + 8); },
     true},
    {"header_link_outside_file",
     [](Document &d) { d.b.FirstIfd(kFarAway); },
     {"link_outside_file"},
     0,
     [](Document &) { return std::optional<uint32_t>(kFarAway); },
     true},
    {"link_outside_file",
     [](Document &d) { d.b.Ifd(d.page2).nextOffset = kFarAway; },
     {"link_outside_file"},
     2,
     [](Document &) { return std::optional<uint32_t>(kFarAway); },
     true},
    {"directory_cut_short",
     [](Document &d) { d.b.Ifd(d.page2).entryCount = 40; },
     {"directory_cut_short"},
     2,
     [](Document &d) { return std::optional<uint32_t>(d.b.IfdOffset(d.page2)); },
     true},
    {"entries_unsorted",
     [](Document &d) {
       std::vector<Entry> &e = d.b.Ifd(d.page1).entries;
       // The entries are written in the order of this vector. After the swap the second one has
       // the lower tag, so the finding lies at 2 + 12 past the start of the directory. Both values
       // are still there, hence no warning from other commands.
       std::swap(e[0], e[1]);
     },
     {"entries_unsorted"},
     1,
     [](Document &d) { return std::optional<uint32_t>(d.b.IfdOffset(d.page1) + 2 + 12); },
     false},
    {"entry_twice",
     [](Document &d) {
       std::vector<Entry> &e = d.b.Ifd(d.page2).entries;
       // The copy goes in front of its original, giving e0, e1, e1, e2. The repeat is the entry at
       // index 2, which is where 2 + 2 * 12 comes from. vector::insert allows its argument to be
       // an element of the same vector.
       e.insert(e.begin() + 1, e[1]);
     },
     {"entry_twice"},
     2,
     [](Document &d) { return std::optional<uint32_t>(d.b.IfdOffset(d.page2) + 2 + 2 * 12); },
     false},
    {"value_outside_file",
     [](Document &d) { d.b.Ifd(d.page1).entries.push_back(Dangling(65000, kByte, 100, kFarAway)); },
     {"value_outside_file"},
     1,
     Unchecked,
     true},
    {"strip_outside_file",
     [](Document &d) { FindEntry(d.b.Ifd(d.page2), tiff::kTagStripOffsets)->values = {kFarAway}; },
     {"strip_outside_file"},
     2,
     [](Document &) { return std::optional<uint32_t>(kFarAway); },
     true},
    {"strips_overlap",
     [](Document &d) {
       const uint32_t s = d.strip(d.page1);
       SetStrips(d.b.Ifd(d.page1), {s, s + 16}, {32, 32});
       FindEntry(d.b.Ifd(d.page1), tiff::kTagRowsPerStrip)->values = {4};
     },
     {"strips_overlap"},
     1,
     [](Document &d) { return std::optional<uint32_t>(d.strip(d.page1) + 16); },
     false},
    {"strip_overlaps_directory",
     [](Document &d) {
       d.b.Build();
       const uint32_t dir = d.b.IfdOffset(d.page2);
       FindEntry(d.b.Ifd(d.page1), tiff::kTagStripOffsets)->values = {dir + 2};
     },
     {"strip_overlaps_directory"},
     1,
     [](Document &d) { return std::optional<uint32_t>(d.b.IfdOffset(d.page2) + 2); },
     false},
    {"strip_arrays_differ",
     [](Document &d) {
       const uint32_t s = d.strip(d.page2);
       // Two offsets but one count, with both offsets inside the original 64 bytes, so the
       // difference in length is the sole damage. The finding points at the directory as a whole,
       // not at one entry.
       SetStrips(d.b.Ifd(d.page2), {s, s + 32}, {32});
     },
     {"strip_arrays_differ"},
     2,
     [](Document &d) { return std::optional<uint32_t>(d.b.IfdOffset(d.page2)); },
     false},
};

// GoogleTest makes a new fixture for each test, so a case damages a fresh Document and cannot
// affect the next one.
class DamagedDocument : public ::testing::TestWithParam<DamageCase> {
 protected:
  void SetUp() override {
    scratch_ = tooltest::MakeScratch("zemtiff_damage");
    path_ = (scratch_ / "damaged.tif").string();
    // The damage has to be done before the file is written. doc_ is kept for the test body, which
    // asks it where the finding should lie.
    GetParam().damage(doc_);
    // A fatal failure in SetUp keeps the test body from running on a file that was not written.
    ASSERT_TRUE(doc_.b.WriteFile(path_));
  }
  void TearDown() override { fs::remove_all(scratch_); }

  fs::path scratch_;
  std::string path_;
  Document doc_;
};

TEST_P(DamagedDocument, CheckReportsTheFindingWithPageAndOffset) {
  const DamageCase &c = GetParam();
  tooltest::ToolRun run = tooltest::Zemtiff({"check", path_, "--json"}, scratch_);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  // With exceptions turned off, text that is not JSON gives a discarded value, and the next line
  // can print what the tool said instead.
  json out = json::parse(run.out, nullptr, false);
  ASSERT_FALSE(out.is_discarded()) << run.out;
  EXPECT_EQ(out["sound"], false);
  std::set<std::string> kinds;
  for (const json &f : out["findings"]) kinds.insert(f["kind"].get<std::string>());
  // Comparing whole sets fails on an extra kind as well as on a missing one. Several findings of
  // the same kind count as one here.
  EXPECT_EQ(kinds, c.kinds) << out.dump(2);
  ASSERT_FALSE(out["findings"].empty());
  const json &first = out["findings"][0];
  EXPECT_EQ(first["page"], c.page) << first.dump();
  // Cases that use Unchecked return nullopt and skip the comparison.
  if (std::optional<uint32_t> at = c.offset(doc_)) {
    EXPECT_EQ(first["offset"], *at) << first.dump();
  }
  EXPECT_FALSE(first["message"].get<std::string>().empty());

  // The text form names the same finding, one line each, and the count.
  run = tooltest::Zemtiff({"check", path_}, scratch_);
  EXPECT_EQ(run.exitCode, 1);
  // rfind with position 0 tests for a prefix, for example "link_outside_file: page 2, offset ", or
  // without the page part when the page is 0. The set holds one kind per case, so its first
  // element is the finding wanted.
  EXPECT_EQ(run.out.rfind(*c.kinds.begin() + ": " + Where(c.page), 0), 0u) << run.out;
  // The count comes from the JSON run above, so the two forms must agree. The text stops at
  // "finding", which matches the plural too.
  EXPECT_NE(run.out.find(path_ + ": " + std::to_string(out["findings"].size()) + " finding"), std::string::npos)
      << run.out;
}

// A command on the whole document warns of what it finds anywhere; one on
// page 1 reads the chain no further than page 1, and so warns only of
// damage up to there (the header's link, page 1 itself).
TEST_P(DamagedDocument, EveryCommandWarnsOfDataOrPagesLost) {
  const DamageCase &c = GetParam();
  constexpr int kWhole = 1 << 30;
  const std::vector<std::pair<std::vector<std::string>, int>> commands = {
      {{"info", path_}, kWhole},        {{"tags", path_, "1"}, 1}, {{"tags", path_, "1", "--raw"}, 1},
      {{"layout", path_}, kWhole},      {{"pages", path_}, kWhole}, {{"strips", path_, "1"}, 1},
      {{"dump", path_, "1", "-"}, 1},
  };
  for (const auto &[args, reach] : commands) {
    SCOPED_TRACE(args[0] + (reach == 1 ? " of page 1" : ""));
    tooltest::ToolRun run = tooltest::Zemtiff(args, scratch_);
    const std::string warning = "zemtiff: warning: " + path_ + ": " + Where(c.page);
    if (c.warned && c.page <= reach) {
      EXPECT_NE(run.err.find(warning), std::string::npos) << run.err;
    } else {
      EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
      EXPECT_EQ(run.exitCode, 0) << run.err;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedDocument, ::testing::ValuesIn(kDamageCases),
                         [](const ::testing::TestParamInfo<DamageCase> &info) { return info.param.name; });

// A sound document of both byte orders passes, and so do libtiff's own.
TEST(SoundDocument, CheckPassesIt) {
  const fs::path scratch = tooltest::MakeScratch("zemtiff_damage");
  for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
    TiffBuilder b(order);
    // Ten pixels by two rows with one row a strip: two strips of 10 bytes.
    b.AddStripPage({std::vector<uint8_t>(10, 1), std::vector<uint8_t>(10, 2)}, BasicImageTags(10, 2, 8, 1, 1));
    // TileWidth (322) is passed ahead of ImageWidth (256). A sound verdict needs ascending tags,
    // so the test counts on AddTilePage to put them in order.
    b.AddTilePage({std::vector<uint8_t>(256, 3)},
                  {Short(tiff::kTagTileWidth, {16}), Short(tiff::kTagTileLength, {16}),
                   Long(tiff::kTagImageWidth, {16}), Long(tiff::kTagImageLength, {16})});
    const std::string path = (scratch / "sound.tif").string();
    ASSERT_TRUE(b.WriteFile(path));
    tooltest::ToolRun run = tooltest::Zemtiff({"check", path}, scratch);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out, path + ": sound, 2 pages\n");
    EXPECT_EQ(run.err, "");
  }
  fs::remove_all(scratch);
}

// The driver delivers what the file holds of a strip that runs past its end
// and says nothing; the tool must not pass that off as the page.
TEST(CutDocument, DumpOfAPageWhoseDataRunPastTheEndFailsAndWritesNothing) {
  const fs::path scratch = tooltest::MakeScratch("zemtiff_damage");
  const std::string path = (scratch / "cut.tif").string();
  // Page 2's directory sits before its strip, and the file ends 40 bytes
  // into that strip's 100.
  TiffBuilder c;
  c.AddStripPage({std::vector<uint8_t>(kStripBytes, 7)}, BasicImageTags(8, 8, 8, 1, 8));
  // Fixed addresses keep page 1 clear of the cut at 440: its directory is at 80, page 2's at 200
  // and page 2's strip at 400.
  c.Ifd(0).at = 80;
  const uint32_t tail = 400;
  std::vector<Entry> tags = BasicImageTags(10, 10, 8, 1, 10);
  tags.push_back(Long(tiff::kTagStripOffsets, {tail}));
  tags.push_back(Long(tiff::kTagStripByteCounts, {100}));
  // The strip tags are written by hand because AddIfd takes a plain list of entries. Added at the
  // end, they would follow higher tags, and a directory must be in ascending order.
  std::sort(tags.begin(), tags.end(), [](const Entry &a, const Entry &b) { return a.tag < b.tag; });
  c.AddIfd(tags, 200);
  c.AddBlob(std::vector<uint8_t>(100, 9), tail);
  c.Truncate(tail + 40);
  ASSERT_TRUE(c.WriteFile(path));

  const fs::path out = scratch / "page2.bin";
  tooltest::ToolRun run = tooltest::Zemtiff({"dump", path, "2", out.string()}, scratch);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("its data run past the end of the file; nothing written"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(out));
  // Without an output path the page goes to standard output, where not even the 40 bytes present
  // may appear.
  run = tooltest::Zemtiff({"dump", path, "2"}, scratch);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  std::vector<std::string> left;
  for (const auto &e : fs::directory_iterator(scratch)) left.push_back(e.path().filename().string());
  // A directory is listed in no fixed order. Apart from the document just the runner's three files
  // may remain, so a partial or temporary file left behind fails the test. This comes before the
  // dump of page 1, which does make a file.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"cut.tif", "status", "stderr", "stdout"}));
  // Page 1 is whole and still dumps.
  run = tooltest::Zemtiff({"dump", path, "1", out.string()}, scratch);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The path is the one refused above, now holding page 1: 64 bytes of value 7.
  EXPECT_EQ(tooltest::ReadFileBytes(out), std::string(kStripBytes, 7));
  fs::remove_all(scratch);
}

}  // namespace
