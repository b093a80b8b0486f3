#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "io_test_dir.h"
#include "platform/files.h"

namespace {

using iotest::IoTest;
using platform::Disposition;
namespace fs = std::filesystem;

struct OpenFailure {
  const char *label;
  std::string name;
  uint32_t access;
  Disposition disposition;
  uint32_t error;
};

// "f" is a regular file and "d" a directory in each case.
TEST_F(IoTest, OpenFailuresCarryWin32ErrorNumbers) {
  put("f", "x");
  fs::create_directory(local("d"));
  // A missing parent directory gives 2, like a missing file, while a regular file in the parent's
  // place gives 3.
  const OpenFailure cases[] = {
      {"missing file", "missing", platform::kAccessRead, Disposition::OpenExisting, 2},
      {"file used as a directory", "f/x", platform::kAccessRead, Disposition::OpenExisting, 3},
      {"missing directory", "none/x", platform::kAccessRead, Disposition::CreateAlways, 2},
      {"existing file, create new", "f", platform::kAccessRead, Disposition::CreateNew, 80},
      {"name too long", std::string(300, 'n'), platform::kAccessRead, Disposition::CreateAlways, 206},
      {"directory for reading", "d", platform::kAccessRead, Disposition::OpenExisting, 5},
      {"directory for writing", "d", platform::kAccessWrite, Disposition::OpenExisting, 5},
  };
  for (const OpenFailure &c : cases) {
    // Cleared for each row, so that an error left by the row before, such as the first of the two
    // 5s, cannot pass for this one's.
    platform::set_last_error(0);
    EXPECT_EQ(platform::file_open(local(c.name), c.access, platform::kShareRead, c.disposition, platform::kAttrNormal),
              nullptr)
        << c.label;
    EXPECT_EQ(platform::last_error(), c.error) << c.label;
  }
}

TEST_F(IoTest, SeeksStayWithin32Bits) {
  put("f", "x");
  platform::File *f = platform::file_open(local("f"), platform::kAccessRead, platform::kShareRead,
                                          Disposition::OpenExisting, platform::kAttrNormal);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(platform::file_seek(f, 0x7FFFFFFF, platform::kSeekBegin), 0x7FFFFFFFu);
  // 0x7FFFFFFF twice makes 0xFFFFFFFE, the highest position possible, because 0xFFFFFFFF is the
  // failure value.
  EXPECT_EQ(platform::file_seek(f, 0x7FFFFFFF, platform::kSeekCurrent), 0xFFFFFFFEu);
  EXPECT_EQ(platform::file_seek(f, 1, platform::kSeekCurrent), 0xFFFFFFFFu);
  EXPECT_EQ(platform::last_error(), platform::kErrorInvalidParameter);
  EXPECT_EQ(platform::file_seek(f, -1, platform::kSeekBegin), 0xFFFFFFFFu);
  EXPECT_EQ(platform::last_error(), platform::kErrorNegativeSeek);
  // Moving by zero reports the position, which both refused seeks left alone.
  EXPECT_EQ(platform::file_seek(f, 0, platform::kSeekCurrent), 0xFFFFFFFEu);
  EXPECT_TRUE(platform::file_close(f));
}

// A range goes across byte for byte whichever way it is copied. On Linux
// the kernel copies more than a few pages where both offsets lie at the
// same place in a page, the only case in which a file system can share the
// blocks, and a block read and written takes the rest, where the kernel's
// copy costs more. A source that refuses writers is mapped and its bytes
// go out from the mapping.
TEST_F(IoTest, CopyRangeTakesTheKernelWhereThePagesLineUp) {
  struct Case {
    const char *label;
    uint64_t from, to;
    uint32_t count;
    bool kernel;
  };
  const Case cases[] = {
      {"both at a page", 0, 0, 20 * 4096 + 5, true},
      {"at the same place in a page", 4096 + 146, 146, 100000, true},
      {"a few pages at the same place", 4096 + 146, 146, 10000, false},
      {"at different places", 146, 8, 30 * 4096, false},
      {"larger than the block", 8, 0, platform::kFileCopyBlockSize + 4097, false},
  };
  std::string source(platform::kFileCopyBlockSize + 3 * 4096, '\0');
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>(i * 7 + i / 4093);
  put("source", source);
  for (const Case &c : cases) {
    for (const uint32_t share :
         {uint32_t{platform::kShareRead | platform::kShareWrite}, uint32_t{platform::kShareRead}}) {
      SCOPED_TRACE(share == platform::kShareRead ? "writers refused" : "writers shared");
      platform::File *from = platform::file_open(local("source"), platform::kAccessRead, share,
                                                 Disposition::OpenExisting, platform::kAttrNormal);
      platform::File *to = platform::file_open(local("target"), platform::kAccessRead | platform::kAccessWrite,
                                               platform::kShareRead, Disposition::CreateAlways, platform::kAttrNormal);
      ASSERT_NE(from, nullptr) << c.label;
      ASSERT_NE(to, nullptr) << c.label;
      const platform::FileSystemCalls before = platform::file_system_calls();
      uint32_t copied = 0;
      EXPECT_TRUE(platform::file_copy_range(from, c.from, to, c.to, c.count, &copied)) << c.label;
      const platform::FileSystemCalls after = platform::file_system_calls();
      EXPECT_EQ(copied, c.count) << c.label;
      EXPECT_TRUE(platform::file_close(to)) << c.label;
      EXPECT_TRUE(platform::file_close(from)) << c.label;
#ifndef _WIN32
      EXPECT_EQ(after.kernelCopies > before.kernelCopies, c.kernel) << c.label;
      // A mapped source reads nothing even through the block.
      EXPECT_EQ(after.reads > before.reads, !c.kernel && share != platform::kShareRead) << c.label;
#endif
      const std::string target = get("target");
      ASSERT_EQ(target.size(), c.to + c.count) << c.label;
      EXPECT_EQ(target.substr(c.to), source.substr(c.from, c.count)) << c.label;
      EXPECT_EQ(target.substr(0, c.to), std::string(c.to, '\0')) << c.label;
    }
  }
}

TEST(FilesService, TempDirectoryEndsWithASeparator) {
  const std::string dir = platform::temp_directory();
  // Calling back() on an empty string is undefined, so this check has to stop the test first.
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_TRUE(fs::is_directory(dir));
}

}  // namespace
