// Pages the driver names damaged (strips or values past the end of the
// file): every command that shows one warns and names it, once; every copy
// refuses it, exit status 1 and nothing written, unless --damaged asks for
// what the file holds. And the first of two entries of a tag is the one
// every command sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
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

// The pages here are 8 by 8 with one 8-bit sample, so one strip of 64 bytes holds a whole page.
// The size and the BasicImageTags(8, 8, 8, 1, 8) calls must change together.
constexpr uint32_t kPageStripBytes = 64;

// Page 1 sound, page 2 damaged as `damage` says. Page 2's directory lies in
// front of its strip, so that a file cut inside the strip keeps it.
struct DamageKind {
  // Serves twice: as the suffix of the parameterized test's name, so letters, digits and
  // underscores alone, and as the string that info --json lists under a page's "damage".
  const char *name;
  const char *says;  // what the warning says of the page
  bool cutData;      // else a tag's values run past the end
};

// data_cut has to stay first: DumpWritesWhatTheFileHoldsWhenAsked picks it by index as kKinds[0].
const DamageKind kKinds[] = {
    {"data_cut", "its strips or tiles run past the end of the file", true},
    {"values_cut", "the values of some of its tags run past the end of the file", false},
};

// Pins the layout by hand: page 1's directory at 80, page 2's at 200, page 2's strip at 400. A
// directory of n entries takes 2 + 12n + 4 bytes, so the 120 bytes between the two directories
// have room for nine entries; more tags on page 1 would need the offsets moved.
std::vector<uint8_t> DamagedDocument(const DamageKind &kind) {
  TiffBuilder b;
  b.AddStripPage({std::vector<uint8_t>(kPageStripBytes, 7)}, BasicImageTags(8, 8, 8, 1, 8));
  b.Ifd(0).at = 80;
  const uint32_t strip = 400;
  std::vector<Entry> tags = BasicImageTags(8, 8, 8, 1, 8);
  tags.push_back(Long(tiff::kTagStripOffsets, {strip}));
  tags.push_back(Long(tiff::kTagStripByteCounts, {kPageStripBytes}));
  // 5000 SHORTs from offset 408 would need 10000 bytes, while the strip ends at 464. The strip
  // itself stays whole, so only the tag's values are out of reach in this kind.
  if (!kind.cutData) tags.push_back(Dangling(tiff::kTagGrayResponseCurve, kShort, 5000, strip + 8));
  // TIFF wants a directory's entries in ascending order of tag, and the strip entries and the
  // dangling one were appended behind the basic ones.
  std::sort(tags.begin(), tags.end(), [](const Entry &x, const Entry &y) { return x.tag < y.tag; });
  b.AddIfd(tags, 200);
  b.AddBlob(std::vector<uint8_t>(kPageStripBytes, 9), strip);
  // The file ends at 440, so 40 of the strip's 64 bytes remain. The directory at 200 lies before
  // the cut and still promises all 64.
  if (kind.cutData) b.Truncate(strip + 40);
  return b.Build();
}

// Each test gets its own folder with the damaged document and a sound one-page document beside it.
// The bytes of both are kept in memory, to show that a refused command changed neither and to
// restore them after a command that did.
class DamagedPages : public ::testing::TestWithParam<DamageKind> {
 protected:
  void SetUp() override {
    scratch_ = tooltest::MakeScratch("zemtiff_damaged_pages");
    path_ = (scratch_ / "damaged.tif").string();
    other_ = (scratch_ / "other.tif").string();
    const std::vector<uint8_t> bytes = DamagedDocument(GetParam());
    WriteBytes(path_, bytes);
    TiffBuilder sound;
    sound.AddStripPage({std::vector<uint8_t>(kPageStripBytes, 5)}, BasicImageTags(8, 8, 8, 1, 8));
    ASSERT_TRUE(sound.WriteFile(other_));
    // Read back before a command runs: the baseline for the comparisons and the source for the
    // restore.
    before_ = tooltest::ReadFileBytes(path_);
    otherBefore_ = tooltest::ReadFileBytes(other_);
  }
  void TearDown() override { fs::remove_all(scratch_); }

