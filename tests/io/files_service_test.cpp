/*
 * Checks the platform file calls directly: the error a refused open leaves, the limits of a seek
 * and the form of the temporary path. Files are made in the fixture's scratch directory and
 * reached through local(). A refused call is judged by its return value and then by the last
 * error, read before another file call can replace it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

TEST(FilesService, TempDirectoryEndsWithASeparator) {
  const std::string dir = platform::temp_directory();
  // Calling back() on an empty string is undefined, so this check has to stop the test first.
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_TRUE(fs::is_directory(dir));
}

}  // namespace
