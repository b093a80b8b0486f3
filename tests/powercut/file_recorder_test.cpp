// The files service's record (platform/file_recorder.h): what reaches the
// kernel, in order, with the file it reached; nothing while it is off.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/files.h"
#include "platform/file_recorder.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;
using platform::Disposition;
using platform::RecordedFileCall;
using Kind = RecordedFileCall::Kind;

// One access mask for every handle here, since the same helper opens the files that are written
// and the source and target of a copy.
constexpr uint32_t kAccessReadWrite = platform::kAccessRead | platform::kAccessWrite;

// A unique_ptr never calls its deleter on null, so an open that failed can sit in a FilePtr until
// the test's ASSERT_NE reports it.
struct Closer {
  void operator()(platform::File *f) const { platform::file_close(f); }
};
using FilePtr = std::unique_ptr<platform::File, Closer>;

// Recording is started and stopped without naming a handle, so one recording can span several
// files and handles. Each test works in a folder of its own.
class FileRecorder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter separates the tests of one process and the process id separates programs running
    // at once; neither would be enough alone.
    static int serial = 0;
    dir_ = fs::temp_directory_path() / ("zem-recorder-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // A failed ASSERT leaves a test at once, perhaps with recording still on; stopping here keeps
    // that from reaching the next test.
    platform::stop_file_recording();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  FilePtr Open(const std::string &name, Disposition disposition = Disposition::OpenExisting) {
    return FilePtr(platform::file_open(path(name), kAccessReadWrite, platform::kShareRead | platform::kShareWrite,
                                       disposition, platform::kAttrNormal));
  }
  std::string path(const std::string &name) const { return (dir_ / name).string(); }

  // ASSERT macros need a function returning void and leave only that function, so callers wrap
  // this in ASSERT_NO_FATAL_FAILURE to stop as well. The seek takes a signed offset, so `at` must
  // stay below 2^31.
  static void WriteAt(platform::File *file, uint32_t at, const std::vector<uint8_t> &bytes) {
    uint32_t written = 0;
    ASSERT_EQ(platform::file_seek(file, static_cast<int32_t>(at), platform::kSeekBegin), at);
    ASSERT_TRUE(platform::file_write(file, bytes.data(), static_cast<uint32_t>(bytes.size()), &written));
    ASSERT_EQ(written, bytes.size());
  }

  fs::path dir_;
};

TEST_F(FileRecorder, RecordsNothingWhileOff) {
  fixtures::PutBytes(path("a"), std::vector<uint8_t>(16, 1));
  FilePtr file = Open("a");
  ASSERT_NE(file, nullptr);
  // Turned on and off once with the handle already open, so the write below tests the state after
  // a stop, not just the state before any start.
  platform::start_file_recording();
  platform::stop_file_recording();
  ASSERT_NO_FATAL_FAILURE(WriteAt(file.get(), 0, {9}));
  ASSERT_TRUE(platform::file_flush_data(file.get()));
  // A new recording must start empty: the write and the flush made in between may not turn up in
  // it.
  platform::start_file_recording();
  EXPECT_TRUE(platform::stop_file_recording().empty());
}

// Zeros written past the end wait for the write that follows them: the
// record holds the one system call that took both, as the kernel saw it.
TEST_F(FileRecorder, WritesAsTheyReachTheKernel) {
  fixtures::PutBytes(path("a"), std::vector<uint8_t>(16, 1));
  FilePtr file = Open("a");
  ASSERT_NE(file, nullptr);
  platform::start_file_recording();
  // The file is 16 bytes long, so these eight zeros start exactly at its end and run to offset 24.
  ASSERT_NO_FATAL_FAILURE(WriteAt(file.get(), 16, std::vector<uint8_t>(8, 0)));
  const std::vector<RecordedFileCall> waiting = platform::stop_file_recording();
  EXPECT_TRUE(waiting.empty()) << "the zeros wait in the handle";
  platform::start_file_recording();
  // Starts where the waiting zeros stop, so both go out as one call at offset 16 with 8 + 3 = 11
  // bytes, although the zeros were handed over before this recording began.
  ASSERT_NO_FATAL_FAILURE(WriteAt(file.get(), 24, {5, 6, 7}));
  ASSERT_NO_FATAL_FAILURE(WriteAt(file.get(), 2, {8, 8}));
  const std::vector<RecordedFileCall> record = platform::stop_file_recording();
  ASSERT_EQ(record.size(), 2u);
  EXPECT_EQ(record[0].kind, Kind::Write);
  EXPECT_EQ(record[0].file, platform::file_identity(file.get()));
  EXPECT_EQ(record[0].offset, 16u);
  EXPECT_EQ(record[0].bytes, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 5, 6, 7}));
  EXPECT_EQ(record[1].offset, 2u);
  EXPECT_EQ(record[1].bytes, (std::vector<uint8_t>{8, 8}));
}