  // Mode "wb" empties an existing file first, so restoring a document over a longer one leaves no
  // tail of it behind.
  static void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  }

  // Names the damaged source document, also for commands such as concat that write to another
  // file.
  std::string Warning() const { return "zemtiff: warning: " + path_ + ": page 2 is damaged: " + GetParam().says; }

  // Counts matches rather than just finding one, since the tests want exactly one warning: a
  // missing one gives 0, a repeated one 2.
  static size_t Occurrences(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  // The command tables are built before a scratch folder exists, so they hold placeholders that
  // are filled in here. The arguments come by value and the table stays reusable. Text around a
  // placeholder is kept: "{doc}:2" becomes the document's path followed by ":2". Each placeholder
  // is replaced at most once in an argument.
  std::vector<std::string> Expand(std::vector<std::string> args) const {
    const std::pair<std::string, std::string> keys[] = {{"{doc}", path_},
                                                        {"{other}", other_},
                                                        {"{out}", (scratch_ / "out.tif").string()},
                                                        {"{prefix}", (scratch_ / "part").string()}};
    for (std::string &a : args) {
      for (const auto &[key, value] : keys) {
        if (const size_t at = a.find(key); at != std::string::npos) a.replace(at, key.size(), value);
      }
    }
    return args;
  }

  // Names are sorted because a directory iterator promises no order, and callers compare two
  // listings for equality. A temporary file that a command leaves behind shows up here as well.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    // The runs' own output files aside.
    for (const auto &e : fs::directory_iterator(scratch_)) {
      const std::string name = e.path().filename().string();
      if (name != "status" && name != "stderr" && name != "stdout") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path scratch_;
  std::string path_, other_, before_, otherBefore_;
};

TEST_P(DamagedPages, EveryCommandThatShowsThePageWarnsOnce) {
  const tooltest::ToolRun info = tooltest::Zemtiff({"info", path_, "--json"}, scratch_);
  const json doc = json::parse(info.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << info.out;
  EXPECT_FALSE(doc["pages"][0].contains("damage"));
  // Compares the whole array, so a second kind of damage reported for page 2 fails the test too.
  // The JSON index counts from 0: page 2 is element 1.
  EXPECT_EQ(doc["pages"][1]["damage"], json::array({GetParam().name}));

  // The set last: it changes the document the others read.
  const std::vector<std::vector<std::string>> commands = {
      {"info", "{doc}"},
      {"info", "{doc}", "--json"},
      {"tags", "{doc}"},
      {"tags", "{doc}", "2", "--json"},
      {"strips", "{doc}", "2"},
      {"pages", "{doc}", "--list"},
      {"dump", "{doc}", "2", "--damaged"},
      {"set", "{doc}", "2", "Artist", "me"},
  };
  for (const auto &args : commands) {
    // The last argument tells apart commands of the same name, such as info with and without
    // --json.
    SCOPED_TRACE(args[0] + (args.size() > 2 ? " " + args.back() : ""));
    const tooltest::ToolRun run = tooltest::Zemtiff(Expand(args), scratch_);
    EXPECT_EQ(Occurrences(run.err, Warning()), 1u) << run.err;
    EXPECT_EQ(run.err.find("page 1 is damaged"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("1793"), std::string::npos) << "the damage property is no tag of the file's\n" << run.out;
  }
}

struct DamagedCopyCase {
  const char *name;
  // Arguments with placeholders, to go through Expand before a run.
  std::vector<std::string> args;
  // Empty for insert, compact and delete, which change a document that is already there.
  std::vector<std::string> made;  // files the copy makes with --damaged
};

// Each case takes in page 2 of the damaged document. delete_compact does so by deleting page 1,
// which leaves the damaged page as the one to be copied; concat puts a sound document first, so
// the refusal must come even when the first source is fine.
const DamagedCopyCase kCopies[] = {
    {"extract", {"extract", "{doc}", "2", "{out}"}, {"out.tif"}},
    {"extract_of_both", {"extract", "{doc}", "1,2", "{out}"}, {"out.tif"}},
    {"split", {"split", "{doc}", "{prefix}"}, {"part0001.tif", "part0002.tif"}},
    {"concat", {"concat", "{out}", "{other}", "{doc}"}, {"out.tif"}},
    {"insert", {"insert", "{other}", "1", "{doc}:2"}, {}},
    {"compact", {"compact", "{doc}"}, {}},
    {"delete_compact", {"delete", "{doc}", "1", "--compact"}, {}},
};

// Runs every case twice on the same documents: first plain, which must fail and leave folder and
// documents as they were, then with --damaged, which must succeed and still warn once.
TEST_P(DamagedPages, EveryCopyRefusesThePageUnlessAskedForWhatTheFileHolds) {
  for (const DamagedCopyCase &c : kCopies) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> before = Files();
    tooltest::ToolRun run = tooltest::Zemtiff(Expand(c.args), scratch_);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("page 2 of " + path_ + " is damaged: " + GetParam().says), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing written (--damaged copies what the file holds)"), std::string::npos) << run.err;
    EXPECT_EQ(Files(), before) << "nothing made";
    EXPECT_EQ(tooltest::ReadFileBytes(path_), before_);
    EXPECT_EQ(tooltest::ReadFileBytes(other_), otherBefore_);

    // A copy, since the table is const and the next damage kind runs the same cases again.
    std::vector<std::string> asked = c.args;
    asked.push_back("--damaged");
    run = tooltest::Zemtiff(Expand(asked), scratch_);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Occurrences(run.err, Warning()), 1u) << run.err;
    for (const std::string &name : c.made) {
      const oracle::DocumentState state = oracle::ReadDocumentState((scratch_ / name).string());
      EXPECT_TRUE(state.opened) << name;
      // Several cases write out.tif; removing it lets each of them start without an output in its
      // way.
      fs::remove(scratch_ / name);
    }
    // The next case starts from the documents as they were.
    WriteBytes(path_, std::vector<uint8_t>(before_.begin(), before_.end()));
    // With --damaged, insert rewrites this document, while compact and delete_compact rewrite the
    // one restored above. Without both restores the next case's comparison with the saved bytes
    // would fail.
    WriteBytes(other_, std::vector<uint8_t>(otherBefore_.begin(), otherBefore_.end()));
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedPages, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<DamageKind> &info) { return info.param.name; });

// The bytes dump writes of a page cut by the end of the file, when asked:
// those the file holds.
TEST(DamagedPage, DumpWritesWhatTheFileHoldsWhenAsked) {
  const fs::path scratch = tooltest::MakeScratch("zemtiff_damaged_pages");
  const std::string path = (scratch / "cut.tif").string();
  const std::vector<uint8_t> bytes = DamagedDocument(kKinds[0]);
  std::FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  const fs::path out = scratch / "page2.bin";
  const tooltest::ToolRun run = tooltest::Zemtiff({"dump", path, "2", out.string(), "--damaged"}, scratch);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The cut at 440 leaves 40 bytes of the strip that starts at 400. They come out as they are, not
  // padded to the 64 that the tag promises.
  EXPECT_EQ(tooltest::ReadFileBytes(out), std::string(40, 9));
  fs::remove_all(scratch);
}

// Two ImageWidth entries, 88 then 590: readers take the first, and so does
// every command, the copies included.
TEST(RepeatedEntry, TheFirstCountsInEveryCommand) {
  const fs::path scratch = tooltest::MakeScratch("zemtiff_damaged_pages");
  const std::string path = (scratch / "twice.tif").string();
  TiffBuilder b;
  std::vector<Entry> tags = BasicImageTags(88, 2, 8, 1, 2);
  tags.insert(tags.begin() + 1, Long(tiff::kTagImageWidth, {590}));
  // 176 bytes are two rows of 88, so the data fit the first width; two rows of 590 would need
  // 1180.
  b.AddStripPage({std::vector<uint8_t>(176, 3)}, tags);
  std::vector<Entry> &entries = b.Ifd(0).entries;
  // Brings both widths to the front. It has to be the stable form: a plain partition may swap
  // them, and then 590 would be the first entry. The two assertions below hold the test to this
  // order.
  std::stable_partition(entries.begin(), entries.end(), [](const Entry &e) { return e.tag == tiff::kTagImageWidth; });
  ASSERT_EQ(entries[0].values, std::vector<uint32_t>{88});
  ASSERT_EQ(entries[1].values, std::vector<uint32_t>{590});
  ASSERT_TRUE(b.WriteFile(path));

  tooltest::ToolRun run = tooltest::Zemtiff({"tags", path, "--json"}, scratch);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  json tags1 = json::parse(run.out);
  int widths = 0;
  for (const json &t : tags1[0]["tags"]) {
    if (t["id"] != tiff::kTagImageWidth) continue;
    ++widths;
    EXPECT_EQ(t["values"], json::array({88}));
  }
  EXPECT_EQ(widths, 1);

  run = tooltest::Zemtiff({"tags", path, "--raw", "--json"}, scratch);
  json raw = json::parse(run.out);
  // Unlike the plain listing, --raw shows both entries and marks only the later one. The indexes 0
  // and 1 rely on the widths having been moved to the front.
  EXPECT_EQ(raw[0]["tags"][0]["repeated"], false);
  EXPECT_EQ(raw[0]["tags"][1]["repeated"], true);
  run = tooltest::Zemtiff({"check", path, "--json"}, scratch);
  json check = json::parse(run.out);
  ASSERT_EQ(check["findings"].size(), 1u) << run.out;
  EXPECT_EQ(check["findings"][0]["kind"], "entry_twice");
  EXPECT_EQ(run.err.find("warning"), std::string::npos) << "no damage: readers agree on the first";

  const std::string out = (scratch / "out.tif").string();
  for (const std::vector<std::string> &copy :
       {std::vector<std::string>{"extract", path, "1", out}, std::vector<std::string>{"concat", out, path}}) {
    SCOPED_TRACE(copy[0]);
    run = tooltest::Zemtiff(copy, scratch);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const oracle::DocumentState state = oracle::ReadDocumentState(out);
    ASSERT_EQ(state.pages.size(), 1u) << oracle::DescribeState(state);
    EXPECT_EQ(state.pages[0].tags.at(tiff::kTagImageWidth), "88");
    // Otherwise concat would start with extract's output in place.
    fs::remove(out);
  }
  fs::remove_all(scratch);
}

// An entry of a field type TIFF does not define shows as such, and a set of
// that tag asks for a type instead of crashing.
TEST(UnknownFieldType, IsShownAndNeverCrashesASet) {
  const fs::path scratch = tooltest::MakeScratch("zemtiff_damaged_pages");
  const std::string path = (scratch / "type99.tif").string();
  TiffBuilder b;
  std::vector<Entry> tags = BasicImageTags(8, 2, 8, 1, 2);
  // One tag that the set below gives by name and one it gives by number, both with type 99, so
  // both ways of naming a tag meet the unknown type.
  tags.push_back(Raw(tiff::kTagImageDescription, 99, 3, {'a', 'b', 'c'}));
  tags.push_back(Raw(40000, 99, 6, {1, 2, 3, 4, 5, 6}));
  b.AddStripPage({std::vector<uint8_t>(16, 3)}, tags);
  ASSERT_TRUE(b.WriteFile(path));

  tooltest::ToolRun run = tooltest::Zemtiff({"tags", path}, scratch);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("type 99"), std::string::npos) << run.out;
  run = tooltest::Zemtiff({"tags", path, "--json"}, scratch);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  run = tooltest::Zemtiff({"tags", path, "--raw"}, scratch);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("type 99"), std::string::npos) << run.out;

  const std::string before = tooltest::ReadFileBytes(path);
  for (const char *tag : {"ImageDescription", "40000"}) {
    SCOPED_TRACE(tag);
    run = tooltest::Zemtiff({"set", path, "1", tag, "x"}, scratch);
    // Status 2 here, where a copy refused for damage gives 1.
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("values of type 99 cannot be given: name a type with --type"), std::string::npos) << run.err;
    EXPECT_EQ(tooltest::ReadFileBytes(path), before);
  }
  // The same value is accepted once a type is named. Only ImageDescription changes, so 40000 still
  // has type 99 for the check that follows.
  run = tooltest::Zemtiff({"set", path, "1", "ImageDescription", "x", "--type", "ASCII"}, scratch);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // A set of another tag keeps the entry of unknown type as it was.
  run = tooltest::Zemtiff({"set", path, "1", "Artist", "me"}, scratch);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  run = tooltest::Zemtiff({"tags", path, "--raw", "--json"}, scratch);
  // Stays false if the entry is gone, so a dropped tag fails like a changed one. Type and count
  // are compared, not the six bytes.
  bool kept = false;
  const json raw = json::parse(run.out);
  for (const json &t : raw[0]["tags"]) {
    if (t["id"] == 40000) kept = t["type_code"] == 99 && t["count"] == 6;
  }
  EXPECT_TRUE(kept) << run.out;
  fs::remove_all(scratch);
}

