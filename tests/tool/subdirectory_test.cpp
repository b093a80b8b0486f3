// check looks inside the directories a page reaches through SubIFDs, ExifIFD
// and GPSInfo: each damage there is a finding with the page and the offset
// of the sub-directory concerned, in both byte orders.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "oracle/oracle.h"
#include "support/tiff_vocabulary.h"
#include "tool/run_tool.h"
#include "tools/tiffbuild/tiff_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace fixtures;
using nlohmann::json;

constexpr uint32_t kFarPastTheEnd = 0x00FFFF00;  // well past the end of every document here
// The two Exif tags are consecutive and the two GPS tags likewise, so each directory starts out in
// the ascending tag order TIFF asks for; the entries_unsorted case breaks it by swapping the Exif
// pair.
constexpr uint16_t kPixelXDimension = 40962, kPixelYDimension = 40963;
constexpr uint16_t kGpsVersionId = 0, kGpsLatitudeRef = 1;

// Two pages; page 2 carries two reduced images (SubIFDs), an Exif and a GPS
// directory, laid out after the pages in that order, GPS last in the file.
// The reduced images are listed in SubIFDs and linked one to the next, as
// libtiff writes them.
struct SubDirectoryDocument {
  // The indices below are the builder's directory numbers, not file offsets; b.IfdOffset turns one
  // into the place where that directory landed.
  TiffBuilder b;
  size_t page1 = 0, page2 = 0, reduced = 0, reduced2 = 0, exif = 0, gps = 0;
  explicit SubDirectoryDocument(ByteOrder order) : b(order) {
    page1 = b.AddStripPage({std::vector<uint8_t>(64, 0)}, BasicImageTags(8, 8, 8, 1, 8));
    // The directories are numbered as they are added: the four follow page 2.
    page2 = page1 + 1, reduced = page2 + 1, reduced2 = page2 + 2, exif = page2 + 3, gps = page2 + 4;
    std::vector<Entry> tags = BasicImageTags(8, 8, 8, 1, 8);
    // The zeros here and in the two tags below only hold the place of the offsets: ifdValues, set
    // at the end of the constructor, names the directories they lead to. SubIFDs needs two, one
    // for each reduced image.
    Entry subIfds = Long(tiff::kTagSubIfds, {0, 0});
    subIfds.type = kIfdType;
    tags.push_back(subIfds);
    tags.push_back(Long(tiff::kTagExifIfd, {0}));
    tags.push_back(Long(tiff::kTagGpsInfo, {0}));
    // Initialisers in braces run from left to right, so the directories are added in exactly the
    // order the indices above assume.
    const size_t added[] = {b.AddStripPage({std::vector<uint8_t>(64, 0)}, tags), b.AddSubIfd(BasicImageTags(4, 4)),
                            b.AddSubIfd(BasicImageTags(2, 2)),
                            b.AddSubIfd({Long(kPixelXDimension, {8}), Long(kPixelYDimension, {8})}),
                            b.AddSubIfd({Byte(kGpsVersionId, {2, 3, 0, 0}), Ascii(kGpsLatitudeRef, "N")})};
    // Every damage case addresses directories by these indices, so a different numbering would
    // damage the wrong one; comparing the first and the last of the five catches a shift.
    if (added[0] != page2 || added[4] != gps) throw std::logic_error("the builder numbers directories otherwise");
    // With this link the second reduced image is reachable twice, from the SubIFDs list and from
    // the first image. The sound document must pass with it, so reaching a listed directory again
    // this way is not a loop.
    b.Ifd(reduced).nextIfd = reduced2;
    b.Ifd(page2).ifdValues = {
        {tiff::kTagSubIfds, {reduced, reduced2}}, {tiff::kTagExifIfd, {exif}}, {tiff::kTagGpsInfo, {gps}}};
  }
  // The file offset of an entry, counted from zero. With the 2-byte count and 12-byte entries of
  // classic TIFF, index 2 lies 2 + 2 * 12 = 26 bytes after the start of the directory. The
  // value_outside_file case expects index 2 because its entry is appended behind the two GPS
  // entries, where tag 30 also keeps the order ascending.
  uint32_t entry_at(size_t dir, size_t index) const {
    return b.IfdOffset(dir) + tiff::kEntryCountSize + static_cast<uint32_t>(index * tiff::kEntrySize);
  }
};

// One way to damage the document and the single finding it must give. The offset and the directory
// are functions because offsets are asked for only once the damaged document has been written. A
// null directory means that the message is not checked for one.
struct SubDamage {
  const char *name;
  std::function<void(SubDirectoryDocument &)> damage;
  const char *kind;
  std::function<uint32_t(const SubDirectoryDocument &)> offset;   // of the one finding, in the built document
  std::function<size_t(const SubDirectoryDocument &)> directory;  // the sub-directory the message names
  bool warned;                                        // damage every command warns about
};

