// Every editing command on every file of the libtiff collection that the
// driver can edit: libtiff reads each result saying nothing it did not say
// of the original, with the pages the command implies, each with its tags,
// raw pieces, decoded old-style JPEG pixels and sub-directories as they
// were. Only a page whose sub-directories or tables cannot be carried (they
// loop, or lie outside the file) may be refused; such a refusal must leave
// the file as it was and write nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "fixtures/files.h"
#include "oracle/oracle.h"
#include "support/tiff_vocabulary.h"
#include "tool/edit_oracle.h"
#include "tool/run_tool.h"

namespace {

namespace fs = std::filesystem;
using tooltest::ExpectedPage;
using tooltest::ReplacedFirst;
using tooltest::Written;

// Each file of the collection is paired with each entry of kEdits, and the command runs on a
// writable copy. An entry is a function that takes the page count and libtiff's reading of the
// original and returns a Plan: the command line and the pages each result must hold. The test gets
// the count from the tool, skips files the two readers disagree on, runs the plan and ends either
// in ExpectRefusal or in ExpectDocument. Expected pages point into the original's state, so that
// state has to outlive the plan. The caption below is the value that set writes and unset takes
// away again.
constexpr const char *kCaption = "set by zemtiff";

struct Plan {
  std::vector<std::string> args;  // {doc} the edited copy, {out} an output, {other} a second copy
  // Each result is a file, still as a placeholder, with its pages in the order they must appear;
  // split is the plan that lists several files.
  std::vector<std::pair<std::string, std::vector<ExpectedPage>>> results;
  std::vector<std::string> first = {};  // a command run before, when not empty
};

// Plans for a document of `pages` pages whose libtiff state is `s`; none
// when the command needs more pages.
struct FixtureEdit {
  const char *name;
  // Moving the last page to the front needs a second page to pass, and delete must leave at least
  // one page, so those entries ask for 2.
  int minPages;
  // The command line and the expected pages depend on the page count, so they are computed for
  // each file. The state pointer is stored in every expected page and must stay valid until the
  // comparison.
  std::function<Plan(int pages, const oracle::DocumentState *s)> plan;
};

// Both ends are included, and a range that ends before it starts gives no pages. The set plan
// relies on that: for a document of one page it asks for 2 to 1 and gets nothing.
std::vector<ExpectedPage> run_of(const oracle::DocumentState *s, int first, int last, Written w) {
  std::vector<ExpectedPage> out;
  for (int p = first; p <= last; ++p) out.push_back({s, p, w});
  return out;
}

const FixtureEdit kEdits[] = {
    {"compact", 1,
     [](int n, auto *s) {
       return Plan{{"compact", "{doc}"}, {{"{doc}", run_of(s, 1, n, Written::Rewritten)}}};
     }},
    {"extract_reversed", 1,
     [](int n, auto *s) {
       Plan plan{{"extract", "{doc}", "", "{out}"}, {{"{out}", {}}}};
       // Fills the empty third argument and the expected pages in the same pass, so the two cannot
       // drift apart: three pages give "3,2,1" and results in that order.
       for (int p = n; p >= 1; --p) {
         plan.args[2] += (p == n ? "" : ",") + std::to_string(p);
         plan.results[0].second.push_back({s, p, Written::Rewritten});
       }
       return plan;
     }},
    {"split", 1,
     [](int n, auto *s) {
       Plan plan{{"split", "{doc}", "{out}"}, {}};
       for (int p = 1; p <= n; ++p) {
         char name[32];
         // Expand later turns the {out} prefix into the path, so page 1 is expected in
         // "out0001.tif" in the scratch folder.
         std::snprintf(name, sizeof name, "{out}%04d.tif", p);
         plan.results.push_back({name, {{s, p, Written::Rewritten}}});
       }
       return plan;
     }},
    {"move_last_to_front", 2,
     [](int n, auto *s) {
       // Destination 1 means before the present first page: of four pages, the fourth comes first
       // and 1, 2, 3 follow.
       std::vector<ExpectedPage> pages = {{s, n, Written::InPlace}};
       for (const ExpectedPage &e : run_of(s, 1, n - 1, Written::InPlace)) pages.push_back(e);
       return Plan{{"move", "{doc}", std::to_string(n), "1"}, {{"{doc}", pages}}};
     }},
    {"delete_first", 2,
     [](int n, auto *s) {
       return Plan{{"delete", "{doc}", "1"}, {{"{doc}", run_of(s, 2, n, Written::InPlace)}}};
     }},
    {"delete_last_compact", 2,
     [](int n, auto *s) {
       return Plan{{"delete", "{doc}", std::to_string(n), "--compact"},
                   {{"{doc}", run_of(s, 1, n - 1, Written::Rewritten)}}};
     }},
    {"concat", 1,
     [](int n, auto *s) {
       std::vector<ExpectedPage> pages = run_of(s, 1, n, Written::Copied);
       // The other file is a copy of the same source, so its page 1 is checked against the same
       // state as the document's own.
       pages.push_back({s, 1, Written::Copied});
       return Plan{{"concat", "{out}", "{doc}", "{other}:1"}, {{"{out}", pages}}};
     }},
    {"insert", 1,
     [](int n, auto *s) {
       std::vector<ExpectedPage> pages = {{s, n, Written::Copied}};
       for (const ExpectedPage &e : run_of(s, 1, n, Written::InPlace)) pages.push_back(e);
       return Plan{{"insert", "{doc}", "1", "{other}:" + std::to_string(n)}, {{"{doc}", pages}}};
     }},
    {"set", 1,
     [](int n, auto *s) {
       // Naming the changed tag takes it out of the page comparison, where it is bound to differ;
       // the test reads its value separately at the end.
       std::vector<ExpectedPage> pages = {{s, 1, Written::Rebuilt, tiff::kTagImageDescription}};
       for (const ExpectedPage &e : run_of(s, 2, n, Written::InPlace)) pages.push_back(e);
       return Plan{{"set", "{doc}", "1", "ImageDescription", kCaption}, {{"{doc}", pages}}};
     }},
    {"unset", 1,
     [](int n, auto *s) {
       std::vector<ExpectedPage> pages = {{s, 1, Written::Rebuilt, tiff::kTagImageDescription}};
       for (const ExpectedPage &e : run_of(s, 2, n, Written::InPlace)) pages.push_back(e);
       // Unset fails on a tag the page does not have, and a file of the collection may come
       // without a description. Setting one first gives the command something to remove in every
       // file.
       return Plan{{"unset", "{doc}", "1", "ImageDescription"},
                   {{"{doc}", pages}},
                   {"set", "{doc}", "1", "ImageDescription", kCaption}};
     }},
};

void PrintTo(const FixtureEdit &edit, std::ostream *os) { *os << edit.name; }

class FixtureEditCommand : public ::testing::TestWithParam<std::tuple<std::string, FixtureEdit>> {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, but TearDown still runs.
    if (!oracle::FixtureFolderExists()) GTEST_SKIP() << oracle::MissingFixtureFolder();
    scratch_ = tooltest::MakeScratch("zemtiff_edit_fixtures");
    source_ = (fs::path(ZEM_LIBTIFF_FIXTURES) / std::get<std::string>(GetParam())).string();
    doc_ = (scratch_ / "doc.tif").string();
    other_ = (scratch_ / "other.tif").string();
    for (const std::string &copy : {doc_, other_}) {
      fs::copy_file(source_, copy);
      // Copying a file carries its permissions along. If the collection is stored read-only, the
      // copies would be too, and the tool would refuse to edit them.
      fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
    }
  }
  void TearDown() override {
    // Empty when the collection is missing, as SetUp then skips before it makes a folder.
    if (!scratch_.empty()) fs::remove_all(scratch_);
  }