TEST_F(FileRecorder, FlushesAndTruncations) {
  fixtures::PutBytes(path("a"), std::vector<uint8_t>(16, 1));
  FilePtr file = Open("a");
  ASSERT_NE(file, nullptr);
  // Taken now because the handle is closed before the record is checked.
  const platform::FileIdentity identity = platform::file_identity(file.get());
  platform::start_file_recording();
  ASSERT_TRUE(platform::file_flush(file.get()));
  ASSERT_TRUE(platform::file_flush_data(file.get()));
  ASSERT_TRUE(platform::file_truncate(file.get(), 4));
  file.reset();
  // Created always over an existing file: its contents go first.
  FilePtr again = Open("a", Disposition::CreateAlways);
  ASSERT_NE(again, nullptr);
  const std::vector<RecordedFileCall> record = platform::stop_file_recording();
  ASSERT_EQ(record.size(), 4u);
  EXPECT_EQ(record[0].kind, Kind::Flush);
  EXPECT_EQ(record[1].kind, Kind::Flush);
  EXPECT_EQ(record[2].kind, Kind::Truncate);
  // For a truncation the offset is the new length: 4 here, and 0 for the reopening.
  EXPECT_EQ(record[2].offset, 4u);
  EXPECT_EQ(record[3].kind, Kind::Truncate);
  EXPECT_EQ(record[3].offset, 0u);
  // The last call came through a second handle; the identity belongs to the file, and creating
  // over it keeps that file.
  for (const RecordedFileCall &call : record) EXPECT_EQ(call.file, identity);
}

// A copy is recorded as the writes it made in the target, whichever way it
// went: by the kernel (offsets that line up in a page, the bytes read back
// from where they landed) or through the block.
TEST_F(FileRecorder, CopiesAsTheWritesTheyMade) {
  std::vector<uint8_t> source(3 * platform::kFileCopyBlockSize / 2);
  // i * 13 alone repeats every 256 bytes; the slow term i / 4099 breaks the repeat, so data copied
  // from a page too far off shows: byte 3 is 39, byte 4099 is 40.
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 13 + i / 4099);
  fixtures::PutBytes(path("from"), source);
  struct Case {
    const char *label;
    uint32_t from, to, count;
  };
  // With 4096-byte pages, 4106 and 10 both lie 10 bytes into a page, while 146 and 8 do not line
  // up. The source must hold at least 4106 + 300000 bytes, or the copy comes up short.
  const Case cases[] = {
      {"pages lined up", 4096 + 10, 10, 300000},
      {"pages apart", 146, 8, 300000},
  };
  for (const Case &c : cases) {
    FilePtr from = Open("from");
    FilePtr to = Open(std::string("to_") + std::to_string(c.from), Disposition::CreateAlways);
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    platform::start_file_recording();
    uint32_t copied = 0;
    ASSERT_TRUE(platform::file_copy_range(from.get(), c.from, to.get(), c.to, c.count, &copied)) << c.label;
    const std::vector<RecordedFileCall> record = platform::stop_file_recording();
    ASSERT_EQ(copied, c.count) << c.label;
    // The number of writes is left open: they are replayed in order into a buffer that ends where
    // the copy should, and the check on each call's end keeps the replay inside it.
    std::vector<uint8_t> replayed(c.to + c.count, 0);
    for (const RecordedFileCall &call : record) {
      ASSERT_EQ(call.kind, Kind::Write) << c.label;
      ASSERT_EQ(call.file, platform::file_identity(to.get())) << c.label;
      ASSERT_LE(call.offset + call.bytes.size(), replayed.size()) << c.label;
      std::copy(call.bytes.begin(), call.bytes.end(), replayed.begin() + static_cast<std::ptrdiff_t>(call.offset));
    }
    // Compares from c.to on, as the bytes before it are not part of the copy.
    EXPECT_TRUE(std::equal(replayed.begin() + c.to, replayed.end(), source.begin() + c.from)) << c.label;
  }
}

TEST_F(FileRecorder, RenamesAndTheReplacementsFlushes) {
  fixtures::PutBytes(path("a"), {1, 2, 3});
  fixtures::PutBytes(path("doc"), {4, 5, 6});
  FilePtr a = Open("a");
  ASSERT_NE(a, nullptr);
  // Read through a handle while the file is still called "a"; the renames change its name but not
  // its identity.
  const platform::FileIdentity moved = platform::file_identity(a.get());
  a.reset();
  platform::start_file_recording();
  ASSERT_TRUE(platform::file_rename(path("a"), path("b")));
  ASSERT_TRUE(platform::file_replace(path("b"), path("doc")));
  const std::vector<RecordedFileCall> record = platform::stop_file_recording();
  // The replacement records its target as a resolved path, which differs from path("doc") if the
  // temporary folder is reached through a link; the plain rename above keeps the path it was
  // given.
  const std::string target = fs::canonical(path("doc")).string();
  ASSERT_EQ(record.size(), 4u);
  EXPECT_EQ(record[0].kind, Kind::Rename);
  EXPECT_EQ(record[0].file, moved);
  EXPECT_EQ(record[0].to, path("b"));
  EXPECT_EQ(record[1].kind, Kind::Flush) << "the new contents reach the disk before the rename";
  EXPECT_EQ(record[1].file, moved);
  EXPECT_EQ(record[2].kind, Kind::Rename);
  EXPECT_EQ(record[2].file, moved);
  EXPECT_EQ(record[2].to, target);
  EXPECT_EQ(record[3].kind, Kind::Flush) << "and the folder after it";
  // A folder's flush carries the folder's identity in `file`, which ties it to the rename it makes
  // durable.
  EXPECT_EQ(record[3].file, record[2].directory);
  EXPECT_EQ(record[0].directory, record[2].directory);
  EXPECT_NE(record[3].file, moved);
}

}  // namespace
