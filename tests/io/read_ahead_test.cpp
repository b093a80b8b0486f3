// Reads through the files service come from a per-handle buffer read ahead;
// these tests hold every read against a model of the file's contents while
// the same handle, another handle or a re-created file changes it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "io_test_dir.h"
#include "platform/files.h"

namespace {

using iotest::IoTest;
using platform::Disposition;
using platform::FileOperation;
using platform::kFileReadAheadSize;
namespace fs = std::filesystem;

using iotest::FilePtr;
using iotest::kReadWrite;
using iotest::kShareAll;

// Being constexpr, K keeps table entries such as K - 12 constant expressions, so they may
// initialise signed distances without a narrowing error.
constexpr uint32_t K = kFileReadAheadSize;

// Sharing both reads and writes lets several handles to one file be open together, which the tests
// with two or three handles depend on. The result closes itself, and callers check it for null
// before use.
FilePtr open_file(const std::string &path, uint32_t access, Disposition disposition = Disposition::OpenExisting) {
  return FilePtr(platform::file_open(path, access, kShareAll, disposition, platform::kAttrNormal));
}

// No period short enough to hide a read from the wrong offset.
std::string pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  // The term i >> 9 shifts the sequence by one every 512 bytes: with seed 1, byte 0 is 1, byte 1
  // is 132 and byte 512 is 2. Different seeds keep written data distinct from what it replaces.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + (i >> 9) + seed) & 0xFF);
  return bytes;
}

// A failure comes back as text holding the error number, so a comparison with expected bytes fails
// and shows the cause. A short read is cut to what arrived, and the end of the file gives an empty
// string.
std::string read_bytes(platform::File *f, uint32_t count) {
  std::string out(count, '\0');
  uint32_t got = 0;
  if (!platform::file_read(f, out.data(), count, &got)) {
    return "<failed " + std::to_string(platform::last_error()) + ">";
  }
  out.resize(got);
  return out;
}

bool write_bytes(platform::File *f, const std::string &bytes) {
  uint32_t written = 0;
  return platform::file_write(f, bytes.data(), static_cast<uint32_t>(bytes.size()), &written) &&
         written == bytes.size();
}

// Seeking by zero reports where the caller stands, which must not reveal how far the buffer has
// read ahead.
uint32_t position(platform::File *f) { return platform::file_seek(f, 0, platform::kSeekCurrent); }

// Reads the whole file in small pieces, each served by the buffer.
std::string read_all_in_pieces(platform::File *f) {
  // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function returning
  // void.
  EXPECT_EQ(platform::file_seek(f, 0, platform::kSeekBegin), 0u);
  std::string all;
  for (std::string piece; !(piece = read_bytes(f, 7)).empty();) all += piece;
  return all;
}

// The first steps show how the offsets chain: 10 bytes read at 0 leave position 10, moving K - 12
// on gives K - 2, and 4 bytes from there cross the end at K of a buffer filled at 0.
struct ReadStep {
  const char *label;
  int32_t distance;
  int32_t method;
  uint32_t count;
};

// One handle walks the steps in order, so each starts where the last left
// the position and the buffer.
constexpr ReadStep kReadSteps[] = {
    {"fills the buffer at 0", 0, platform::kSeekBegin, 10},
    {"straddles the buffer's end", K - 12, platform::kSeekCurrent, 4},
    {"back before the refilled buffer", -100, platform::kSeekCurrent, 50},
    {"forward inside the buffer", 5, platform::kSeekCurrent, 3},
    {"back inside the buffer", -20, platform::kSeekCurrent, 3},
    {"as large as the buffer goes straight through", K / 2, platform::kSeekBegin, K},
    {"one less than the buffer is buffered", 0, platform::kSeekCurrent, K - 1},
    {"across two buffer boundaries", 2 * K - 1, platform::kSeekBegin, K - 1},
    {"straddles the end of the file", -3, platform::kSeekEnd, 10},
    {"at the end", 0, platform::kSeekCurrent, 5},
    {"past the end", 10, platform::kSeekEnd, 5},
    {"more than the file", 1, platform::kSeekBegin, 4 * K},
    {"from the start after the end", 0, platform::kSeekBegin, 2},
};