// For a loop, the offset is where the link leads and the directory is the one holding the link:
// when reduced2 links back to reduced, the finding lies at reduced and the message names reduced2.
// The cut_short case depends on GPS being last in the file: 40 claimed entries take 480 bytes
// where two were written, which runs past the end.
const SubDamage kSubDamageCases[] = {
    {"loop_among_sub_directories", [](SubDirectoryDocument &d) { d.b.Ifd(d.exif).nextIfd = d.exif; }, "loop",
     [](const SubDirectoryDocument &d) { return d.b.IfdOffset(d.exif); },
     [](const SubDirectoryDocument &d) { return d.exif; }, true},
    {"loop_in_a_listed_chain", [](SubDirectoryDocument &d) { d.b.Ifd(d.reduced2).nextIfd = d.reduced; }, "loop",
     [](const SubDirectoryDocument &d) { return d.b.IfdOffset(d.reduced); },
     [](const SubDirectoryDocument &d) { return d.reduced2; }, true},
    {"loop_back_to_the_page", [](SubDirectoryDocument &d) { d.b.Ifd(d.reduced).nextIfd = d.page2; }, "loop",
     [](const SubDirectoryDocument &d) { return d.b.IfdOffset(d.page2); },
     [](const SubDirectoryDocument &d) { return d.reduced; }, true},
    {"tag_outside_file",
     [](SubDirectoryDocument &d) {
       // The reference goes first, so that the value set by hand is what the page carries instead
       // of the offset of the Exif directory. The bad link sits in the page itself, hence no
       // sub-directory to name.
       d.b.Ifd(d.page2).ifdValues.erase(tiff::kTagExifIfd);
       FindEntry(d.b.Ifd(d.page2), tiff::kTagExifIfd)->values = {kFarPastTheEnd};
     },
     "link_outside_file", [](const SubDirectoryDocument &) { return kFarPastTheEnd; }, nullptr, true},
    {"link_outside_file", [](SubDirectoryDocument &d) { d.b.Ifd(d.gps).nextOffset = kFarPastTheEnd; },
     "link_outside_file", [](const SubDirectoryDocument &) { return kFarPastTheEnd; },
     [](const SubDirectoryDocument &d) { return d.gps; }, true},
    {"cut_short", [](SubDirectoryDocument &d) { d.b.Ifd(d.gps).entryCount = 40; }, "directory_cut_short",
     [](const SubDirectoryDocument &d) { return d.b.IfdOffset(d.gps); },
     [](const SubDirectoryDocument &d) { return d.gps; }, true},
    {"entries_unsorted",
     [](SubDirectoryDocument &d) { std::swap(d.b.Ifd(d.exif).entries[0], d.b.Ifd(d.exif).entries[1]); },
     "entries_unsorted", [](const SubDirectoryDocument &d) { return d.entry_at(d.exif, 1); },
     [](const SubDirectoryDocument &d) { return d.exif; }, false},
    {"entry_twice",
     [](SubDirectoryDocument &d) {
       std::vector<Entry> &e = d.b.Ifd(d.reduced).entries;
       // The copy goes in at index 1 and moves the original to index 2, so the tags stay in order
       // and the finding points at the second of the pair.
       e.insert(e.begin() + 1, e[1]);
     },
     "entry_twice", [](const SubDirectoryDocument &d) { return d.entry_at(d.reduced, 2); },
     [](const SubDirectoryDocument &d) { return d.reduced; }, false},
    {"value_outside_file",
     [](SubDirectoryDocument &d) { d.b.Ifd(d.gps).entries.push_back(Dangling(30, kByte, 100, kFarPastTheEnd)); },
     "value_outside_file", [](const SubDirectoryDocument &d) { return d.entry_at(d.gps, 2); },
     [](const SubDirectoryDocument &d) { return d.gps; }, true},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const SubDamage &c, std::ostream *os) { *os << c.name; }

class DamagedSubDirectory : public ::testing::TestWithParam<SubDamage> {
 protected:
  void SetUp() override { scratch_ = tooltest::MakeScratch("zemtiff_subdirectory"); }
  void TearDown() override { fs::remove_all(scratch_); }
  fs::path scratch_;
};

