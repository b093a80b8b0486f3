/*
 * Checks that holding writers off and the writer lock exclude each other on one file: the first
 * test hands an opener to shared pair checks, the second takes one reading and one writing handle
 * through hold, refused lock, release and granted lock.
 */
#include <gtest/gtest.h>

#include "fixtures/writer_lock_cases.h"
#include "io_test_dir.h"
#include "platform/files.h"

namespace {

using iotest::IoTest;

TEST_F(IoTest, WriterLockAndHoldingWritersOffExcludeAsTheyShould) {
  put("f", "locked");
  lockcases::ExpectLockPairs([&] {
    return platform::file_open(local("f"), platform::kAccessRead | platform::kAccessWrite,
                               platform::kShareRead | platform::kShareWrite, platform::Disposition::OpenExisting,
                               platform::kAttrNormal);
  });
}

// Holding writers off asks for read access only: a handle opened for
// reading notes what the file looks like while a writer keeps out.
TEST_F(IoTest, HoldingWritersOffNeedsNoWriteAccess) {
  put("f", "locked");
  // Both handles share reading and writing, so neither open shuts the other out.
  const auto open = [&](uint32_t access) {
    return platform::file_open(local("f"), access, platform::kShareRead | platform::kShareWrite,
                               platform::Disposition::OpenExisting, platform::kAttrNormal);
  };
  platform::File *reader = open(platform::kAccessRead);
  platform::File *writer = open(platform::kAccessRead | platform::kAccessWrite);
  ASSERT_NE(reader, nullptr);
  ASSERT_NE(writer, nullptr);
  ASSERT_TRUE(platform::file_hold_off_writers(reader, 0));
  // The same call on the same handle succeeds below, so only the reader's hold can explain this
  // refusal.
  EXPECT_FALSE(platform::file_lock_writer(writer, 0));
  platform::file_let_writers_in(reader);
  EXPECT_TRUE(platform::file_lock_writer(writer, 0));
  platform::file_unlock_writer(writer);
  EXPECT_TRUE(platform::file_close(reader));
  EXPECT_TRUE(platform::file_close(writer));
}

}  // namespace
