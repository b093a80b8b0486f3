/*
 * Checks how the service moves and reports a file's position, and that reads start from it. One
 * test walks a single open file through a table of seeks, and the other reads up to the end of the
 * file and once more beyond it.
 */
#include <gtest/gtest.h>

#include "files_fixture.h"
#include "platform/files.h"

namespace {

using platform::kSeekBegin;
using platform::kSeekCurrent;
using platform::kSeekEnd;
using win32files::FilesTest;

// The steps form one sequence: each starts from the `after` of the step before, so reordering or
// inserting rows changes the expected numbers. With a file of 10 bytes, 0x7FFFFFFF from the end
// gives 0x80000009.
struct SeekStep {
  const char *label;
  int32_t distance;
  int32_t method;
  uint32_t result;  // kSeekFailed for a refused seek
  uint32_t error;   // the last error of a refused seek
  uint32_t after;   // the position afterwards
};

// Positions are 32-bit: every one up to 0xFFFFFFFE can be reached, none
// past it or below 0, and a refused seek leaves the position where it was.
constexpr SeekStep kSteps[] = {
    {"to the largest positive distance", 0x7FFFFFFF, kSeekBegin, 0x7FFFFFFF, 0, 0x7FFFFFFF},
    {"on to the last position", 0x7FFFFFFF, kSeekCurrent, 0xFFFFFFFE, 0, 0xFFFFFFFE},
    {"one past the last position", 1, kSeekCurrent, platform::kSeekFailed, platform::kErrorInvalidParameter,
     0xFFFFFFFE},
    {"before the start", -1, kSeekBegin, platform::kSeekFailed, platform::kErrorNegativeSeek, 0xFFFFFFFE},
    {"to the end", 0, kSeekEnd, 10, 0, 10},
    {"before the start from the end", -11, kSeekEnd, platform::kSeekFailed, platform::kErrorNegativeSeek, 10},
    {"back from the end", -4, kSeekEnd, 6, 0, 6},
    {"past the end from the end", 0x7FFFFFFF, kSeekEnd, 0x80000009, 0, 0x80000009},
    {"an unknown method", 0, 3, platform::kSeekFailed, platform::kErrorInvalidParameter, 0x80000009},
    {"to the start", 0, kSeekBegin, 0, 0, 0},
};

TEST_F(FilesTest, SeeksStayWithin32Bits) {
  put("f", "0123456789");
  platform::File *file = open("f", platform::kAccessRead, platform::kShareRead);
  ASSERT_NE(file, nullptr);
  for (const SeekStep &step : kSteps) {
    platform::set_last_error(0);
    EXPECT_EQ(platform::file_seek(file, step.distance, step.method), step.result) << step.label;
    // The last error is compared for refused seeks alone, as the table gives no code for the
    // others.
    if (step.result == platform::kSeekFailed) {
      EXPECT_EQ(platform::last_error(), step.error) << step.label;
    }
    // A seek by 0 from the current position reads it without moving. It comes after the error
    // check because it is a service call too.
    EXPECT_EQ(platform::file_seek(file, 0, kSeekCurrent), step.after) << step.label;
  }
}

TEST_F(FilesTest, ReadsFollowTheSeeksAndEndAtTheEndOfTheFile) {
  put("f", "0123456789");
  platform::File *file = open("f", platform::kAccessRead, platform::kShareRead);
  ASSERT_NE(file, nullptr);
  char buffer[8] = {};
  uint32_t got = 0;
  // 10 - 3 = 7, so three bytes remain and the read of 8 below returns "789".
  ASSERT_EQ(platform::file_seek(file, -3, kSeekEnd), 7u);
  EXPECT_TRUE(platform::file_read(file, buffer, sizeof buffer, &got));
  EXPECT_EQ(std::string(buffer, got), "789");
  // Reading at the end of the file succeeds with 0 bytes; it is not an error.
  EXPECT_TRUE(platform::file_read(file, buffer, sizeof buffer, &got));
  EXPECT_EQ(got, 0u);
}

}  // namespace
