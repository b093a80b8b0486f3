// Version blocks read back from library files, and files that do not hold a
// well-formed one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/version_info.h"

namespace {

namespace fs = std::filesystem;

std::string EnginePath(const std::string &name) { return std::string(ZEM_TEST_ENGINE_DIR) + "/lib" + name + ".so"; }

// A file that cannot be opened gives an empty vector, so callers check the result before they
// index into it.
std::vector<char> Bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

class VersionInfoFiles : public ::testing::Test {
 protected:
  // The folder carries the test's name, so tests running at the same time in separate processes do
  // not overwrite or remove each other's files.
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("version_info_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Write(const std::string &name, const std::vector<char> &bytes) {
    std::string path = (dir_ / name).string();
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // its path is returned. An existing file of that name is replaced, which the loop over cut
    // lengths relies on.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
  }
  fs::path dir_;
};

TEST_F(VersionInfoFiles, ReadsTheFileVersionOfABlock) {
  std::string path = EnginePath("zemtiffn_60_1");
  uint32_t size = platform::version_info_size(path);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(platform::version_info_read(path, block.data(), size));
  platform::VersionValue v;
  ASSERT_TRUE(platform::version_info_query(block.data(), size, "\\VarFileInfo\\Translation", v));
  EXPECT_FALSE(v.text);
  ASSERT_EQ(v.length, 8u);  // two translations
  // The words are put together from bytes, low byte first, which needs neither an aligned pointer
  // nor a little-endian host. The first pair, 0x0409 and 0x04e4, spells the table name 040904E4
  // used in the next query.
  const auto *words = static_cast<const uint8_t *>(v.data);
  EXPECT_EQ(words[0] | words[1] << 8, 0x0409);
  EXPECT_EQ(words[2] | words[3] << 8, 0x04e4);
  // The lower-case "stringfileinfo" checks that names in a query match whatever their case.
  ASSERT_TRUE(platform::version_info_query(block.data(), size, "\\stringfileinfo\\040904E4\\FileVersion", v));
  EXPECT_TRUE(v.text);
  // Text lengths count characters with the closing null: four for "60.1" and one more.
  EXPECT_EQ(v.length, 5u);
  EXPECT_EQ(platform::version_text(v), "60.1");
  EXPECT_FALSE(platform::version_info_query(block.data(), size, "\\StringFileInfo\\040904b0\\FileVersion", v));
  // Room for less than the root node says it holds: nothing is read.
  uint32_t rootLength = uint32_t(uint8_t(block[0]) | uint8_t(block[1]) << 8);
  ASSERT_LE(rootLength, size);
  EXPECT_FALSE(platform::version_info_query(block.data(), rootLength - 1, "\\VarFileInfo\\Translation", v));
}

TEST_F(VersionInfoFiles, FilesWithoutABlockHaveNone) {
  EXPECT_EQ(platform::version_info_size(EnginePath("zemtiffn_no_block")), 0u);
  EXPECT_EQ(platform::version_info_size((dir_ / "missing.so").string()), 0u);
  EXPECT_EQ(platform::version_info_size(Write("text.so", {'n', 'o', 't', ' ', 'E', 'L', 'F'})), 0u);
  std::vector<char> engine = Bytes(EnginePath("zemtiffn_60_1"));
  ASSERT_GT(engine.size(), 200u);
  for (size_t keep : {size_t(16), size_t(64), engine.size() / 2}) {
    SCOPED_TRACE(keep);
    std::string cut = Write("cut.so", std::vector<char>(engine.begin(), engine.begin() + std::ptrdiff_t(keep)));
    // A cut file may either report no block at all or report a size whose read then fails; both
    // are accepted.
    uint32_t size = platform::version_info_size(cut);
    std::vector<char> block(size + 1);
    if (size > 0) {
      EXPECT_FALSE(platform::version_info_read(cut, block.data(), size));
    }
  }
}

// The root's length is made to claim more than the section holds: the block
// is present but unreadable.
TEST_F(VersionInfoFiles, ABlockWhoseLengthsLieIsNotRead) {
  std::vector<char> engine = Bytes(EnginePath("zemtiffn_60_1"));
  const std::u16string key = u"VS_VERSION_INFO";
  std::string pattern(reinterpret_cast<const char *>(key.data()), key.size() * 2);
  auto at = std::search(engine.begin(), engine.end(), pattern.begin(), pattern.end());
  ASSERT_NE(at, engine.end());
  // A version node starts with three 16-bit words, its length first, and its key follows them, so
  // the root begins six bytes before the key. The two bytes set below turn that length into 65535.
  size_t root = size_t(at - engine.begin()) - 6;
  engine[root] = char(0xFF);
  engine[root + 1] = char(0xFF);
  std::string path = Write("lying.so", engine);
  uint32_t size = platform::version_info_size(path);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  EXPECT_FALSE(platform::version_info_read(path, block.data(), size));
  platform::VersionValue v;
  // The query must also refuse the buffer left by the failed read, for a caller that did not check
  // the result.
  EXPECT_FALSE(platform::version_info_query(block.data(), size, "\\VarFileInfo\\Translation", v));
}

}  // namespace
