/*
 * Checks how MapLastError turns the last system error into a driver result. Each row sets an error
 * and compares the answer, with kFallback standing for errors that have no mapping of their own. A
 * second test shows that the error belongs to the calling thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "io/file_functions.h"
#include "platform/files.h"
#include "zemiftif.h"

namespace {

constexpr int32_t kFallback = -7777;

struct Row {
  uint32_t system;
  int32_t expected;
};

constexpr Row kRows[] = {
    {1, kErrNoSuchPage},
    {87, kErrNoSuchPage},
    {2, kErrNotFound},
    {3, kErrNotFound},
    {123, kErrNotFound},
    {18, kErrNotFound},
    {4, kErrRenameFailed},
    {8, kErrRenameFailed},
    {16, kErrRenameFailed},
    {26, kErrRenameFailed},
    {109, kErrRenameFailed},
    {206, kErrRenameFailed},
    {234, kErrRenameFailed},
    {5, kErrAccessDenied},
    {12, kErrAccessDenied},
    {6, kErrInvalidHandle},
    {33, kErrLockViolation},
    {36, kErrSharingBuffer},
    // No row: the caller's fallback, sharing violations and existing files included.
    {0, kFallback},
    {32, kFallback},
    {80, kFallback},
    {9999, kFallback},
    {112, kFallback},
    {131, kFallback},
};

TEST(MapLastError, EveryRowAndTheFallback) {
  for (const Row &row : kRows) {
    platform::set_last_error(row.system);
    EXPECT_EQ(MapLastError(kFallback), row.expected) << "system error " << row.system;
  }
}

TEST(MapLastError, ReadsTheCallingThreadsError) {
  platform::set_last_error(5);
  int32_t other = 0;
  // The join comes before other is read, so the captured reference stays valid and the two threads
  // never race on it.
  std::thread([&other] {
    platform::set_last_error(2);
    other = MapLastError(kFallback);
  }).join();
  EXPECT_EQ(other, kErrNotFound);
  // The 2 set in the other thread must not have replaced the 5 set here.
  EXPECT_EQ(MapLastError(kFallback), kErrAccessDenied);
}

}  // namespace
