#include <gtest/gtest.h>

#include "files_fixture.h"
#include "fixtures/writer_lock_cases.h"
#include "platform/files.h"

namespace {

using win32files::FilesTest;

// LockFileEx on the lock's byte: an exclusive lock for the writer, a shared
// one for a handle holding writers off.
TEST_F(FilesTest, WriterLockAndHoldingWritersOffExcludeAsTheyShould) {
  put("f", "locked");
  lockcases::ExpectLockPairs([&] {
    return platform::file_open(path("f"), platform::kAccessRead | platform::kAccessWrite,
                               platform::kShareRead | platform::kShareWrite, platform::Disposition::OpenExisting,
                               platform::kAttrNormal);
  });
}

}  // namespace
