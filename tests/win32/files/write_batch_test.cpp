/*
 * Checks how write batches treat a failure: after one failed write the later writes of the batch
 * fail too and do not reach the file, and ending the batch reports the error. A further test shows
 * that a write following a failure outside a batch goes through.
 */
#include <gtest/gtest.h>

#include <string>

#include "files_fixture.h"
#include "platform/files.h"

namespace {

using platform::FileOperation;
using win32files::FilesTest;

struct BatchCase {
  const char *label;
  // Counted from 1, and handed to the fault as the number of the call to fail.
  int failingWrite;  // 0: none fails
  const char *contents;
  // A write stopped by the fault or by the batch is not counted: if the third of four fails, 2
  // reached the system.
  uint64_t systemWrites;
};

// Four writes "a" "b" "c" "d" at the start of an empty file, one batch.
constexpr BatchCase kBatchCases[] = {
    {"no write fails", 0, "abcd", 4},
    {"the first write fails", 1, "", 0},
    {"the third write fails", 3, "ab", 2},
    {"the last write fails", 4, "abc", 3},
};

TEST_F(FilesTest, AFailedWriteKeepsTheRestOfItsBatchOutOfTheFile) {
  for (const BatchCase &c : kBatchCases) {
    // The row's index makes the names b0, b1 and so on, since CreateNew refuses a name already
    // there.
    const std::string name = std::string("b") + std::to_string(&c - kBatchCases);
    platform::File *file = open(name, platform::kAccessRead | platform::kAccessWrite, platform::kShareRead,
                                platform::Disposition::CreateNew);
    ASSERT_NE(file, nullptr) << c.label;
    platform::inject_file_fault(FileOperation::Write, c.failingWrite, platform::kErrorDiskFull);
    const uint64_t before = platform::file_system_calls().writes;
    platform::file_begin_write_batch(file);
    for (const char *piece : {"a", "b", "c", "d"}) {
      uint32_t written = 0;
      const bool ok = platform::file_write(file, piece, 1, &written);
      // The piece's letter gives its number: "c" is 3, so with failingWrite 3 both "c" and "d"
      // must fail. The fault strikes once, so "d" fails because of the batch.
      const bool failed = c.failingWrite != 0 && piece[0] - 'a' + 1 >= c.failingWrite;
      EXPECT_EQ(ok, !failed) << c.label << " " << piece;
      if (failed) {
        EXPECT_EQ(platform::last_error(), platform::kErrorDiskFull) << c.label << " " << piece;
      }
    }
    // Cleared so that ending the batch has to set the error again itself.
    platform::set_last_error(0);
    EXPECT_EQ(platform::file_end_write_batch(file), c.failingWrite == 0) << c.label;
    if (c.failingWrite != 0) {
      EXPECT_EQ(platform::last_error(), platform::kErrorDiskFull) << c.label;
    }
    EXPECT_EQ(platform::file_system_calls().writes - before, c.systemWrites) << c.label;
    EXPECT_EQ(contents(name), c.contents) << c.label;

    // The next batch starts afresh.
    platform::file_begin_write_batch(file);
    uint32_t written = 0;
    EXPECT_TRUE(platform::file_write(file, "z", 1, &written)) << c.label;
    EXPECT_TRUE(platform::file_end_write_batch(file)) << c.label;
    // Failed writes do not advance the position, so "z" directly follows what was written: "ab"
    // becomes "abz".
    EXPECT_EQ(contents(name), std::string(c.contents) + "z") << c.label;
    close(file);
  }
}

// Outside a batch a failed write stops nothing.
TEST_F(FilesTest, AFailedWriteOutsideABatchStopsNothing) {
  platform::File *file =
      open("f", platform::kAccessRead | platform::kAccessWrite, platform::kShareRead, platform::Disposition::CreateNew);
  ASSERT_NE(file, nullptr);
  platform::inject_file_fault(FileOperation::Write, 1, platform::kErrorDiskFull);
  uint32_t written = 0;
  EXPECT_FALSE(platform::file_write(file, "a", 1, &written));
  EXPECT_TRUE(platform::file_write(file, "b", 1, &written));
  // The failed "a" left the position at 0, where "b" then lands.
  EXPECT_EQ(contents("f"), "b");
}

}  // namespace
