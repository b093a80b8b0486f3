// Pages that point at blocks of their own (Exif, GPS and interoperability
// directories, SubIFDs with pages of their own, old-style JPEG tables and
// streams) and carry XPosition, YPosition and a tag below 254, through every
// command that copies or rewrites a page, from documents of either byte order
// into documents of either: libtiff reads each result with every tag, raw
// piece, sub-directory and decoded pixel of every page as in its source.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "fixtures/carried_documents.h"
#include "fixtures/files.h"
#include "fixtures/param_names.h"
#include "oracle/oracle.h"
#include "support/tiff_vocabulary.h"
#include "tool/edit_oracle.h"
#include "tool/run_tool.h"

namespace {

namespace fs = std::filesystem;
using fixtures::ByteOrder;
using tooltest::ReplacedFirst;
using tooltest::Written;

// The case table, the split names and the source check all take their page ranges from this count,
// but extract_reversed spells out pages 5 to 1 by hand and has to be edited if the count changes.
constexpr int kPages = fixtures::kCarriedBlocksPages;

// A page of the result: of the edited document ('d') or of the other one,
// in the other byte order ('o').
using Page = tooltest::ResultPage;
using Result = tooltest::ResultFile;

// One command line and the files to compare after it. The pages of a result stand in the order
// expected in that file, while each page number is the one in its source: after delete_compact the
// first page of the result is page 2 of 'd'.
struct CopyCase {
  const char *name;
  std::vector<std::string> args;  // {doc}, {other} and {out} stand for the scratch files
  std::vector<Result> results;
};

// Both ends are included: run_of('o', 2, 4, Written::Copied) gives pages 2, 3 and 4. A last below
// first gives an empty run.
std::vector<Page> run_of(char from, int first, int last, Written written) {
  std::vector<Page> out;
  for (int p = first; p <= last; ++p) out.push_back({from, p, written});
  return out;
}

// The order of the parts is the page order expected in the file, so insert lists pages 1 and 2 of
// 'd', then the whole of 'o', then 'd' from page 3 on.
std::vector<Page> joined(std::vector<std::vector<Page>> parts) {
  std::vector<Page> out;
  for (auto &part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// One file with a single page for each page of the source. The name keeps its {out} token, which
// Expand fills in later, so page 1 is looked for in out0001.tif in the scratch folder.
std::vector<Result> split_results() {
  std::vector<Result> out;
  for (int p = 1; p <= kPages; ++p) out.push_back({"{out}000" + std::to_string(p) + ".tif", {{'d', p, Written::Rewritten}}});
  return out;
}

// Written states how each page is expected to reach its file, and differs within one file: insert
// copies the pages of 'o' but leaves those of 'd' in place. Only set names a changed tag, on the
// one page it edits.
const CopyCase kCopyCases[] = {
    {"compact", {"compact", "{doc}"}, {{"{doc}", run_of('d', 1, kPages, Written::Rewritten)}}},
    {"delete_compact", {"delete", "{doc}", "1", "--compact"}, {{"{doc}", run_of('d', 2, kPages, Written::Rewritten)}}},
    {"extract_all", {"extract", "{doc}", "all", "{out}"}, {{"{out}", run_of('d', 1, kPages, Written::Rewritten)}}},
    {"extract_reversed",
     {"extract", "{doc}", "5,4,3,2,1", "{out}"},
     {{"{out}",
       {{'d', 5, Written::Rewritten},
        {'d', 4, Written::Rewritten},
        {'d', 3, Written::Rewritten},
        {'d', 2, Written::Rewritten},
        {'d', 1, Written::Rewritten}}}}},
    {"split", {"split", "{doc}", "{out}"}, split_results()},
    {"concat",
     {"concat", "{out}", "{doc}", "{other}:2-4"},
     {{"{out}", joined({run_of('d', 1, kPages, Written::Copied), run_of('o', 2, 4, Written::Copied)})}}},
    {"insert",
     {"insert", "{doc}", "3", "{other}"},
     {{"{doc}", joined({run_of('d', 1, 2, Written::InPlace), run_of('o', 1, kPages, Written::Copied),
                        run_of('d', 3, kPages, Written::InPlace)})}}},
    {"set",
     {"set", "{doc}", "1", "ImageDescription", "set by zemtiff"},
     {{"{doc}",
       joined({{{'d', 1, Written::Rebuilt, tiff::kTagImageDescription}}, run_of('d', 2, kPages, Written::InPlace)})}}},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's contents.
void PrintTo(const CopyCase &c, std::ostream *os) { *os << c.name; }

ByteOrder other_order(ByteOrder order) { return order == ByteOrder::Little ? ByteOrder::Big : ByteOrder::Little; }

// Both scratch documents come from the same fixture in opposite byte orders, so concat and insert
// carry pages across orders whichever order the parameter picks.
class CarriedCopy : public ::testing::TestWithParam<std::tuple<CopyCase, ByteOrder>> {
 protected:
  void SetUp() override {
    scratch_ = tooltest::MakeScratch("zemtiff_carried_copy");
    const ByteOrder order = std::get<ByteOrder>(GetParam());
    fixtures::PutBytes(doc_ = (scratch_ / "doc.tif").string(), fixtures::CarriedBlocksDocument(order));
    fixtures::PutBytes(other_ = (scratch_ / "other.tif").string(), fixtures::CarriedBlocksDocument(other_order(order)));
    // Read before any command runs: compact, delete, insert and set change {doc} itself, and a
    // state read afterwards would compare the result with itself.
    docState_ = tooltest::StateOf(doc_);
    otherState_ = tooltest::StateOf(other_);
  }
  void TearDown() override { fs::remove_all(scratch_); }

  // Text around a token survives, so "{other}:2-4" keeps its page range. {out} has no extension,
  // which lets split results append a number and ".tif".
  std::string Expand(const std::string &word) const {
    return ReplacedFirst(ReplacedFirst(ReplacedFirst(word, "{doc}", doc_), "{other}", other_), "{out}",
                         (scratch_ / "out").string());
  }

  fs::path scratch_;
  std::string doc_, other_;
  oracle::DocumentState docState_, otherState_;
};

TEST_P(CarriedCopy, LibtiffReadsEveryBlockAsInTheSource) {
  const CopyCase &c = std::get<CopyCase>(GetParam());
  std::vector<std::string> args;
  for (const std::string &a : c.args) args.push_back(Expand(a));
  const tooltest::ToolRun run = tooltest::Zemtiff(args, scratch_);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  for (const Result &result : c.results) {
    std::vector<tooltest::ExpectedPage> expected;
    // The expected pages point at the fixture's two states, which live until the test ends.
    for (const Page &p : result.pages)
      expected.push_back({p.from == 'd' ? &docState_ : &otherState_, p.page, p.written, p.changedTag});
    tooltest::ExpectDocument(Expand(result.file), expected);
    // A second look at the same file, by the tool's own check command.
    const tooltest::ToolRun check = tooltest::Zemtiff({"check", Expand(result.file)}, scratch_);
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  }
}

// What the comparisons rest on: libtiff finds every block in the source.
TEST(CarriedBlocksDocument, HoldsWhatACopyMustCarry) {
  const fs::path scratch = tooltest::MakeScratch("zemtiff_carried_copy");
  for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
    SCOPED_TRACE(fixtures::NameOf(order));
    const std::string path = (scratch / "doc.tif").string();
    fixtures::PutBytes(path, fixtures::CarriedBlocksDocument(order));
    const oracle::DocumentState state = tooltest::StateOf(path);
    ASSERT_EQ(state.pages.size(), static_cast<size_t>(kPages)) << oracle::DescribeState(state);
    // Takes the page number counted from 1. The lambda returns a copy of the map, so anything
    // reached through it must be used within the same expression.
    const auto &subs = [&](int page) { return state.pages[static_cast<size_t>(page - 1)].subDirectories; };
    // Keys are paths of tag numbers: 34665 is the Exif directory, 40965 the interoperability
    // directory inside it, and 34853 the GPS directory.
    for (const char *key : {"34665", "34665/40965", "34853"}) EXPECT_TRUE(subs(1).contains(key)) << key;
    for (const char *key : {"330[0]", "330[0]/34665", "330[1]", "330[1]+1"}) EXPECT_TRUE(subs(2).contains(key)) << key;
    EXPECT_EQ(subs(2).at("330[1]").pieces.size(), 1u) << "the tiled reduced image has its tile";
    // From page 3 on, each page must decode to 32 x 32 = 1024 pixel entries, so a comparison of
    // pixels there is never one of two empty lists.
    for (int page = 3; page <= kPages; ++page)
      EXPECT_EQ(state.pages[static_cast<size_t>(page - 1)].pixels.size(), 32u * 32u) << "page " << page << " decodes";
    EXPECT_EQ(state.pages[0].tags.at(tiff::kTagXPosition), "1.5");
    EXPECT_TRUE(state.pages[0].tags.contains(200)) << "the tag below 254";
  }
  fs::remove_all(scratch);
}

INSTANTIATE_TEST_SUITE_P(Commands, CarriedCopy,
                         ::testing::Combine(::testing::ValuesIn(kCopyCases), fixtures::BothOrders()),
                         [](const auto &info) {
                           // Parameter names must be unique and hold only letters, digits and
                           // underscores, so a new case's name has to keep to that. The byte order
                           // suffix separates the two runs of one command.
                           return std::string(std::get<CopyCase>(info.param).name) + "_" +
                                  fixtures::NameOf(std::get<ByteOrder>(info.param));
                         });

}  // namespace
