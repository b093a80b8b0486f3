/*
 * Checks deleting and renaming through the files service, both while a handle is open and for
 * names that are missing, taken or malformed. Each refusal must return false and leave the
 * matching Windows error as the last error, and the files involved must keep their contents.
 */
#include <gtest/gtest.h>

#include "files_fixture.h"
#include "platform/files.h"

namespace {

using platform::kAccessRead;
using platform::kShareRead;
using platform::kShareWrite;
using win32files::FilesTest;

// No handle of the service shares deletion, so an open file can be neither
// deleted nor moved while it is open.
TEST_F(FilesTest, AnOpenFileCanBeNeitherDeletedNorMoved) {
  put("f", "open");
  platform::File *file = open("f", kAccessRead, kShareRead | kShareWrite);
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(platform::file_delete(path("f")));
  EXPECT_EQ(platform::last_error(), platform::kErrorSharingViolation);
  EXPECT_FALSE(platform::file_rename(path("f"), path("g")));
  EXPECT_EQ(platform::last_error(), platform::kErrorSharingViolation);
  // The same rename and a deletion succeed from here on, which shows that the open handle was the
  // only obstacle.
  close(file);
  EXPECT_TRUE(platform::file_rename(path("f"), path("g")));
  EXPECT_EQ(contents("g"), "open");
  EXPECT_FALSE(exists("f"));
  EXPECT_TRUE(platform::file_delete(path("g")));
  EXPECT_FALSE(exists("g"));
}

// One call that must fail. `to` is used only by renames and stays empty for deletions.
struct NameFailure {
  const char *label;
  bool rename;  // else delete
  std::string from, to;
  uint32_t error;
};

TEST_F(FilesTest, DeletesAndRenamesFailWithWindowsErrors) {
  // The Windows code ERROR_ALREADY_EXISTS.
  const uint32_t kAlreadyExists = 183;
  // The malformed names break off inside a UTF-8 sequence: c3 needs one more byte, and e2 82 is
  // the start of a three-byte character.
  const NameFailure cases[] = {
      {"delete a missing file", false, "missing", "", platform::kErrorFileNotFound},
      {"delete in a missing folder", false, "none\\x", "", platform::kErrorPathNotFound},
      {"delete a folder", false, "d", "", platform::kErrorAccessDenied},
      {"delete a name that is not UTF-8", false, "f\xc3", "", platform::kErrorInvalidName},
      {"rename onto an existing file", true, "f", "g", kAlreadyExists},
      {"rename a missing file", true, "missing", "h", platform::kErrorFileNotFound},
      {"rename to a name that is not UTF-8", true, "f", "\xe2\x82", platform::kErrorInvalidName},
  };
  // One setup serves all rows, because each row must fail and so leaves f, g and d as they were.
  put("f", "f");
  put("g", "g");
  ASSERT_TRUE(CreateDirectoryW(wide(std::string("d")).c_str(), nullptr));
  for (const NameFailure &c : cases) {
    platform::set_last_error(0);
    const bool done = c.rename ? platform::file_rename(path(c.from), path(c.to)) : platform::file_delete(path(c.from));
    EXPECT_FALSE(done) << c.label;
    EXPECT_EQ(platform::last_error(), c.error) << c.label;
  }
  EXPECT_EQ(contents("f"), "f");
  EXPECT_EQ(contents("g"), "g");
}

}  // namespace
