// Every reading command on every file of the libtiff collection, with
// libtiff judging what the tool reports of pages, sizes and strips.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "oracle/oracle.h"
#include "support/tiff_vocabulary.h"
#include "tool/run_tool.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// What check finds in the files of the collection that are not sound; every
// other file must pass.
const std::map<std::string, std::set<std::string>> kKnownFindings = {
    {"ojpeg_single_strip_no_rowsperstrip.tiff", {"entries_unsorted", "entry_twice"}},
    {"test_ifd_loop_subifd.tif", {"loop"}},
    {"test_ifd_loop_to_first.tif", {"loop"}},
    {"test_ifd_loop_to_self.tif", {"loop"}},
};

// One instance runs for each file name that FixtureFiles() returns. Each test gets its own scratch
// folder, which receives what the tool writes, while the collection's file is handed to the tool
// by path.
class FixtureCommands : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and googletest then leaves out the test body, so no test runs
    // with path_ still empty.
    if (!oracle::FixtureFolderExists()) GTEST_SKIP() << oracle::MissingFixtureFolder();
    scratch_ = tooltest::MakeScratch("zemtiff_fixtures");
    // The parameter is a name relative to the collection's folder, which the build passes in as
    // ZEM_LIBTIFF_FIXTURES.
    path_ = (fs::path(ZEM_LIBTIFF_FIXTURES) / GetParam()).string();
  }
  void TearDown() override { fs::remove_all(scratch_); }

  tooltest::ToolRun Zemtiff(const std::vector<std::string> &args) { return tooltest::Zemtiff(args, scratch_); }

  // Runs the tool and hands back its parsed output. The exit code is a parameter because check
  // prints its JSON also when it ends with status 1. Both expectations are non-fatal, so a caller
  // still receives a value after a failure here.
  json JsonOf(const std::vector<std::string> &args, int exitCode = 0) {
    tooltest::ToolRun run = Zemtiff(args);
    EXPECT_EQ(run.exitCode, exitCode) << run.err;
    // With exceptions turned off a parse error gives a discarded value instead of a throw, so the
    // next expectation can print the text that was not JSON.
    json out = json::parse(run.out, nullptr, false);
    EXPECT_FALSE(out.is_discarded()) << run.out;
    return out;
  }

  fs::path scratch_;
  std::string path_;
};

TEST_P(FixtureCommands, InfoAndStripsAgreeWithLibtiff) {
  oracle::LibtiffFile lt(path_);
  ASSERT_TRUE(lt.ok()) << lt.messages();
  const int pages = lt.DirectoryCount();
  json info = JsonOf({"info", path_, "--json"});
  ASSERT_EQ(info["page_count"], pages);
  // Fatal, because the loop below indexes this array once per directory libtiff counted.
  ASSERT_EQ(info["pages"].size(), static_cast<size_t>(pages));
  EXPECT_EQ(info["size"], fs::file_size(path_));
  // libtiff has no figure for dead bytes, so only the upper bound is checked here.
  EXPECT_LE(info["dead_bytes"].get<uint64_t>(), info["size"].get<uint64_t>());
  for (int p = 1; p <= pages; ++p) {
    SCOPED_TRACE("page " + std::to_string(p));
    // The tool numbers pages from 1 and libtiff numbers directories from 0: page 1 is directory 0.
    // Info() and TagValues() then speak of the directory selected here.
    ASSERT_TRUE(lt.SetDirectory(p - 1));
    const oracle::DirectoryInfo dir = lt.Info();
    const json &page = info["pages"][p - 1];
    EXPECT_EQ(page["page"], p);
    // value() and at(0) throw when libtiff has no such tag or no value in it, which fails the test
    // instead of comparing with nothing.
    EXPECT_EQ(page["width"], lt.TagValues(tiff::kTagImageWidth).value().at(0));
    EXPECT_EQ(page["length"], lt.TagValues(tiff::kTagImageLength).value().at(0));
    EXPECT_EQ(page["compression"]["code"], dir.compression);
    EXPECT_EQ(page["layout"], dir.tiled ? "tiles" : "strips");
    // Pieces are strips or tiles alike, one for each offset libtiff lists.
    EXPECT_EQ(page["pieces"], dir.offsets.size());
    uint64_t bytes = 0;
    for (uint64_t b : dir.byteCounts) bytes += b;
    EXPECT_EQ(page["data_bytes"], bytes);

    json strips = JsonOf({"strips", path_, std::to_string(p), "--json"});
    // The sizes must agree before the loop below indexes the tool's list by libtiff's count.
    ASSERT_EQ(strips["pieces"].size(), dir.offsets.size());
    for (size_t i = 0; i < dir.offsets.size(); ++i) {
      EXPECT_EQ(strips["pieces"][i]["offset"], dir.offsets[i]) << "piece " << i;
      // at() is checked, so a file with fewer byte counts than offsets fails here rather than
      // reading past the end.
      EXPECT_EQ(strips["pieces"][i]["bytes"], dir.byteCounts.at(i)) << "piece " << i;
    }
  }
}