TEST_F(IoTest, BufferedReadsMatchTheFileWhereverTheyStart) {
  // Three whole buffers and a tail of 123 bytes, so reads can cross buffer boundaries and also
  // meet a short last fill.
  const std::string content = pattern(3 * K + 123, 1);
  put("f", content);
  FilePtr f = open_file(local("f"), platform::kAccessRead);
  ASSERT_NE(f, nullptr);
  const int64_t size = static_cast<int64_t>(content.size());
  int64_t pos = 0;
  for (const ReadStep &step : kReadSteps) {
    SCOPED_TRACE(step.label);
    const int64_t origin = step.method == platform::kSeekBegin ? 0 : step.method == platform::kSeekCurrent ? pos : size;
    const int64_t target = origin + step.distance;
    ASSERT_EQ(platform::file_seek(f.get(), step.distance, step.method), static_cast<uint32_t>(target));
    // substr cuts the count at the end of the content but throws for a start beyond it, hence the
    // test on target. Three bytes before the end, a request for 10 expects 3.
    const std::string expected = target < size ? content.substr(static_cast<size_t>(target), step.count) : "";
    EXPECT_EQ(read_bytes(f.get(), step.count), expected);
    // Only bytes delivered move the position. Seeking 10 past the end gives 3 * K + 133, and the
    // empty read there leaves it unchanged.
    pos = target + static_cast<int64_t>(expected.size());
    EXPECT_EQ(position(f.get()), static_cast<uint32_t>(pos));
  }
}

struct OwnWrite {
  const char *label;
  uint32_t fill_at;  // where a one-byte read fills the buffer
  uint32_t write_at;
  uint32_t length;
};

// The file holds K + 50 bytes, so a buffer filled at K is short.
constexpr OwnWrite kOwnWrites[] = {
    {"inside the buffer", 0, 10, 4},
    {"across the buffer's end", 0, K - 2, 4},
    {"from before the buffer into it", 100, 90, 20},
    {"appended to a buffer that met the end", K, K + 50, 10},
    {"beyond the end, leaving a hole", K, K + 60, 5},
    {"over the whole buffer and more", 20, 0, K + 40},
};

TEST_F(IoTest, WritesThroughAHandleAreReadBackFromItsBuffer) {
  for (const OwnWrite &c : kOwnWrites) {
    SCOPED_TRACE(c.label);
    std::string model = pattern(K + 50, 2);
    put("f", model);
    FilePtr f = open_file(local("f"), kReadWrite);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(platform::file_seek(f.get(), static_cast<int32_t>(c.fill_at), platform::kSeekBegin), c.fill_at);
    // This one-byte read fills the buffer before the write, so stale bytes would be there to find
    // afterwards.
    ASSERT_EQ(read_bytes(f.get(), 1), model.substr(c.fill_at, 1));

    const std::string data = pattern(c.length, 77);
    ASSERT_EQ(platform::file_seek(f.get(), static_cast<int32_t>(c.write_at), platform::kSeekBegin), c.write_at);
    ASSERT_TRUE(write_bytes(f.get(), data));
    EXPECT_EQ(position(f.get()), c.write_at + c.length);
    // Growing the model first supplies the zeros a hole reads as, and replace would throw for a
    // start beyond the end. Writing 5 bytes at K + 60 makes the size K + 65, with zeros from K +
    // 50 to K + 59.
    if (model.size() < c.write_at + c.length) model.resize(c.write_at + c.length, '\0');
    model.replace(c.write_at, c.length, data);

    // Returning to where the buffer was filled makes the next read overlap the old buffer. Its
    // count of K - 1 stays below the size that bypasses buffering.
    ASSERT_EQ(platform::file_seek(f.get(), static_cast<int32_t>(c.fill_at), platform::kSeekBegin), c.fill_at);
    EXPECT_EQ(read_bytes(f.get(), K - 1), model.substr(c.fill_at, K - 1));
    EXPECT_EQ(read_all_in_pieces(f.get()), model);
    // The handle is closed before the file is read independently, so the last check covers the
    // bytes on disk.
    f.reset();
    EXPECT_EQ(get("f"), model);
  }
}

