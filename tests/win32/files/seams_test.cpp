#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "files_fixture.h"
#include "platform/files.h"

namespace {

using platform::FileOperation;
using win32files::FilesTest;

// Nothing here locks a range of a file, so seeing this code means it came from the fault.
constexpr uint32_t kInjected = platform::kErrorLockViolation;

struct SeamCase {
  const char *label;
  FileOperation operation;
};

constexpr SeamCase kSeams[] = {
    {"open", FileOperation::Open},     {"read", FileOperation::Read},   {"write", FileOperation::Write},
    {"seek", FileOperation::Seek},     {"close", FileOperation::Close}, {"delete", FileOperation::Delete},
    {"rename", FileOperation::Rename}, {"flush", FileOperation::Flush}, {"replace", FileOperation::Replace},
};

class SeamTest : public FilesTest {
 protected:
  // One call of `operation` on fresh files; true when it succeeded.
  bool call(FileOperation operation) {
    // Rewritten on each call, because a delete, rename or replace that succeeded before has used
    // up "g".
    put("f", "0123");
    put("g", "new");
    platform::File *file =
        platform::file_open(path("f"), platform::kAccessRead | platform::kAccessWrite, platform::kShareRead,
                            platform::Disposition::OpenExisting, platform::kAttrNormal);
    if (operation == FileOperation::Open) {
      // Returns without another service call, so the last error is still the one the open left.
      if (file == nullptr) return false;
      platform::file_close(file);
      return true;
    }
    EXPECT_NE(file, nullptr);
    char buffer[4];
    uint32_t count = 0;
    bool ok = true;
    switch (operation) {
      case FileOperation::Read: ok = platform::file_read(file, buffer, sizeof buffer, &count); break;
      case FileOperation::Write: ok = platform::file_write(file, "x", 1, &count); break;
      case FileOperation::Seek: ok = platform::file_seek(file, 1, platform::kSeekBegin) == 1; break;
      case FileOperation::Flush: ok = platform::file_flush(file); break;
      // Closing is the operation itself here, so it must not reach the common close below.
      case FileOperation::Close: return platform::file_close(file);
      // Delete, rename and replace work on paths and wait until "f" is closed: replace would be
      // refused while a handle holds its target.
      default: break;
    }
    // Kept across the close, which may set an error of its own, because callers check the code of
    // the operation.
    const uint32_t error = platform::last_error();
    platform::file_close(file);
    platform::set_last_error(error);
    if (operation == FileOperation::Delete) return platform::file_delete(path("g"));
    if (operation == FileOperation::Rename) return platform::file_rename(path("g"), path("h"));
    if (operation == FileOperation::Replace) return platform::file_replace(path("g"), path("f"));
    return ok;
  }
};

TEST_F(SeamTest, EveryOperationFailsWhereTheFaultIsSet) {
  for (const SeamCase &c : kSeams) {
    platform::inject_file_fault(c.operation, 1, kInjected);
    // Arming a fault does not count as taking it; a call has to run into it first.
    EXPECT_FALSE(platform::file_fault_taken(c.operation)) << c.label;
    EXPECT_FALSE(call(c.operation)) << c.label;
    EXPECT_EQ(platform::last_error(), kInjected) << c.label;
    EXPECT_TRUE(platform::file_fault_taken(c.operation)) << c.label;
    // The fault was set for one call and is spent, so the same operation now works.
    EXPECT_TRUE(call(c.operation)) << c.label << " once the fault was taken: " << platform::last_error();
    // The rename that succeeded leaves "h" behind. For the other rows there is nothing to delete,
    // and the result is ignored.
    DeleteFileW(wide(std::string("h")).c_str());
  }
}

TEST_F(SeamTest, AStickyFaultFailsEveryLaterCallUntilCleared) {
  // Set for the second read and persistent: the first call passes, and the second and third fail.
  platform::inject_file_fault(FileOperation::Read, 2, kInjected, true);
  EXPECT_TRUE(call(FileOperation::Read));
  EXPECT_FALSE(call(FileOperation::Read));
  EXPECT_FALSE(call(FileOperation::Read));
  platform::clear_file_faults();
  EXPECT_FALSE(platform::file_fault_taken(FileOperation::Read));
  EXPECT_TRUE(call(FileOperation::Read));
}

TEST_F(FilesTest, SystemCallsAreCountedByKind) {
  put("f", "0123456789");
  platform::File *file = open("f", platform::kAccessRead | platform::kAccessWrite, platform::kShareRead);
  ASSERT_NE(file, nullptr);
  // Counts are compared as differences, so calls made before this point do not matter.
  const platform::FileSystemCalls before = platform::file_system_calls();
  char buffer[4];
  uint32_t count = 0;
  EXPECT_TRUE(platform::file_read(file, buffer, 4, &count));
  EXPECT_TRUE(platform::file_read(file, buffer, 4, &count));
  EXPECT_EQ(platform::file_seek(file, 0, platform::kSeekEnd), 10u);
  EXPECT_EQ(platform::file_seek(file, 2, platform::kSeekBegin), 2u);
  EXPECT_TRUE(platform::file_write(file, "ab", 2, &count));
  const platform::FileSystemCalls after = platform::file_system_calls();
  EXPECT_EQ(after.reads - before.reads, 2u);
  // The seek from the end has to ask for the file's size; the seek from the beginning does not.
  EXPECT_EQ(after.sizes - before.sizes, 1u);
  EXPECT_EQ(after.writes - before.writes, 1u);
  EXPECT_EQ(after.maps - before.maps, 0u);
  // The two reads and the seek to the end leave no trace: the write lands at position 2 and
  // replaces "23" with "ab".
  EXPECT_EQ(contents("f"), "01ab456789");
}

// A handle that only reads and refuses writers reads from a view of the
// file: its reads and seeks cost no system call. Any other reads the file.
struct ViewCase {
  const char *label;
  uint32_t access;
  uint32_t share;
  bool view;
};

constexpr ViewCase kViewCases[] = {
    {"reading, refusing writers", platform::kAccessRead, platform::kShareRead, true},
    {"reading, refusing everyone", platform::kAccessRead, 0, true},
    {"reading, sharing with writers", platform::kAccessRead, platform::kShareRead | platform::kShareWrite, false},
    {"writing, refusing writers", platform::kAccessRead | platform::kAccessWrite, platform::kShareRead, false},
};

TEST_F(FilesTest, OnlyAReaderThatRefusesWritersReadsFromAView) {
  put("f", "0123456789");
  for (const ViewCase &c : kViewCases) {
    platform::File *file = open("f", c.access, c.share);
    ASSERT_NE(file, nullptr) << c.label;
    const platform::FileSystemCalls before = platform::file_system_calls();
    char buffer[8] = {};
    uint32_t got = 0;
    EXPECT_EQ(platform::file_seek(file, -3, platform::kSeekEnd), 7u) << c.label;
    EXPECT_TRUE(platform::file_read(file, buffer, sizeof buffer, &got)) << c.label;
    EXPECT_EQ(std::string(buffer, got), "789") << c.label;
    EXPECT_EQ(platform::file_seek(file, 1, platform::kSeekBegin), 1u) << c.label;
    EXPECT_TRUE(platform::file_read(file, buffer, 4, &got)) << c.label;
    EXPECT_EQ(std::string(buffer, got), "1234") << c.label;
    EXPECT_EQ(platform::file_seek(file, 0, platform::kSeekCurrent), 5u) << c.label;
    EXPECT_EQ(platform::file_keeps_contents(file), c.view) << c.label;
    const platform::FileSystemCalls after = platform::file_system_calls();
    EXPECT_EQ(after.maps - before.maps, c.view ? 1u : 0u) << c.label;
    EXPECT_EQ(after.reads - before.reads, c.view ? 0u : 2u) << c.label;
    close(file);
  }
}

TEST(Win32FilesTemp, TheTemporaryFolderEndsWithASeparatorAndCanBeOverridden) {
  const std::string system = platform::temp_directory();
  ASSERT_FALSE(system.empty());
  EXPECT_EQ(system.back(), '\\');
  const DWORD attributes = GetFileAttributesW(win32files::widen(system).c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
  // The first override lacks the trailing separator and gains one; the second has it and is not
  // given another. Just the returned text is checked, so neither folder has to exist.
  platform::override_temp_directory_for_tests("C:\\elsewhere");
  EXPECT_EQ(platform::temp_directory(), "C:\\elsewhere\\");
  platform::override_temp_directory_for_tests("C:\\kept\\");
  EXPECT_EQ(platform::temp_directory(), "C:\\kept\\");
  // Brings back the system's folder. Later fixtures build their scratch folders from this path, so
  // an override must not outlive the test.
  platform::override_temp_directory_for_tests("");
  EXPECT_EQ(platform::temp_directory(), system);
}

}  // namespace
