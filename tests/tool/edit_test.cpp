// Every editing command on documents made by the fixture builder (the
// sample, one page tiled) and by libtiff, in both byte orders: libtiff reads
// each result without a complaint, with the pages the command implies, each
// with its source page's tags and raw pieces.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "oracle/oracle.h"
#include "tool/edit_oracle.h"
#include "tool/run_tool.h"

namespace {

namespace fs = std::filesystem;
using tooltest::ReplacedAll;
using tooltest::Written;

// Pages of the result: 's' for a page of the sample (3 pages), 'o' for one of
// the other document (2 pages), with the page number and how it got there; a
// result file "{sample}" is the sample edited in place.
using Page = tooltest::ResultPage;
using Result = tooltest::ResultFile;

// Two tables drive the tool here: one for commands that rearrange pages, one for changes to a
// single tag. A row states its command with placeholders and the outcome in terms of source pages,
// and each row runs in both byte orders. The fixtures make fresh documents for every test, and the
// sources are read through libtiff before the command runs, since many commands edit the sample in
// place. ExpectDocument then compares every result page with the source page the row names. For
// tag edits it leaves out the tag that was changed, and the test checks that one itself.
struct EditCase {
  const char *name;
  std::vector<std::string> args;  // {sample}, {other} and {out} stand for the scratch files
  std::vector<Result> results;
};

constexpr Written kIn = Written::InPlace, kRe = Written::Rewritten, kCo = Written::Copied;

// Positions refer to the document as it was before the command. Moving "3,1" to 2 puts page 3 and
// then page 1 before page 2, which gives 3, 1, 2; moving 1 to 4 puts it after the last page, which
// gives 2, 3, 1. Insert leaves the sample's own pages in place and copies the others in, so one
// result mixes both kinds. Delete leaves the remaining pages in place unless --compact has the
// file rewritten.
const EditCase kEditCases[] = {
    {"extract_reordered", {"extract", "{sample}", "3,1", "{out}"}, {{"{out}", {{'s', 3, kRe}, {'s', 1, kRe}}}}},
    {"extract_tiled_page", {"extract", "{sample}", "2", "{out}"}, {{"{out}", {{'s', 2, kRe}}}}},
    {"extract_all",
     {"extract", "{sample}", "all", "{out}"},
     {{"{out}", {{'s', 1, kRe}, {'s', 2, kRe}, {'s', 3, kRe}}}}},
    {"split",
     {"split", "{sample}", "{out}"},
     {{"{out}0001.tif", {{'s', 1, kRe}}}, {"{out}0002.tif", {{'s', 2, kRe}}}, {"{out}0003.tif", {{'s', 3, kRe}}}}},
    {"concat_two",
     {"concat", "{out}", "{sample}", "{other}:2"},
     {{"{out}", {{'s', 1, kCo}, {'s', 2, kCo}, {'s', 3, kCo}, {'o', 2, kCo}}}}},
    {"concat_ranges",
     {"concat", "{out}", "{other}", "{sample}:3,1-2"},
     {{"{out}", {{'o', 1, kCo}, {'o', 2, kCo}, {'s', 3, kCo}, {'s', 1, kCo}, {'s', 2, kCo}}}}},
    {"insert_middle",
     {"insert", "{sample}", "2", "{other}"},
     {{"{sample}", {{'s', 1, kIn}, {'o', 1, kCo}, {'o', 2, kCo}, {'s', 2, kIn}, {'s', 3, kIn}}}}},
    {"insert_front",
     {"insert", "{sample}", "1", "{other}:2"},
     {{"{sample}", {{'o', 2, kCo}, {'s', 1, kIn}, {'s', 2, kIn}, {'s', 3, kIn}}}}},
    {"insert_append",
     {"insert", "{sample}", "4", "{other}:1"},
     {{"{sample}", {{'s', 1, kIn}, {'s', 2, kIn}, {'s', 3, kIn}, {'o', 1, kCo}}}}},
    {"move_to_front", {"move", "{sample}", "3", "1"}, {{"{sample}", {{'s', 3, kIn}, {'s', 1, kIn}, {'s', 2, kIn}}}}},
    {"move_to_end", {"move", "{sample}", "1", "4"}, {{"{sample}", {{'s', 2, kIn}, {'s', 3, kIn}, {'s', 1, kIn}}}}},
    {"move_list", {"move", "{sample}", "3,1", "2"}, {{"{sample}", {{'s', 3, kIn}, {'s', 1, kIn}, {'s', 2, kIn}}}}},
    {"move_run", {"move", "{sample}", "2-3", "1"}, {{"{sample}", {{'s', 2, kIn}, {'s', 3, kIn}, {'s', 1, kIn}}}}},
    {"delete_one", {"delete", "{sample}", "2"}, {{"{sample}", {{'s', 1, kIn}, {'s', 3, kIn}}}}},
    {"delete_compact", {"delete", "{sample}", "1,3", "--compact"}, {{"{sample}", {{'s', 2, kRe}}}}},
    {"compact", {"compact", "{sample}"}, {{"{sample}", {{'s', 1, kRe}, {'s', 2, kRe}, {'s', 3, kRe}}}}},
};

void PrintTo(const EditCase &c, std::ostream *os) { *os << c.name; }

class EditCommand : public ::testing::TestWithParam<std::tuple<EditCase, bool>> {
 protected:
  // A fatal failure in here keeps the test body from running, so no command is judged on documents
  // that were not made properly.
  void SetUp() override {
    scratch_ = tooltest::MakeScratch("zemtiff_edit");
    const bool motorola = std::get<bool>(GetParam());
    sample_ = (scratch_ / "sample.tif").string();
    other_ = (scratch_ / "other.tif").string();
    std::vector<std::string> args = {sample_};
    if (motorola) args.push_back("--motorola");
    ASSERT_EQ(tooltest::Run(tooltest::BuiltProgram("make_sample"), args, scratch_).exitCode, 0);
    // The strips are filled with three different bytes, so a strip that is lost, swapped or taken
    // from the wrong page shows up in the raw pieces.
    oracle::LibtiffPage a{16, 2, {std::vector<uint8_t>(32, 0x11), std::vector<uint8_t>(32, 0x22)}, "first"};
    oracle::LibtiffPage b{8, 4, {std::vector<uint8_t>(32, 0x33)}, "second"};
    ASSERT_TRUE(oracle::WriteLibtiffDocument(other_, {a, b}, motorola));
    // Read before the command runs: afterwards the sample may already hold the result, and
    // comparing it with itself would prove nothing.
    sampleState_ = tooltest::StateOf(sample_);
    otherState_ = tooltest::StateOf(other_);
    // ExpectDocument accepts a message that libtiff already gave for a source. Starting from a
    // sample with none keeps an old complaint from excusing a new one.
    ASSERT_TRUE(sampleState_.messages.empty()) << sampleState_.messages.front();
    // The rows name pages 1 to 3 of the sample and 1 to 2 of the other document, and these counts
    // must hold for them to make sense.
    ASSERT_EQ(sampleState_.pages.size(), 3u);
    ASSERT_EQ(otherState_.pages.size(), 2u);
  }
  void TearDown() override { fs::remove_all(scratch_); }