// A hard link reaches the same file under another name: the buffers go by
// the file, not by its name.
TEST_F(IoTest, WritesThroughAnotherHandleReachTheFirstHandlesBuffer) {
  for (const char *name : {"f", "link"}) {
    SCOPED_TRACE(name);
    // The link left by the previous round must go first, since creating a hard link fails if the
    // name exists.
    fs::remove(local("link"));
    std::string model = pattern(K + 10, 3);
    put("f", model);
    fs::create_hard_link(local("f"), local("link"));
    FilePtr reader = open_file(local("f"), platform::kAccessRead);
    FilePtr writer = open_file(local(name), kReadWrite);
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(writer, nullptr);
    ASSERT_EQ(read_bytes(reader.get(), 4), model.substr(0, 4));

    ASSERT_EQ(platform::file_seek(writer.get(), 2, platform::kSeekBegin), 2u);
    ASSERT_TRUE(write_bytes(writer.get(), "zz"));
    model.replace(2, 2, "zz");
    EXPECT_EQ(read_bytes(reader.get(), 4), model.substr(4, 4)) << "the position is the reader's own";
    ASSERT_EQ(platform::file_seek(reader.get(), 0, platform::kSeekBegin), 0u);
    // Six bytes from the start include the changed bytes 2 and 3, which the reader had buffered
    // before the write.
    EXPECT_EQ(read_bytes(reader.get(), 6), model.substr(0, 6));
  }
}

TEST_F(IoTest, AFileGrownOrEmptiedByAnotherHandleIsSeenAsItIsNow) {
  put("f", "abcdef");
  FilePtr reader = open_file(local("f"), platform::kAccessRead);
  FilePtr writer = open_file(local("f"), kReadWrite);
  ASSERT_NE(reader, nullptr);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(read_bytes(reader.get(), 16), "abcdef");
  EXPECT_EQ(read_bytes(reader.get(), 16), "");

  ASSERT_EQ(platform::file_seek(writer.get(), 0, platform::kSeekEnd), 6u);
  ASSERT_TRUE(write_bytes(writer.get(), "gh"));
  // The reader has already met the end at 6, so that end must not be remembered once the file
  // grows.
  EXPECT_EQ(read_bytes(reader.get(), 16), "gh");
  EXPECT_EQ(platform::file_seek(reader.get(), 0, platform::kSeekEnd), 8u);

  // Re-creating the file empties it under both handles, even where the
  // reader holds the old bytes.
  ASSERT_EQ(platform::file_seek(reader.get(), 0, platform::kSeekBegin), 0u);
  ASSERT_EQ(read_bytes(reader.get(), 2), "ab");
  FilePtr replacer = open_file(local("f"), kReadWrite, Disposition::CreateAlways);
  ASSERT_NE(replacer, nullptr);
  // The reader stands at 2 in a file now 0 bytes long, so nothing may come from the old bytes.
  EXPECT_EQ(read_bytes(reader.get(), 4), "");
  EXPECT_EQ(platform::file_seek(reader.get(), 0, platform::kSeekEnd), 0u);
  ASSERT_TRUE(write_bytes(replacer.get(), "xyz"));
  ASSERT_EQ(platform::file_seek(reader.get(), 0, platform::kSeekBegin), 0u);
  EXPECT_EQ(read_bytes(reader.get(), 4), "xyz");
}

TEST_F(IoTest, AnInjectedReadFaultFailsEvenWhenTheBytesAreBuffered) {
  put("f", "abcdef");
  FilePtr f = open_file(local("f"), platform::kAccessRead);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(read_bytes(f.get(), 2), "ab");
  platform::inject_file_fault(FileOperation::Read, 1, 9999);
  EXPECT_EQ(read_bytes(f.get(), 2), "<failed 9999>");
  EXPECT_EQ(position(f.get()), 2u);
  // The fault is spent after one read, and the failed read consumed nothing, so reading resumes at
  // "cd".
  EXPECT_EQ(read_bytes(f.get(), 2), "cd");
}

// A FIFO has no positions: it is read in arrival order and refuses seeks.
TEST_F(IoTest, AFileWithoutPositionsIsReadAsAStream) {
  ASSERT_EQ(mkfifo(local("fifo").c_str(), 0600), 0);
  // This open has to return while the FIFO has no writer, because the writer is opened later on
  // the same thread.
  FilePtr f = open_file(local("fifo"), platform::kAccessRead);
  ASSERT_NE(f, nullptr);
  {
    // Leaving the block flushes and closes the writer, so the bytes are waiting and a later read
    // of 8 can end with "c" instead of waiting for more.
    std::ofstream writer(local("fifo"), std::ios::binary);
    writer << "abc";
  }
  EXPECT_EQ(read_bytes(f.get(), 2), "ab");
  EXPECT_EQ(read_bytes(f.get(), 8), "c");
  EXPECT_EQ(platform::file_seek(f.get(), 0, platform::kSeekBegin), 0xFFFFFFFFu);
}

}  // namespace
