// The fault seam of the files service: which call of which operation an
// injected fault fails, and that a cleared or misnamed one fails nothing.
#include <gtest/gtest.h>

#include <string>

#include "io_test_dir.h"
#include "platform/files.h"

namespace {

using iotest::IoTest;
using platform::FileOperation;

constexpr uint32_t kInjectedError = 9999;

struct SeamCase {
  const char *label;
  FileOperation operation;
  int which_call;
  bool cleared;  // set, then cleared with 0 before any read
  // One read of a byte per letter: 'o' must succeed, 'x' fail with the
  // injected error.
  const char *reads;
};

const SeamCase kSeamCases[] = {
    {"the next read", FileOperation::Read, 1, false, "xoo"},
    {"the third read, once", FileOperation::Read, 3, false, "ooxoo"},
    {"a cleared fault", FileOperation::Read, 2, true, "oooo"},
    {"a fault on another operation", FileOperation::Seek, 1, false, "oooo"},
    {"a value outside the operations", static_cast<FileOperation>(42), 1, false, "oooo"},
};

TEST_F(IoTest, AnInjectedFaultFailsExactlyTheCallItNames) {
  put("f", "abcdef");
  for (const SeamCase &seam : kSeamCases) {
    SCOPED_TRACE(seam.label);
    platform::File *file = platform::file_open(local("f"), platform::kAccessRead, platform::kShareRead,
                                               platform::Disposition::OpenExisting, platform::kAttrNormal);
    ASSERT_NE(file, nullptr);
    platform::inject_file_fault(seam.operation, seam.which_call, kInjectedError);
    if (seam.cleared) platform::inject_file_fault(seam.operation, 0, 0);
    for (const char *read = seam.reads; *read != '\0'; ++read) {
      char byte = 0;
      uint32_t got = 0;
      platform::set_last_error(0);
      const bool succeeded = platform::file_read(file, &byte, 1, &got);
      EXPECT_EQ(succeeded, *read == 'o') << "read " << (read - seam.reads + 1);
      EXPECT_EQ(platform::last_error(), succeeded ? 0u : kInjectedError);
    }
    EXPECT_TRUE(platform::file_close(file));
    iotest::clear_faults();
  }
}

}  // namespace