  std::string Expand(const std::string &word) const {
    return ReplacedFirst(ReplacedFirst(ReplacedFirst(word, "{doc}", doc_), "{other}", other_), "{out}",
                         (scratch_ / "out").string());
  }

  // Refused for blocks that cannot be carried, with nothing changed or made.
  void ExpectRefusal(const tooltest::ToolRun &run, const std::vector<uint8_t> &before) {
    // Three error codes count as a refusal for blocks that cannot be carried. A failure for
    // another reason, such as a file that cannot be created, does not pass as one.
    EXPECT_TRUE(run.err.find("error " + std::to_string(kErrBlockOutsideFile)) != std::string::npos ||
                run.err.find("error " + std::to_string(kErrBlockLoop)) != std::string::npos ||
                run.err.find("error " + std::to_string(kErrBlockBound)) != std::string::npos)
        << run.err;
    EXPECT_EQ(fixtures::FileBytes(doc_), before);
    // The list names what may be there, so an output, a first piece of a split or a temporary file
    // is reported whatever it is called.
    for (const auto &entry : fs::directory_iterator(scratch_)) {
      const std::string name = entry.path().filename().string();
      // The runner's own files hold what the tool said.
      EXPECT_TRUE(name == "doc.tif" || name == "other.tif" || name == "stdout" || name == "stderr" || name == "status")
          << name;
    }
  }