TEST_P(FixtureCommands, DumpGivesTheRawStripsLibtiffReads) {
  oracle::LibtiffFile lt(path_);
  ASSERT_TRUE(lt.ok()) << lt.messages();
  const int pages = lt.DirectoryCount();
  for (int p = 1; p <= pages; ++p) {
    SCOPED_TRACE("page " + std::to_string(p));
    ASSERT_TRUE(lt.SetDirectory(p - 1));
    const oracle::DirectoryInfo dir = lt.Info();
    // The driver hands out old-style JPEG with its own prefix and markers.
    if (dir.compression == tiff::kCompressionOldJpeg) continue;
    // The expected dump is the pieces end to end in index order, still compressed and with nothing
    // between them, wherever they lie in the file.
    std::string expected;
    for (uint32_t i = 0; i < dir.offsets.size(); ++i) {
      std::optional<std::vector<uint8_t>> piece = lt.RawPiece(i);
      ASSERT_TRUE(piece.has_value()) << "piece " << i;
      expected.append(piece->begin(), piece->end());
    }
    // Every page goes to the same name, so a dump must replace what the page before left there, or
    // a shorter page would show the old tail.
    const fs::path out = scratch_ / "page.bin";
    tooltest::ToolRun run = Zemtiff({"dump", path_, std::to_string(p), out.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(tooltest::ReadFileBytes(out), expected);
    // A dash as the target sends the same bytes to standard output, where nothing else may be
    // printed.
    run = Zemtiff({"dump", path_, std::to_string(p), "-"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.size(), expected.size());
    // Compared as a bool so that a mismatch does not print whole pages of binary data; the size
    // check above already gives the first clue.
    EXPECT_TRUE(run.out == expected);
  }
}

TEST_P(FixtureCommands, TagsRawTagsAndLayoutDescribeEveryPage) {
  oracle::LibtiffFile lt(path_);
  ASSERT_TRUE(lt.ok()) << lt.messages();
  const int pages = lt.DirectoryCount();
  // The decoded and the raw listing both return an array with one element per page, the raw one
  // also when no page is named.
  json tags = JsonOf({"tags", path_, "all", "--json"});
  json raw = JsonOf({"tags", path_, "--raw", "--json"});
  ASSERT_EQ(tags.size(), static_cast<size_t>(pages));
  ASSERT_EQ(raw.size(), static_cast<size_t>(pages));
  for (int p = 1; p <= pages; ++p) {
    SCOPED_TRACE("page " + std::to_string(p));
    ASSERT_TRUE(lt.SetDirectory(p - 1));
    const uint64_t width = lt.TagValues(tiff::kTagImageWidth).value().at(0);
    // The same check runs on the decoded tags and on the raw entries, since width must read alike
    // in both.
    for (const json *list : {&tags[p - 1]["tags"], &raw[p - 1]["tags"]}) {
      bool found = false;
      for (const json &t : *list) {
        if (t["id"] != tiff::kTagImageWidth) continue;
        EXPECT_EQ(t["name"], "ImageWidth");
        // A single value is still wrapped in an array.
        EXPECT_EQ(t["values"], json::array({width}));
        found = true;
      }
      // Without this a list that lacks the tag would pass, because the loop would have compared
      // nothing.
      EXPECT_TRUE(found) << list->dump();
    }
  }
  tooltest::ToolRun run = Zemtiff({"layout", path_});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Matches the end of a line, so the stated size must be the true one to the last digit and be
  // followed by the line break.
  EXPECT_NE(run.out.find(" file " + std::to_string(fs::file_size(path_)) + " bytes\n"), std::string::npos) << run.out;
  run = Zemtiff({"tags", path_});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  run = Zemtiff({"pages", path_, "--list"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The first line of the listing is the page count alone.
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), std::to_string(pages));
}

TEST_P(FixtureCommands, CheckPassesSoundFilesAndNamesWhatIsWrongWithTheOthers) {
  auto known = kKnownFindings.find(GetParam());
  const bool sound = known == kKnownFindings.end();
  // Findings change the exit status to 1 but must not keep the JSON from being printed.
  json check = JsonOf({"check", path_, "--json"}, sound ? 0 : 1);
  EXPECT_EQ(check["sound"], sound);
  // A set drops repeats and order: a file where one kind turns up on three pages gives the same
  // set as one where it turns up once.
  std::set<std::string> kinds;
  for (const json &f : check["findings"]) kinds.insert(f["kind"].get<std::string>());
  // The map entry is read only when the name was found; for a sound file known is the end iterator
  // and the empty set is used.
  EXPECT_EQ(kinds, sound ? std::set<std::string>{} : known->second) << check.dump(2);
}

// googletest reports a parameterized suite without instances as a failure; this line permits it
// when FixtureFiles() returns an empty list.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FixtureCommands);
INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureCommands, ::testing::ValuesIn(oracle::FixtureFiles()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                           // googletest accepts only letters, digits and underscores in these
                           // names and wants them unique, which plain file names with their dots
                           // do not satisfy.
                           return oracle::FixtureTestName(info.param);
                         });

}  // namespace
