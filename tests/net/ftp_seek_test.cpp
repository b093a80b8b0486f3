// The seek of an ftp: URL, emulated by reading and re-opening: sequences of
// seeks on a fresh handle, each followed by what the next byte must be.
#include "fixtures/param_names.h"
#include "io/handle_table.h"
#include "io/io_file.h"
#include "net_fixture.h"
#include "zemiftif.h"

namespace {

using namespace nettest;

constexpr int32_t kFailed = -1;
constexpr int32_t kNoPeek = -2;  // the step reads nothing afterwards

struct Step {
  int32_t origin;
  int32_t offset;
  int32_t result;
  // The position whose byte a one-byte read after the seek must deliver
  // (kNoPeek: no read), which moves the position on by one.
  int32_t peek;
};

struct SeekCase {
  const char *name;
  const char *file;
  uint32_t size;
  std::vector<Step> steps;
};

const SeekCase kSeekCases[] = {
    {"end_then_back_then_end_is_absolute",
     "five.bin",
     500,
     {{2, 0, 500, kNoPeek}, {0, 100, 100, 100}, {2, -10, 490, 490}, {1, 0, 491, kNoPeek}}},
    {"current_moves_both_ways", "five.bin", 500, {{1, 0, 0, 0}, {1, 4, 5, 5}, {1, 200, 206, 206}, {1, -7, 200, 200}}},
    {"absolute_past_the_end_stops_there",
     "five.bin",
     500,
     {{0, 600, 500, kNoPeek}, {0, 500, 500, kNoPeek}, {0, 499, 499, 499}, {2, 5, 500, kNoPeek}}},
    {"from_the_end_unknown_and_negative", "five.bin", 500, {{2, -10, 490, 490}, {2, -500, 0, 0}}},
    {"before_the_start_is_refused",
     "five.bin",
     500,
     {{0, 50, 50, 50}, {0, -1, kFailed, 51}, {1, -53, kFailed, 52}, {2, -501, kFailed, kNoPeek}}},
    {"chunks_of_a_large_resource",
     "large.bin",
     30000,
     {{2, 0, 30000, kNoPeek}, {0, 10000, 10000, 10000}, {1, 9000, 19001, 19001}, {0, 8193, 8193, 8193}}},
};

class FtpSeek : public NetTest, public ::testing::WithParamInterface<SeekCase> {
 protected:
  static uint8_t ByteAt(uint32_t position) { return static_cast<uint8_t>(position * 13 + 1); }
};

TEST_P(FtpSeek, LandsWhereTheEmulationSays) {
  const SeekCase &c = GetParam();
  std::vector<uint8_t> bytes(c.size);
  for (uint32_t i = 0; i < c.size; ++i) bytes[i] = ByteAt(i);
  fixtures::PutBytes(root() / c.file, bytes);
  LoopbackServer &server = Ftp();
  const int32_t handle = Open(Url(Scheme::Ftp, server, std::string("/") + c.file));
  ASSERT_GT(handle, 0);
  const IOFile *record = HandleTableLookup(handle);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->ftpFlag, 1u);
  for (size_t index = 0; index < c.steps.size(); ++index) {
    const Step &step = c.steps[index];
    SCOPED_TRACE("step " + std::to_string(index));
    EXPECT_EQ(FileSeek(handle, step.offset, step.origin), step.result);
    if (step.peek == kNoPeek) continue;
    uint8_t byte = 0;
    ASSERT_EQ(FileRead(handle, &byte, 1), 1);
    EXPECT_EQ(byte, ByteAt(static_cast<uint32_t>(step.peek)));
  }
  EXPECT_EQ(server.Requests().size(), 1u) << "a re-open went back to the server";
}

INSTANTIATE_TEST_SUITE_P(Sequences, FtpSeek, ::testing::ValuesIn(kSeekCases), fixtures::ParamName());

// The entry gone from the cache: a seek backwards cannot re-open, fails,
// and leaves the handle reading where it was.
TEST_F(NetTest, ABackwardFtpSeekThatCannotReopenKeepsThePosition) {
  LoopbackServer &server = Ftp();
  const int32_t handle = Open(Url(Scheme::Ftp, server, "/doc.tif"));
  ASSERT_GT(handle, 0);
  EXPECT_EQ(FileSeek(handle, 300, 0), 300);
  for (const fs::path &file : CacheFiles()) fs::remove(file);
  EXPECT_EQ(FileSeek(handle, 10, 0), kFailed);
  uint8_t byte = 0;
  ASSERT_EQ(FileRead(handle, &byte, 1), 1);
  EXPECT_EQ(byte, document_[300]);
  EXPECT_EQ(HandleTableLookup(handle)->ftpPosition, 301);
}

}  // namespace
