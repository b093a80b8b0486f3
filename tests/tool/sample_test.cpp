// The sample document of scripts/run.sh: libtiff must read it without a
// word of complaint, and the host must show the same data libtiff finds, in
// either byte order.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "oracle/oracle.h"
#include "tool/run_tool.h"

namespace {

namespace fs = std::filesystem;

// Gives each test its own scratch folder, which receives both the generated samples and the output
// files of every program run.
class SampleFixture : public ::testing::Test {
 protected:
  void SetUp() override { scratch_ = tooltest::MakeScratch("zemtiff_sample"); }
  void TearDown() override { fs::remove_all(scratch_); }

  std::string MakeSample(const std::string &name, bool motorola) {
    std::string path = (scratch_ / name).string();
    std::vector<std::string> args = {path};
    if (motorola) args.push_back("--motorola");
    tooltest::ToolRun run = tooltest::Run(tooltest::BuiltProgram("make_sample"), args, scratch_);
    // An ASSERT cannot stand in a function that returns a value, so a failed generator is recorded
    // here and the test goes on with a path that may have no file.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return path;
  }

  tooltest::ToolRun Zemtiff(const std::vector<std::string> &args) {
    return tooltest::Run(tooltest::BuiltProgram("zemtiff"), args, scratch_);
  }

  fs::path scratch_;
};

// The parameter: true for the Motorola sample.
class SampleDocument : public SampleFixture, public ::testing::WithParamInterface<bool> {};

// libtiff is the reference: for each page the host's dump must equal libtiff's raw pieces joined
// in index order, and its strips listing must show libtiff's offsets and byte counts.
TEST_P(SampleDocument, LibtiffAndTheHostSeeTheSamePages) {
  std::string sample = MakeSample("sample.tif", GetParam());
  oracle::LibtiffFile tif(sample);
  ASSERT_TRUE(tif.ok()) << tif.messages();
  ASSERT_EQ(tif.DirectoryCount(), 3);

  tooltest::ToolRun run = Zemtiff({"pages", sample});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "3\n");

  // Only the middle page of the sample is tiled, so both kinds of data array are covered.
  const bool tiled[] = {false, true, false};
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    // libtiff numbers directories from 0, the host numbers pages from 1.
    ASSERT_TRUE(tif.SetDirectory(page - 1));
    oracle::DirectoryInfo info = tif.Info();
    EXPECT_EQ(info.tiled, tiled[page - 1]);
    std::string expected;
    for (uint32_t i = 0; i < info.offsets.size(); ++i) {
      std::optional<std::vector<uint8_t>> piece = tif.RawPiece(i);
      ASSERT_TRUE(piece.has_value());
      expected.append(piece->begin(), piece->end());
    }
    run = Zemtiff({"dump", sample, std::to_string(page)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, expected);

    run = Zemtiff({"strips", sample, std::to_string(page)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (size_t i = 0; i < info.offsets.size(); ++i) {
      char line[64];
      // The newlines at both ends make the search match a whole line, so index 1 cannot be found
      // inside the line of index 11. The widths are those of the host's columns, and the casts fit
      // the offsets to the format.
      std::snprintf(line, sizeof line, "\n%8zu %12llu %12llu\n", i, static_cast<unsigned long long>(info.offsets[i]),
                    static_cast<unsigned long long>(info.byteCounts[i]));
      EXPECT_NE(run.out.find(line), std::string::npos) << line << "in:\n" << run.out;
    }
  }
  // Checked last, so that it also covers what libtiff reported while the directories and pieces
  // were read.
  EXPECT_TRUE(tif.warnings().empty() && tif.errors().empty()) << tif.messages();
}

// Both files go through the same command, so the listings may differ only if a value was read
// wrongly in one byte order. Comparing whole outputs also means that nothing printed by tags may
// depend on the file name.
TEST_F(SampleFixture, TagsReadTheSameInBothByteOrders) {
  std::string mine = MakeSample("intel.tif", false);
  std::string other = MakeSample("motorola.tif", true);
  for (const char *page : {"1", "2", "3"}) {
    SCOPED_TRACE(page);
    tooltest::ToolRun a = Zemtiff({"tags", mine, page});
    tooltest::ToolRun b = Zemtiff({"tags", other, page});
    ASSERT_EQ(a.exitCode, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
    // Two empty listings would also be equal; a tag that must be there rules that out.
    EXPECT_NE(a.out.find("ImageDescription"), std::string::npos) << a.out;
  }
}

// The names replace the default 0 and 1, so a failure shows which byte order it belongs to.
INSTANTIATE_TEST_SUITE_P(ByteOrder, SampleDocument, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Motorola" : "Intel"; });

}  // namespace
