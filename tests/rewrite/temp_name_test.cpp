// The temporary file of the rewrite: the first free "rcp" name in the
// temporary directory, created there for its owner alone, never a name that
// exists, a planted link least of all.
#include <gtest/gtest.h>

#include "fixtures/param_names.h"
#include "page/recompress.h"
#include "rewrite_fixture.h"

namespace {

using rewrite::RewriteTest;
namespace fs = std::filesystem;

// One state of the temporary directory before the call, and the name that must come out of it.
struct Taken {
  const char *name;
  std::vector<std::string> files;     // present as plain files
  std::vector<std::string> links;     // present as links to a file outside
  std::vector<std::string> dangling;  // present as links to nothing
  std::string expected;
};

// The search starts at number 0 on each call and takes the lowest number with no entry: with only
// rcp00001.tmp present the result is rcp00000.tmp, not rcp00002.tmp. A link occupies its name
// whether or not its target exists.
const Taken kTaken[] = {
    {"none_present", {}, {}, {}, "rcp00000.tmp"},
    {"two_present", {"rcp00000.tmp", "rcp00001.tmp"}, {}, {}, "rcp00002.tmp"},
    {"a_gap_is_taken", {"rcp00001.tmp"}, {}, {}, "rcp00000.tmp"},
    {"planted_link", {}, {"rcp00000.tmp"}, {}, "rcp00001.tmp"},
    {"planted_dangling_link", {}, {}, {"rcp00000.tmp"}, "rcp00001.tmp"},
};

class TempName : public RewriteTest, public ::testing::WithParamInterface<Taken> {};

// The string passed to MakeTempName goes in as the directory and comes back as the full path of a
// file that now exists and is empty.
TEST_P(TempName, CreatesTheFirstFreeNameForItsOwnerAlone) {
  const Taken &c = GetParam();
  const fs::path victim = dir_ / "victim";
  std::ofstream(victim) << "not yours";
  for (const std::string &file : c.files) std::ofstream(temp_ / file) << "present";
  for (const std::string &link : c.links) fs::create_symlink(victim, temp_ / link);
  for (const std::string &link : c.dangling) fs::create_symlink(dir_ / "nothing", temp_ / link);

  std::string path = platform::temp_directory();
  ASSERT_EQ(MakeTempName(&path), 0);
  EXPECT_EQ(path, (temp_ / c.expected).string());
  // symlink_status does not follow links, so a link to a regular file fails here.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
  EXPECT_EQ(fs::file_size(path), 0u);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // A create that went through the planted link would have emptied or replaced these nine bytes.
  EXPECT_EQ(fixtures::FileBytes(victim), std::vector<uint8_t>({'n', 'o', 't', ' ', 'y', 'o', 'u', 'r', 's'}));
  for (const std::string &link : c.links) EXPECT_TRUE(fs::is_symlink(temp_ / link));
  for (const std::string &link : c.dangling) {
    EXPECT_TRUE(fs::is_symlink(temp_ / link));
    // fs::exists follows the link, so it turns true as soon as something creates the target.
    EXPECT_FALSE(fs::exists(dir_ / "nothing")) << "nothing made through it";
  }
  // "present" is 7 bytes long; a taken name that was reopened with truncation would show 0.
  for (const std::string &file : c.files) EXPECT_EQ(fs::file_size(temp_ / file), 7u);
}

INSTANTIATE_TEST_SUITE_P(Cases, TempName, ::testing::ValuesIn(kTaken), fixtures::ParamName());

TEST_F(RewriteTest, ADirectoryThatIsMissingFailsWithItsCode) {
  // Nothing creates this folder, so the create must end with the not-found code instead of moving
  // on to further names.
  std::string path = (dir_ / "missing").string() + "/";
  EXPECT_EQ(MakeTempName(&path), kErrNotFound);
}

TEST_F(RewriteTest, AFailedCreateIsReported) {
  // The fault is process-wide state; TearDown clears it, so later tests open files normally.
  platform::inject_file_fault(platform::FileOperation::Open, 1, platform::kErrorAccessDenied);
  std::string path = platform::temp_directory();
  EXPECT_EQ(MakeTempName(&path), kErrAccessDenied);
  EXPECT_EQ(rewrite::entries(temp_), std::vector<std::string>{});
}

}  // namespace
