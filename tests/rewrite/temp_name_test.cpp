// The temporary file of the rewrite: the first free "rcp" name in the
// temporary directory, created there for its owner alone and claimed, never
// a name that exists, a planted link least of all. What earlier rewrites
// whose process is gone left there is removed; what a live one holds, a
// file with another name and a link stay.
#include <gtest/gtest.h>

#include "fixtures/param_names.h"
#include "page/recompress.h"
#include "platform/file_names.h"
#include "rewrite_fixture.h"

namespace {

using rewrite::RewriteTest;
namespace fs = std::filesystem;

struct Taken {
  const char *name;
  std::vector<std::string> held;       // made and claimed by a live rewrite
  std::vector<std::string> abandoned;  // plain files that no one holds: a killed rewrite's
  std::vector<std::string> linked;     // plain files with a second name elsewhere
  std::vector<std::string> links;      // links to a file outside
  std::vector<std::string> dangling;   // links to nothing
  std::string expected;
  std::vector<std::string> left;  // what stays besides the new file, sorted
};

const Taken kTaken[] = {
    {"none_present", {}, {}, {}, {}, {}, "rcp00000.tmp", {}},
    {"two_held", {"rcp00000.tmp", "rcp00001.tmp"}, {}, {}, {}, {}, "rcp00002.tmp", {"rcp00000.tmp", "rcp00001.tmp"}},
    {"a_gap_is_taken", {"rcp00001.tmp"}, {}, {}, {}, {}, "rcp00000.tmp", {"rcp00001.tmp"}},
    {"abandoned_ones_go", {}, {"rcp00000.tmp", "rcp00007.tmp"}, {}, {}, {}, "rcp00000.tmp", {}},
    {"held_ones_stay", {"rcp00000.tmp"}, {"rcp00001.tmp"}, {}, {}, {}, "rcp00001.tmp", {"rcp00000.tmp"}},
    {"a_file_with_another_name", {}, {}, {"rcp00000.tmp"}, {}, {}, "rcp00001.tmp", {"rcp00000.tmp"}},
    {"planted_link", {}, {}, {}, {"rcp00000.tmp"}, {}, "rcp00001.tmp", {"rcp00000.tmp"}},
    {"planted_dangling_link", {}, {}, {}, {}, {"rcp00000.tmp"}, "rcp00001.tmp", {"rcp00000.tmp"}},
};

class TempName : public RewriteTest, public ::testing::WithParamInterface<Taken> {
 protected:
  void TearDown() override {
    for (const std::string &name : GetParam().held) platform::temp_release((temp_ / name).string());
    RewriteTest::TearDown();
  }
};

TEST_P(TempName, CreatesTheFirstFreeNameForItsOwnerAlone) {
  const Taken &c = GetParam();
  const fs::path victim = dir_ / "victim";
  std::ofstream(victim) << "not yours";
  for (const std::string &file : c.held) {
    ASSERT_TRUE(platform::temp_create((temp_ / file).string(), platform::kAttrTemporary));
    std::ofstream(temp_ / file) << "present";
  }
  for (const std::string &file : c.abandoned) std::ofstream(temp_ / file) << "present";
  for (const std::string &file : c.linked) {
    std::ofstream(temp_ / file) << "present";
    fs::create_hard_link(temp_ / file, dir_ / ("other-name-of-" + file));
  }
  for (const std::string &link : c.links) fs::create_symlink(victim, temp_ / link);
  for (const std::string &link : c.dangling) fs::create_symlink(dir_ / "nothing", temp_ / link);

  std::string path = platform::temp_directory();
  ASSERT_EQ(MakeTempName(&path), 0);
  EXPECT_EQ(path, (temp_ / c.expected).string());
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
  EXPECT_EQ(fs::file_size(path), 0u);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  platform::temp_release(path);
  fs::remove(path);

  EXPECT_EQ(rewrite::entries(temp_), c.left);
  EXPECT_EQ(fixtures::FileBytes(victim), std::vector<uint8_t>({'n', 'o', 't', ' ', 'y', 'o', 'u', 'r', 's'}));
  for (const std::string &link : c.links) EXPECT_TRUE(fs::is_symlink(temp_ / link));
  for (const std::string &link : c.dangling) {
    EXPECT_TRUE(fs::is_symlink(temp_ / link));
    EXPECT_FALSE(fs::exists(dir_ / "nothing")) << "nothing made through it";
  }
  for (const std::string &file : c.held) EXPECT_EQ(fs::file_size(temp_ / file), 7u);
  for (const std::string &file : c.linked) EXPECT_EQ(fs::file_size(temp_ / file), 7u);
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
