/*
 * Drives the default I/O functions against real files and checks the driver code that each Windows
 * error turns into. A table of small actions covers the error mapping, with injected faults for
 * errors that are hard to provoke, and separate tests follow writes through a handle. The fixture
 * records each handle it opens, so that files are released between cases and before the folder is
 * torn down.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "files_fixture.h"
#include "io/file_functions.h"
#include "platform/files.h"
#include "zemiftif.h"

namespace {

using win32files::FilesTest;

constexpr uint32_t kOpenExclusive = kIOOpenShareExclusive;
constexpr uint32_t kOpenReadWrite = 2;

// The default I/O functions on top of the Windows files service: each
// system error becomes the driver code its table gives it.
class DriverCodes : public FilesTest {
 public:
  using FilesTest::path;
  using FilesTest::wide;

 protected:
  // The base class sets up first, since put relies on its folder.
  void SetUp() override {
    FilesTest::SetUp();
    put("f", "0123456789");
    put("g", "g");
  }
  // Windows does not delete a file while one of these handles is open, so they are closed before
  // the base class tears down.
  void TearDown() override {
    for (int32_t handle : handles_) FileClose(handle);
    FilesTest::TearDown();
  }

 public:
  // Records a real handle for closing later and passes the value on unchanged. Zero and error
  // codes are not recorded, so a caller can compare the result with a driver code directly.
  int32_t keep(int32_t handle) {
    if (handle > 0) handles_.push_back(handle);
    return handle;
  }
  int32_t create(const std::string &name, uint32_t flags) {
    return keep(FileCreateW(wide(name).c_str(), 0, 0, nullptr, flags));
  }
  int32_t open_file(const std::string &name, uint32_t flags) {
    return keep(FileOpenW(wide(name).c_str(), 0, 0, nullptr, flags));
  }
  int32_t remove(const std::string &name) { return FileDeleteW(wide(name).c_str(), 0); }
  // The fault is set after the open, so the open itself runs normally and the read is the call
  // that reports `error`.
  int32_t read_failing_with(uint32_t error) {
    const int32_t handle = open_file("f", 0);
    platform::inject_file_fault(platform::FileOperation::Read, 1, error);
    char buffer[4];
    return FileRead(handle, buffer, sizeof buffer);
  }
  // The file is written before it is marked, because the attribute would refuse the write.
  void make_read_only(const std::string &name) {
    put(name, "ro");
    ASSERT_TRUE(SetFileAttributesW(wide(name).c_str(), FILE_ATTRIBUTE_READONLY));
  }

  std::vector<int32_t> handles_;
};

// `act` gets the fixture as a DriverCodes reference. A test class derived from it cannot reach
// protected members through such a reference, which is why the helpers and the two using
// declarations are public.
struct CodeCase {
  const char *label;
  std::function<int32_t(DriverCodes &)> act;
  int32_t code;
};

TEST_F(DriverCodes, SystemErrorsBecomeTheDriversCodes) {
  // The number in a label is the Windows error. With "no row" the failing operation supplies its
  // own code: 32 on a delete gives kErrDeleteFailed, 183 on a rename kErrRenameFailed. With
  // "fixed", an open gives kErrCannotOpen whatever the error. A mapped code depends on the number
  // and not on the operation, so error 109 on a read gives kErrRenameFailed.
  const CodeCase cases[] = {
      {"create new over an existing file (80, no row)", [](DriverCodes &t) { return t.create("f", kIOCreateNew); },
       kErrCreateFailed},
      {"create in a missing folder (3)", [](DriverCodes &t) { return t.create("none\\x", 0); }, kErrNotFound},
      {"create over a read-only file (5)",
       [](DriverCodes &t) {
         t.make_read_only("ro-create");
         return t.create("ro-create", 0);
       },
       kErrAccessDenied},
      {"open a missing file (fixed)", [](DriverCodes &t) { return t.open_file("missing", 0); }, kErrCannotOpen},
      {"open a file held exclusively (32, fixed)",
       [](DriverCodes &t) {
         // This handle stays open in the fixture, so the second open meets a file that is held
         // exclusively.
         EXPECT_GT(t.open_file("f", kOpenExclusive), 0);
         return t.open_file("f", 0);
       },
       kErrCannotOpen},
      {"delete an open file (32, no row)",
       [](DriverCodes &t) {
         // Keeps g open during the deletion, which is what causes error 32.
         EXPECT_GT(t.open_file("g", 0), 0);
         return t.remove("g");
       },
       kErrDeleteFailed},
      {"delete a missing file (2)", [](DriverCodes &t) { return t.remove("missing"); }, kErrNotFound},
      {"delete a read-only file (5)",
       [](DriverCodes &t) {
         t.make_read_only("ro-delete");
         return t.remove("ro-delete");
       },
       kErrAccessDenied},
      {"write through a read-only create (5)",
       [](DriverCodes &t) { return FileWrite(t.create("ro-new", kIOCreateReadOnly), "x", 1); }, kErrAccessDenied},
      {"seek before the start (131, no row)",
       [](DriverCodes &t) { return FileSeek(t.open_file("f", 0), -1, platform::kSeekBegin); }, kErrSeekFailed},
      {"seek by an unknown method (87)", [](DriverCodes &t) { return FileSeek(t.open_file("f", 0), 0, 3); },
       kErrNoSuchPage},
      // Errors that Wine does not produce on its own (it enforces no byte-range
      // lock against a read), as the system would report them.
      {"a read that meets a lock (33)",
       [](DriverCodes &t) { return t.read_failing_with(platform::kErrorLockViolation); }, kErrLockViolation},
      {"a read past the sharing buffer (36)",
       [](DriverCodes &t) { return t.read_failing_with(platform::kErrorSharingBufferExceeded); }, kErrSharingBuffer},
      {"a read that finds no more files (18)",
       [](DriverCodes &t) { return t.read_failing_with(platform::kErrorNoMoreFiles); }, kErrNotFound},
      {"a read of a broken pipe (109)", [](DriverCodes &t) { return t.read_failing_with(platform::kErrorBrokenPipe); },
       kErrRenameFailed},
      {"a read that fails otherwise (31, no row)",
       [](DriverCodes &t) { return t.read_failing_with(platform::kErrorGenFailure); }, kErrReadFailed},
      {"rename onto an existing file (183, no row)",
       [](DriverCodes &t) { return FileRename(t.path("f").c_str(), t.path("g").c_str(), 0); }, kErrRenameFailed},
      {"rename a missing file (2)",
       [](DriverCodes &t) { return FileRename(t.path("missing").c_str(), t.path("h").c_str(), 0); }, kErrNotFound},
  };
  for (const CodeCase &c : cases) {
    EXPECT_EQ(c.act(*this), c.code) << c.label;
    // Later rows use the same files. If the exclusive handle on f lived on, every later open of f
    // would fail and hide the error under test.
    for (int32_t handle : handles_) FileClose(handle);
    // Emptied so that TearDown does not close the same handles a second time.
    handles_.clear();
  }
}

// Opened for writing, a file is held for reading until the first write,
// which opens it again with write access; a read-only file fails that
// write, and the next one is refused by the system.
TEST_F(DriverCodes, TheFirstWriteToAReadOnlyFileFailsAndTheNextIsDenied) {
  make_read_only("ro");
  const int32_t handle = open_file("ro", kOpenReadWrite);
  ASSERT_GT(handle, 0);
  char buffer[4] = {};
  // The file holds two bytes, so a read of four returns 2: a short count at the end of the file is
  // not an error.
  EXPECT_EQ(FileRead(handle, buffer, sizeof buffer), 2);
  EXPECT_EQ(FileWrite(handle, "x", 1), kErrWriteFailed);
  EXPECT_EQ(FileWrite(handle, "x", 1), kErrAccessDenied);
  EXPECT_EQ(contents("ro"), "ro");
}

TEST_F(DriverCodes, AFileOpenedForWritingIsWrittenAtItsPosition) {
  const int32_t handle = open_file("f", kOpenReadWrite);
  ASSERT_GT(handle, 0);
  // A seek returns the new position. The first write opens the file again, so this position has to
  // carry over to the new handle.
  EXPECT_EQ(FileSeek(handle, 4, platform::kSeekBegin), 4);
  // A successful write returns 0, not the number of bytes written.
  EXPECT_EQ(FileWrite(handle, "ab", 2), 0);
  // A seek by 0 from the current position reports it: 4 plus the two bytes written is 6.
  EXPECT_EQ(FileSeek(handle, 0, platform::kSeekCurrent), 6);
  EXPECT_EQ(FileClose(handle), 0);
  handles_.clear();
  // Only positions 4 and 5 change: 0123, then ab, then 6789.
  EXPECT_EQ(contents("f"), "0123ab6789");
}

TEST_F(DriverCodes, ACreateOverAnExistingFileEmptiesIt) {
  const int32_t handle = create("f", 0);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(FileWrite(handle, "new", 3), 0);
  EXPECT_EQ(FileClose(handle), 0);
  handles_.clear();
  // Had the old ten bytes been kept, the file would now read "new3456789".
  EXPECT_EQ(contents("f"), "new");
}

}  // namespace
