#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "io/file_functions.h"
#include "io_test_dir.h"
#include "platform/files.h"
#include "zemiftif.h"

namespace {

using iotest::IoTest;
using platform::FileOperation;
namespace fs = std::filesystem;

bool has_write_bits(const fs::path &path) {
  const auto perms = fs::status(path).permissions();
  return (perms & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) != fs::perms::none;
}

struct CreateCase {
  const char *label;
  uint32_t flags;
  bool existing;
  int32_t create_result;  // 0: a handle is expected
  int32_t write_result;
  bool writable_file;
};

// An existing file holds "old"; a handle writes "new!" and the file must
// then hold exactly what the handle could write.
const CreateCase kCreateCases[] = {
    {"replaces and empties", 0x0000, true, 0, 0, true},
    {"new file", 0x0000, false, 0, 0, true},
    {"hidden and system change nothing here", 0x0006, false, 0, 0, true},
    {"create-new refuses an existing file", 0x8000, true, kErrCreateFailed, 0, true},
    {"create-new on a fresh name", 0x8000, false, 0, 0, true},
    {"read-only access and attribute", 0x0001, false, 0, kErrAccessDenied, false},
    {"other bits are ignored", 0x7F00, true, 0, 0, true},
};

TEST_F(IoTest, CreateFlagsMapToAccessAttributeAndDisposition) {
  for (const CreateCase &c : kCreateCases) {
    SCOPED_TRACE(c.label);
    const std::string name = std::string("create-") + std::to_string(c.flags) + (c.existing ? "-old" : "-new");
    if (c.existing) put(name, "old");
    const int32_t handle = create(name, c.flags);
    if (c.create_result != 0) {
      EXPECT_EQ(handle, c.create_result);
      EXPECT_EQ(get(name), "old");
      continue;
    }
    ASSERT_GT(handle, 0);
    EXPECT_EQ(get(name), "");
    EXPECT_EQ(write(handle, "new!"), c.write_result);
    EXPECT_EQ(FileSeek(handle, 0, 0), 0);
    EXPECT_EQ(read(handle, 16), c.write_result == 0 ? "new!" : "");
    EXPECT_EQ(FileClose(handle), 0);
    EXPECT_EQ(has_write_bits(local(name)), c.writable_file);
  }
}

// A file without any write bit is read-only even for root: replacing it is
// refused as Windows refuses to overwrite a read-only file.
TEST_F(IoTest, CreateRefusesToReplaceAReadOnlyFile) {
  put("ro", "keep");
  fs::permissions(local("ro"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(create("ro", 0), kErrAccessDenied);
  EXPECT_EQ(get("ro"), "keep");
}

TEST_F(IoTest, CreateOfADirectoryOrInAMissingDirectoryFails) {
  fs::create_directory(local("sub"));
  EXPECT_EQ(create("sub", 0), kErrAccessDenied);
  EXPECT_EQ(create("missing/x", 0), kErrNotFound);
}

struct AccessCase {
  uint32_t flags;
  bool reads;
  bool writes;
};

TEST_F(IoTest, OpenAccessBitsDecideWhatTheHandleMayDo) {
  const AccessCase cases[] = {{0, true, false}, {1, false, true}, {2, true, true}, {3, true, true}};
  for (const AccessCase &c : cases) {
    SCOPED_TRACE(c.flags);
    put("f", "abcd");
    const int32_t handle = open("f", c.flags);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(write(handle, "XY"), c.writes ? 0 : kErrAccessDenied);
    EXPECT_EQ(FileSeek(handle, 0, 0), 0);
    EXPECT_EQ(read(handle, 4), c.reads ? (c.writes ? "XYcd" : "abcd") : "<" + std::to_string(kErrAccessDenied) + ">");
    EXPECT_EQ(FileClose(handle), 0);
    EXPECT_EQ(get("f"), c.writes ? "XYcd" : "abcd");
  }
}

TEST_F(IoTest, OpenOfAMissingFileIsCannotOpenWhateverTheCause) {
  EXPECT_EQ(open("missing", 2), kErrCannotOpen);
  EXPECT_EQ(open("missing/deeper", 0), kErrCannotOpen);
  EXPECT_EQ(open(std::string(5000, 'n'), 0), kErrCannotOpen);
  fs::create_directory(local("dir"));
  EXPECT_EQ(open("dir", 0), kErrCannotOpen);
}

// Until the first write the handle holds read access only, so an open that
// refuses writers gets in; after the write it no longer does.
TEST_F(IoTest, FirstWriteReopensWithWriteAccessAtTheSamePosition) {
  put("f", "abcdefgh");
  const int32_t handle = open("f", 2);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(read(handle, 4), "abcd");
  const int32_t reader = open("f", 0x20);
  EXPECT_GT(reader, 0);
  EXPECT_EQ(FileClose(reader), 0);

  EXPECT_EQ(write(handle, "XY"), 0);
  EXPECT_EQ(FileSeek(handle, 0, 1), 6);
  EXPECT_EQ(read(handle, 8), "gh");
  EXPECT_EQ(get("f"), "abcdXYgh");
  EXPECT_EQ(open("f", 0x20), kErrCannotOpen);
}

// Another program may rename or replace a file while it is open here; the
// first write then finds a different file at the path and must not write
// into it.
TEST_F(IoTest, FirstWriteRefusesAFileReplacedInTheMeantime) {
  put("f", "abcdefgh");
  const int32_t handle = open("f", 2);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(read(handle, 4), "abcd");
  std::filesystem::rename(local("f"), local("moved"));
  put("f", "zzzzzzzz");
  EXPECT_EQ(write(handle, "XY"), kErrCannotOpen);
  EXPECT_EQ(get("f"), "zzzzzzzz");
  EXPECT_EQ(get("moved"), "abcdefgh");
}

TEST_F(IoTest, WritingZeroBytesSucceedsAndEndsTheReadOnlyHold) {
  put("f", "abc");
  const int32_t handle = open("f", 2);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(FileWrite(handle, nullptr, 0), 0);
  EXPECT_EQ(open("f", 0x20), kErrCannotOpen);
  EXPECT_EQ(get("f"), "abc");
}

TEST_F(IoTest, ReadOnlyFileOpenedForWritingReadsThenRefusesWrites) {
  put("ro", "abcdef");
  fs::permissions(local("ro"), fs::perms::owner_read | fs::perms::group_read);
  const int32_t handle = open("ro", 2);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(read(handle, 2), "ab");
  EXPECT_EQ(write(handle, "X"), kErrWriteFailed);
  EXPECT_EQ(read(handle, 2), "cd");
  EXPECT_EQ(write(handle, "X"), kErrAccessDenied);
  EXPECT_EQ(read(handle, 2), "ef");
  EXPECT_EQ(get("ro"), "abcdef");
}

// The path is gone when the first write opens it again: "not found".
TEST_F(IoTest, FileThatVanishesBeforeTheFirstWrite) {
  put("f", "abc");
  const int32_t handle = open("f", 2);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(read(handle, 1), "a");
  fs::remove(local("f"));
  EXPECT_EQ(write(handle, "X"), kErrNotFound);
  EXPECT_EQ(read(handle, 1), "<" + std::to_string(kErrInvalidHandle) + ">");
  EXPECT_EQ(FileClose(handle), 0);
}

TEST_F(IoTest, ReadAtTheEndGivesZeroAndShortReadsGiveWhatIsThere) {
  put("f", "12345");
  const int32_t handle = open("f", 0);
  ASSERT_GT(handle, 0);
  char buffer[8];
  EXPECT_EQ(FileRead(handle, buffer, 8), 5);
  EXPECT_EQ(FileRead(handle, buffer, 8), 0);
  EXPECT_EQ(FileSeek(handle, 100, 0), 100);
  EXPECT_EQ(FileRead(handle, buffer, 8), 0);
}

struct SeekCase {
  int32_t offset;
  int32_t origin;
  int32_t expected;
};

TEST_F(IoTest, SeekOriginsAndFailures) {
  put("f", "0123456789");
  const int32_t handle = open("f", 0);
  ASSERT_GT(handle, 0);
  // Each case starts from position 4.
  const SeekCase cases[] = {
      {3, 0, 3},
      {3, 1, 7},
      {-2, 1, 2},
      {0, 2, 10},
      {-10, 2, 0},
      {5, 2, 15},
      {0x7FFFFFFF, 0, 0x7FFFFFFF},
      {-1, 0, kErrSeekFailed},
      {-5, 1, kErrSeekFailed},
      {-11, 2, kErrSeekFailed},
      {0, 7, kErrNoSuchPage},  // an unknown origin is an invalid parameter
  };
  for (const SeekCase &c : cases) {
    ASSERT_EQ(FileSeek(handle, 4, 0), 4);
    EXPECT_EQ(FileSeek(handle, c.offset, c.origin), c.expected) << c.offset << " from " << c.origin;
    if (c.expected < 0) {
      EXPECT_EQ(FileSeek(handle, 0, 1), 4) << "a failed seek leaves the position";
    }
  }
}

TEST_F(IoTest, UnknownHandlesAreInvalidWithoutTouchingAnything) {
  const int32_t closed = create("f", 0);
  ASSERT_GT(closed, 0);
  ASSERT_EQ(FileClose(closed), 0);
  char buffer[4] = {};
  for (int32_t handle : {closed, -1, -4510, 0x7FFFFFFF, 0}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(FileRead(handle, buffer, 4), kErrInvalidHandle);
    EXPECT_EQ(FileWrite(handle, buffer, 4), kErrInvalidHandle);
    EXPECT_EQ(FileSeek(handle, 0, 0), kErrInvalidHandle);
    EXPECT_EQ(FileClose(handle), handle == 0 ? 0 : kErrInvalidHandle);
  }
}

TEST_F(IoTest, HandlesAreDistinctAndPositive) {
  std::vector<int32_t> handles;
  for (int i = 0; i < 20; ++i) {
    const int32_t handle = i % 2 ? create("c" + std::to_string(i), 0) : (put("o", "x"), open("o", 0));
    ASSERT_GE(handle, 1);
    ASSERT_LE(handle, 0x7FFFFFFF);
    for (int32_t other : handles) ASSERT_NE(handle, other);
    handles.push_back(handle);
  }
}

// A handle closed once names nothing afterwards, even after another file was
// opened in its place: a late close through it must not close that file.
TEST_F(IoTest, AClosedHandleDoesNotNameTheNextFile) {
  put("o", "abcd");
  const int32_t first = open("o", 0);
  ASSERT_GT(first, 0);
  ASSERT_EQ(FileClose(first), 0);
  const int32_t second = open("o", 0);
  ASSERT_GT(second, 0);
  EXPECT_NE(second, first);
  EXPECT_EQ(FileClose(first), kErrInvalidHandle);
  char buffer[4] = {};
  EXPECT_EQ(FileRead(second, buffer, 4), 4);
  EXPECT_EQ(FileClose(second), 0);
}

struct WriteFault {
  uint32_t system;
  int32_t expected;
};

TEST_F(IoTest, WriteFailuresMapToDiskFullOrTheWriteFallback) {
  const WriteFault cases[] = {
      {112, kErrDiskFull}, {5, kErrAccessDenied}, {9999, kErrWriteFailed}, {32, kErrWriteFailed}};
  const int32_t handle = create("f", 0);
  ASSERT_GT(handle, 0);
  for (const WriteFault &c : cases) {
    platform::inject_file_fault(FileOperation::Write, 1, c.system);
    EXPECT_EQ(write(handle, "abc"), c.expected) << c.system;
  }
  EXPECT_EQ(write(handle, "ok"), 0);
  EXPECT_EQ(get("f"), "ok");
}

TEST_F(IoTest, ReadSeekAndCloseFailuresUseTheirFallbacks) {
  put("f", "abc");
  const int32_t handle = open("f", 0);
  ASSERT_GT(handle, 0);
  platform::inject_file_fault(FileOperation::Read, 1, 9999);
  EXPECT_EQ(read(handle, 3), "<" + std::to_string(kErrReadFailed) + ">");
  platform::inject_file_fault(FileOperation::Seek, 1, 9999);
  EXPECT_EQ(FileSeek(handle, 1, 0), kErrSeekFailed);
  platform::inject_file_fault(FileOperation::Close, 1, 9999);
  EXPECT_EQ(FileClose(handle), kErrCloseFailed);
  // The failed close kept the record: the handle is still known, once.
  EXPECT_EQ(FileClose(handle), 0);
  EXPECT_EQ(FileClose(handle), kErrInvalidHandle);
}

struct ReopenFault {
  const char *label;
  FileOperation operation;
  int which_call;
  int32_t expected;
};

// The re-open before the first write: position saved (seek 1), file closed,
// opened with write access (open 1; refused, it falls back to read access
// and reports a read-only file), position restored (seek 2).
TEST_F(IoTest, ReopenFailuresReportWhereTheCycleStopped) {
  const ReopenFault cases[] = {{"seek #1", FileOperation::Seek, 1, kErrSeekFailed},
                               {"close #1", FileOperation::Close, 1, kErrCloseFailed},
                               {"open #1", FileOperation::Open, 1, kErrWriteFailed},
                               {"seek #2", FileOperation::Seek, 2, kErrSeekFailed}};
  for (const ReopenFault &c : cases) {
    SCOPED_TRACE(c.label);
    put("f", "abc");
    const int32_t handle = open("f", 2);
    ASSERT_GT(handle, 0);
    platform::inject_file_fault(c.operation, c.which_call, 9999);
    EXPECT_EQ(write(handle, "X"), c.expected);
    iotest::clear_faults();
    EXPECT_EQ(FileClose(handle), 0);
    EXPECT_EQ(get("f"), "abc");
  }
}

}  // namespace