TEST_P(DamagedSubDirectory, CheckNamesThePageAndTheSubDirectory) {
  const SubDamage &c = GetParam();
  for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
    SCOPED_TRACE(order == ByteOrder::Little ? "II" : "MM");
    SubDirectoryDocument doc(order);
    // The damage must come before WriteFile, and the expected offsets are read after it, since a
    // change such as an added entry can move what follows.
    c.damage(doc);
    const std::string path = (scratch_ / "damaged.tif").string();
    ASSERT_TRUE(doc.b.WriteFile(path));

    tooltest::ToolRun run = tooltest::Zemtiff({"check", path, "--json"}, scratch_);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // With exceptions turned off, output that is not JSON comes back as a discarded value, and the
    // next line can show it.
    json out = json::parse(run.out, nullptr, false);
    ASSERT_FALSE(out.is_discarded()) << run.out;
    // Exactly one finding: damage must not set off further ones, and the indexing below needs an
    // element.
    ASSERT_EQ(out["findings"].size(), 1u) << out.dump(2);
    const json &f = out["findings"][0];
    EXPECT_EQ(f["kind"], c.kind);
    EXPECT_EQ(f["page"], 2);
    EXPECT_EQ(f["offset"], c.offset(doc));
    if (c.directory) {
      const std::string named = "directory at " + std::to_string(doc.b.IfdOffset(c.directory(doc)));
      EXPECT_NE(f["message"].get<std::string>().find(named), std::string::npos) << f.dump();
    }

    // An ordinary command still succeeds on the damaged file; the damage shows at most as a
    // warning on standard error.
    run = tooltest::Zemtiff({"info", path}, scratch_);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string warning = "zemtiff: warning: " + path + ": page 2, offset " + std::to_string(c.offset(doc));
    // Comparing the two booleans fails on a missing warning and also on one given for a case that
    // should stay silent.
    EXPECT_EQ(run.err.find(warning) != std::string::npos, c.warned) << run.err;
  }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, DamagedSubDirectory, ::testing::ValuesIn(kSubDamageCases),
                         [](const ::testing::TestParamInfo<SubDamage> &info) { return info.param.name; });

// The undamaged document passes, and its sub-directories show in the map:
// the findings above come from directories check really reads.
TEST(SoundSubDirectories, CheckPassesThemAndLayoutShowsThem) {
  const fs::path scratch = tooltest::MakeScratch("zemtiff_subdirectory");
  for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
    SubDirectoryDocument doc(order);
    const std::string path = (scratch / "sound.tif").string();
    ASSERT_TRUE(doc.b.WriteFile(path));
    tooltest::ToolRun run = tooltest::Zemtiff({"check", path}, scratch);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out, path + ": sound, 2 pages\n");
    EXPECT_EQ(run.err, "");
    run = tooltest::Zemtiff({"layout", path}, scratch);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (size_t dir : {doc.reduced, doc.reduced2, doc.exif, doc.gps}) {
      EXPECT_NE(run.out.find(std::to_string(doc.b.IfdOffset(dir))), std::string::npos) << run.out;
    }
  }
  fs::remove_all(scratch);
}

}  // namespace

// libtiff's own file of a looping SubIFD chain lists its three reduced images
// in SubIFDs and links them 352 -> 524 -> 696 -> 524: one loop below page 2,
// the link of 696, besides the loop of the main chain at page 5.
TEST(RealSubDirectories, OnlyTheLinkBackIsALoop) {
  if (!oracle::FixtureFolderExists()) GTEST_SKIP() << oracle::MissingFixtureFolder();
  const fs::path scratch = tooltest::MakeScratch("zemtiff_subdirectory");
  const std::string path = (fs::path(ZEM_LIBTIFF_FIXTURES) / "test_ifd_loop_subifd.tif").string();
  tooltest::ToolRun run = tooltest::Zemtiff({"check", path, "--json"}, scratch);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  json out = json::parse(run.out, nullptr, false);
  ASSERT_FALSE(out.is_discarded()) << run.out;
  std::vector<std::string> found;
  for (const json &f : out["findings"]) {
    // Each finding is flattened to kind, page and offset, so one comparison checks the number of
    // findings, their contents and their order.
    found.push_back(f["kind"].get<std::string>() + " " + std::to_string(f["page"].get<int>()) + " " +
                    std::to_string(f["offset"].get<uint64_t>()));
  }
  EXPECT_EQ(found, (std::vector<std::string>{"loop 2 524", "loop 5 868"})) << out.dump(2);
  // The comparison above does not end the test when it fails, so this stops it before the first
  // element of an empty list is read.
  ASSERT_FALSE(out["findings"].empty());
  // The finding's offset, 524, is where the link leads; the message names 696, the directory that
  // holds it.
  EXPECT_NE(out["findings"][0]["message"].get<std::string>().find("SubIFDs directory at 696"), std::string::npos)
      << out.dump(2);
  fs::remove_all(scratch);
}