  // {out} has no extension because it serves two ways: as the whole output file for extract and
  // concat, and as the prefix for split, where "{out}0002.tif" becomes "out0002.tif".
  std::string Expand(const std::string &word) const {
    return ReplacedAll(ReplacedAll(ReplacedAll(word, "{sample}", sample_), "{other}", other_), "{out}",
                       (scratch_ / "out").string());
  }

  fs::path scratch_;
  std::string sample_, other_;
  oracle::DocumentState sampleState_, otherState_;
};

TEST_P(EditCommand, LibtiffReadsThePagesTheCommandImplies) {
  const EditCase &c = std::get<EditCase>(GetParam());
  std::vector<std::string> args;
  for (const std::string &a : c.args) args.push_back(Expand(a));
  tooltest::ToolRun run = tooltest::Zemtiff(args, scratch_);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Standard error is not a terminal in this run, so no progress is due, and whatever appears here
  // is a complaint.
  EXPECT_EQ(run.err, "");
  for (const Result &r : c.results) {
    std::vector<tooltest::ExpectedPage> expected;
    // Any letter but 's' is taken as the other document. The pages hold pointers to the fixture's
    // two states, which live until the test ends.
    for (const Page &p : r.pages) expected.push_back({p.from == 's' ? &sampleState_ : &otherState_, p.page, p.written});
    tooltest::ExpectDocument(Expand(r.file), expected);
  }
  // Nothing but the results: no temporary file stays beside them.
  for (const auto &entry : fs::directory_iterator(scratch_)) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

// Bool() runs every row twice, and the suffix keeps the two names apart.
INSTANTIATE_TEST_SUITE_P(Commands, EditCommand, ::testing::Combine(::testing::ValuesIn(kEditCases), ::testing::Bool()),
                         [](const auto &info) {
                           return std::string(std::get<EditCase>(info.param).name) +
                                  (std::get<bool>(info.param) ? "_motorola" : "_intel");
                         });

}  // namespace

namespace {

// One tag of page 2 (the tiled page) set or removed: libtiff finds that tag
// as given and every other tag and piece of the document as it was.
struct TagCase {
  const char *name;
  std::vector<std::string> args;  // after "FILE 2"
  // The tag's number, given separately because the arguments may name the tag by name, by decimal
  // or by hexadecimal number.
  uint32_t tag;
  const char *expected;  // libtiff's text of the values; null when the tag must be gone
};

// The expected text is what libtiff reads back, not what was typed: 150/2 comes back as 75, and
// two words come back joined by a space. The hexadecimal 0x13B is 256 + 48 + 11 = 315, the number
// in its row. The lower-case "pagenumber" and "ascii" need names to be matched without regard to
// case. Orientation stored as a LONG must still read as 4.
const TagCase kTagCases[] = {
    {"short_by_name", {"set", "Orientation", "3"}, 274, "3"},
    {"rational_fraction", {"set", "XResolution", "150/2"}, 282, "75"},
    {"rational_decimal", {"set", "YResolution", "72.5"}, 283, "72.5"},
    {"ascii_words_joined", {"set", "ImageDescription", "two", "words"}, 270, "two words"},
    {"ascii_added_by_hex_number", {"set", "0x13B", "someone"}, 315, "someone"},
    {"short_pair", {"set", "pagenumber", "1", "3"}, 297, "1 3"},
    {"orientation_as_tiff_numbers_it", {"set", "Orientation", "6"}, 274, "6"},
    {"added_with_type", {"set", "316", "box", "--type", "ascii"}, 316, "box"},
    {"stored_with_another_type", {"set", "Orientation", "4", "--type", "LONG"}, 274, "4"},
    {"unset_by_name", {"unset", "Software"}, 305, nullptr},
    {"unset_by_number", {"unset", "306"}, 306, nullptr},
};

void PrintTo(const TagCase &c, std::ostream *os) { *os << c.name; }

class TagEdit : public ::testing::TestWithParam<std::tuple<TagCase, bool>> {
 protected:
  void SetUp() override { scratch_ = tooltest::MakeScratch("zemtiff_tag_edit"); }
  void TearDown() override { fs::remove_all(scratch_); }
  fs::path scratch_;
};

// The page comparison shows that nothing else changed, and a second reading shows that the tag
// itself did; neither check is enough alone.
TEST_P(TagEdit, ChangesThatTagAlone) {
  const TagCase &c = std::get<TagCase>(GetParam());
  const std::string doc = (scratch_ / "doc.tif").string();
  std::vector<std::string> make = {doc};
  if (std::get<bool>(GetParam())) make.push_back("--motorola");
  ASSERT_EQ(tooltest::Run(tooltest::BuiltProgram("make_sample"), make, scratch_).exitCode, 0);
  const oracle::DocumentState before = tooltest::StateOf(doc);
  // The file and the page go between the command and the rest of the row, so {"set",
  // "Orientation", "3"} becomes set, the file, 2, Orientation, 3.
  std::vector<std::string> args = {c.args[0], doc, "2"};
  args.insert(args.end(), c.args.begin() + 1, c.args.end());
  tooltest::ToolRun run = tooltest::Zemtiff(args, scratch_);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Page 2 is marked as rebuilt, which lets its new directory leave out certain default tags;
  // pages 1 and 3 must match in full.
  tooltest::ExpectDocument(
      doc, {{&before, 1, Written::InPlace}, {&before, 2, Written::Rebuilt, c.tag}, {&before, 3, Written::InPlace}});
  const oracle::DocumentState after = tooltest::StateOf(doc);
  ASSERT_EQ(after.pages.size(), 3u);
  const auto &tags = after.pages[1].tags;
  if (c.expected == nullptr) {
    EXPECT_EQ(tags.count(c.tag), 0u);
    // The tag must have been there before, or its absence afterwards would say nothing about the
    // command.
    EXPECT_EQ(before.pages[1].tags.count(c.tag), 1u) << "the sample lacks the tag to remove";
  } else {
    // This check is fatal because at() below throws when the tag is missing.
    ASSERT_EQ(tags.count(c.tag), 1u) << oracle::DescribeState(after);
    EXPECT_EQ(tags.at(c.tag), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Tags, TagEdit, ::testing::Combine(::testing::ValuesIn(kTagCases), ::testing::Bool()),
                         [](const auto &info) {
                           return std::string(std::get<TagCase>(info.param).name) +
                                  (std::get<bool>(info.param) ? "_motorola" : "_intel");
                         });

}  // namespace
