/*
 * Runs one table of open pairs against a real file. For each row the test writes the file afresh,
 * opens it a first time and keeps that handle, then tries the second open and compares the outcome
 * with the row. With both handles closed, it repeats the second open alone, which has to succeed.
 * A refusal can therefore be put down to the first handle and not to the second open's own
 * arguments.
 */
#include <gtest/gtest.h>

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

// One row: what the first handle asks and shares, then the same for the second. A share of 0 lets
// no other reader or writer in.
struct SharePair {
  const char *label;
  uint32_t firstAccess, firstShare;
  uint32_t secondAccess, secondShare;
  bool opens;  // else ERROR_SHARING_VIOLATION
};

// Windows admits the second open when each handle's share mode allows the
// other's access; an open without access asks nothing of anybody.
constexpr SharePair kPairs[] = {
    {"readers sharing reading", kAccessRead, kShareRead, kAccessRead, kShareRead, true},
    {"a writer after a reader that refuses writers", kAccessRead, kShareRead, kAccessWrite, kShareBoth, false},
    {"a writer after a reader that shares writing", kAccessRead, kShareBoth, kAccessWrite, kShareBoth, true},
    {"a writer that refuses the reader already there", kAccessRead, kShareBoth, kAccessWrite, kShareWrite, false},
    {"a reader after a writer that shares reading", kAccessWrite, kShareRead, kAccessRead, kShareBoth, true},
    {"a reader that refuses the writer already there", kAccessWrite, kShareRead, kAccessRead, kShareRead, false},
    {"a reader after an exclusive holder", kBoth, 0, kAccessRead, kShareBoth, false},
    {"a reader after an exclusive reader", kAccessRead, 0, kAccessRead, kShareBoth, false},
    {"a writer after a writer that shares writing", kAccessWrite, kShareWrite, kAccessWrite, kShareWrite, true},
    {"two that share everything", kBoth, kShareBoth, kBoth, kShareBoth, true},
    {"a writer that shares reading only, twice", kAccessWrite, kShareRead, kAccessWrite, kShareBoth, false},
    {"a reader that shares nothing after a reader", kAccessRead, kShareBoth, kAccessRead, 0, false},
};

TEST_F(FilesTest, SecondOpensAreAdmittedAsWindowsDecides) {
  for (const SharePair &pair : kPairs) {
    put("f", "share");
    platform::File *first = open("f", pair.firstAccess, pair.firstShare);
    ASSERT_NE(first, nullptr) << pair.label;
    // Cleared so that an error left by an earlier row cannot pass for this one's sharing
    // violation.
    platform::set_last_error(0);
    platform::File *second = open("f", pair.secondAccess, pair.secondShare);
    EXPECT_EQ(second != nullptr, pair.opens) << pair.label;
    // A refused open leaves nothing to close; an admitted one must be closed here, or it could
    // block the reopening below.
    if (second == nullptr) {
      EXPECT_EQ(platform::last_error(), platform::kErrorSharingViolation) << pair.label;
    } else {
      close(second);
    }
    close(first);
    // Once the first handle is gone nothing stands in the way.
    platform::File *after = open("f", pair.secondAccess, pair.secondShare);
    EXPECT_NE(after, nullptr) << pair.label;
    if (after != nullptr) close(after);
  }
}

}  // namespace