// Values readers refuse, as damaged files hold them: a copy names the tag
// and writes nothing, --damaged or not; the page still shows.
struct RefusedValue {
  const char *name;
  Entry entry;
  // Matched as a part of the message right after "page 1 of PATH: ", so it may stop early, as
  // "holds 2," does.
  const char *says;
};

const RefusedValue kRefused[] = {
    {"subsampling_of_a_zero", Short(tiff::kTagYCbCrSubSampling, {2, 0}),
     "YCbCrSubSampling (530) holds 2 0, where readers take two values of 1, 2 or 4"},
    {"subsampling_of_one_value", Short(tiff::kTagYCbCrSubSampling, {2}), "YCbCrSubSampling (530) holds 2,"},
    {"text_of_nothing_but_nuls", Raw(tiff::kTagImageDescription, kAscii, 2297, std::vector<uint8_t>(2297, 0)),
     "ImageDescription (270) holds 2297 NULs and no text"},
    {"text_without_its_nul", Raw(tiff::kTagArtist, kAscii, 5, {'a', 'b', 'c', 'd', 'e'}),
     "Artist (315) does not end in a NUL"},
    {"text_of_count_0", Raw(tiff::kTagSoftware, kAscii, 0, {}), "Software (305) holds no text"},
    {"ycbcr_of_one_sample", Short(tiff::kTagPhotometric, {tiff::kPhotometricYCbCr}),
     "PhotometricInterpretation (262) is YCbCr for 1 sample, where readers take 3"},
};

