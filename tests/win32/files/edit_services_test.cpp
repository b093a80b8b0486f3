// What an edit of the driver asks of the files service beyond reads and
// writes, on Win32 handles: the writer lock, the flush, the stamp, the
// truncation, and the refusal of writers a holder refuses.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "files_fixture.h"
#include "platform/files.h"

namespace {

using platform::kAccessRead;
using platform::kAccessWrite;
using platform::kShareRead;
using platform::kShareWrite;
using win32files::FilesTest;
using win32files::kBoth;
using win32files::kShareBoth;

// One writer at a time: a second handle waits up to its wait and is then
// refused with the lock-violation error; once the first lets go it gets in.
// The lock hinders no read or write of the file's bytes.
TEST_F(FilesTest, TheWriterLockAdmitsOneHandle) {
  put("f", "0123");
  platform::File *first = open("f", kBoth, kShareBoth);
  platform::File *second = open("f", kBoth, kShareBoth);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(platform::file_lock_writer(first, 0));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::file_lock_writer(second, 60));
  EXPECT_EQ(platform::last_error(), platform::kErrorLockViolation);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50)) << "it did not wait";
  uint32_t written = 0;
  EXPECT_TRUE(platform::file_write(second, "x", 1, &written));
  platform::file_unlock_writer(first);
  EXPECT_TRUE(platform::file_lock_writer(second, 0));
  platform::file_unlock_writer(second);
}

// A write changes the stamp; an edit that left the modification time as it
// was gives the file one of its own; a truncation cuts the file back; the
// flushes are counted.
TEST_F(FilesTest, StampTruncationAndFlush) {
  put("f", "0123456789");
  platform::File *file = open("f", kBoth, kShareBoth);
  ASSERT_NE(file, nullptr);
  platform::FileStamp before;
  ASSERT_TRUE(platform::file_stamp(file, &before));
  EXPECT_EQ(before.size, 10u);
  platform::FileStamp marked;
  ASSERT_TRUE(platform::file_mark_changed(file, before, &marked));
  EXPECT_NE(marked.modified, before.modified);
  platform::FileStamp again;
  ASSERT_TRUE(platform::file_stamp(file, &again));
  EXPECT_EQ(again, marked);
  const uint64_t flushes = platform::file_system_calls().flushes;
  EXPECT_TRUE(platform::file_flush_data(file));
  EXPECT_EQ(platform::file_system_calls().flushes, flushes + 1);
  ASSERT_TRUE(platform::file_truncate(file, 4));
  platform::FileStamp cut;
  ASSERT_TRUE(platform::file_stamp(file, &cut));
  EXPECT_EQ(cut.size, 4u);
  close(file);
  EXPECT_EQ(contents("f"), "0123");
}

// A handle that refuses writers makes the probe say so, and only then; its
// share mode excludes every other writer.
TEST_F(FilesTest, WritersRefusedByAHolder) {
  put("f", "data");
  EXPECT_FALSE(platform::file_writers_refused(path("f")));
  platform::File *holder = open("f", kAccessRead, kShareRead);
  ASSERT_NE(holder, nullptr);
  EXPECT_TRUE(platform::file_writers_refused(path("f")));
  EXPECT_EQ(platform::last_error(), platform::kErrorSharingViolation);
  EXPECT_TRUE(platform::file_writers_excluded(holder));
  close(holder);
  EXPECT_FALSE(platform::file_writers_refused(path("f")));
  platform::File *sharing = open("f", kAccessRead, kShareBoth);
  ASSERT_NE(sharing, nullptr);
  EXPECT_FALSE(platform::file_writers_excluded(sharing));
}

}  // namespace