  fs::path scratch_;
  std::string source_, doc_, other_;
};

TEST_P(FixtureEditCommand, LibtiffReadsTheResultOrTheFileStaysAsItWas) {
  const FixtureEdit &edit = std::get<FixtureEdit>(GetParam());
  tooltest::ToolRun count = tooltest::Zemtiff({"pages", doc_}, scratch_);
  if (count.exitCode != 0) GTEST_SKIP() << "the driver cannot open it: " << count.err;
  // A chain that loops or is cut is damage to report, not a document to edit.
  if (!count.err.empty()) GTEST_SKIP() << "damaged: " << count.err;
  const int pages = std::stoi(count.out);
  // Read from the source and not from the copy, so the expected pages stay the same whatever the
  // command does to the document.
  const oracle::DocumentState original = tooltest::StateOf(source_);
  // The plan numbers pages by the tool's count and looks them up in libtiff's list; with different
  // counts a number could mean another page or none.
  if (static_cast<size_t>(pages) != original.pages.size())
    GTEST_SKIP() << "libtiff and the driver count different pages";
  if (pages < edit.minPages) GTEST_SKIP() << "too few pages";

  const Plan plan = edit.plan(pages, &original);
  std::vector<std::string> args;
  for (const std::string &a : plan.args) args.push_back(Expand(a));
  if (!plan.first.empty()) {
    std::vector<std::string> first;
    for (const std::string &a : plan.first) first.push_back(Expand(a));
    const tooltest::ToolRun prepared = tooltest::Zemtiff(first, scratch_);
    ASSERT_EQ(prepared.exitCode, 0) << prepared.err;
  }
  // Read after the preparing command: a refused unset must leave the document with the caption
  // just set, not as it came from the collection.
  const std::vector<uint8_t> before = fixtures::FileBytes(doc_);
  const tooltest::ToolRun run = tooltest::Zemtiff(args, scratch_);
  // Exit status 1 without a warning is taken as a refusal and judged as such. With a warning it
  // falls through to the check for 0 below and fails the test.
  if (run.exitCode == 1 && run.err.find("warning") == std::string::npos) {
    ExpectRefusal(run, before);
    return;
  }
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const auto &[file, expected] : plan.results) tooltest::ExpectDocument(Expand(file), expected);
  oracle::LibtiffFile lt(doc_);
  ASSERT_TRUE(lt.SetDirectory(0));
  const std::optional<std::string> caption = lt.TagText(tiff::kTagImageDescription);
  // ExpectDocument left this tag out, so its value is checked here. The comparison goes by the
  // entry's name: renaming "set" or "unset" in the table would drop the check without a failure.
  if (std::string(edit.name) == "set") {
    EXPECT_EQ(caption.value_or(""), kCaption);
  } else if (std::string(edit.name) == "unset") {
    EXPECT_FALSE(caption.has_value());
  }
}

// The parameters are generated when the tests are registered, before SetUp could skip, so a
// missing folder has to give an empty list here.
std::vector<std::string> fixtures_or_none() {
  return oracle::FixtureFolderExists() ? oracle::FixtureFiles() : std::vector<std::string>{};
}

INSTANTIATE_TEST_SUITE_P(Libtiff, FixtureEditCommand,
                         ::testing::Combine(::testing::ValuesIn(fixtures_or_none()), ::testing::ValuesIn(kEdits)),
                         [](const auto &info) {
                           // File and command together name the test, since the same file appears
                           // once for each entry of kEdits.
                           return oracle::FixtureTestName(std::get<std::string>(info.param)) + "_" +
                                  std::get<FixtureEdit>(info.param).name;
                         });
// With an empty list no test is generated, which googletest would otherwise report as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FixtureEditCommand);

}  // namespace