class RefusedValues : public ::testing::TestWithParam<RefusedValue> {};

TEST_P(RefusedValues, ACopyNamesTheTagAndWritesNothing) {
  const RefusedValue &c = GetParam();
  const fs::path scratch = tooltest::MakeScratch("zemtiff_damaged_pages");
  // split takes the same path as its prefix and would make out.tif0001.tif, hence the second
  // existence check below.
  const std::string path = (scratch / "refused.tif").string(), out = (scratch / "out.tif").string();
  TiffBuilder b;
  std::vector<Entry> tags = BasicImageTags(8, 2, 8, 1, 2);
  // The case's entry takes the place of the basic one of its tag.
  std::erase_if(tags, [&](const Entry &e) { return e.tag == c.entry.tag; });
  // For the YCbCr case this replaces the basic photometric value while the page keeps its one
  // sample, which is the contradiction the message names.
  tags.push_back(c.entry);
  b.AddStripPage({std::vector<uint8_t>(16, 3)}, tags);
  ASSERT_TRUE(b.WriteFile(path));
  const std::string before = tooltest::ReadFileBytes(path);
  for (const std::vector<std::string> &copy :
       {std::vector<std::string>{"extract", path, "1", out}, std::vector<std::string>{"concat", out, path},
        std::vector<std::string>{"compact", path, "--damaged"}, std::vector<std::string>{"split", path, out}}) {
    SCOPED_TRACE(copy[0]);
    const tooltest::ToolRun run = tooltest::Zemtiff(copy, scratch);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("page 1 of " + path + ": " + c.says), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(out + "0001.tif"));
    // Matters most for compact, which works on the document itself and is given --damaged: the
    // flag must not lift this refusal.
    EXPECT_EQ(tooltest::ReadFileBytes(path), before);
  }
  EXPECT_EQ(tooltest::Zemtiff({"tags", path}, scratch).exitCode, 0);
  fs::remove_all(scratch);
}

INSTANTIATE_TEST_SUITE_P(Values, RefusedValues, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<RefusedValue> &info) { return info.param.name; });

}  // namespace
