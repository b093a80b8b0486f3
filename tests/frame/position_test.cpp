// The tracked-position bookkeeping, as a table: each row sets the record's
// position and end, scripts the one answer of the table's function, makes one
// call and checks the code, the calls made and the record afterwards.
#include <gtest/gtest.h>

#include "frame/position.h"
#include "frame/tiff_doc.h"

namespace {

// The record holds the single answer that every fake gives and the arguments of the latest call.
// Assigning a fresh Script clears both.
struct Script {
  int32_t answer = 0;
  int calls = 0;
  int32_t handle = 0, offset = 0, origin = 0;
  uint32_t count = 0;
} g;

int32_t fake_seek(int32_t h, int32_t offset, int32_t origin) {
  ++g.calls, g.handle = h, g.offset = offset, g.origin = origin;
  return g.answer;
}
// The buffer is left alone: the bookkeeping under test depends on the count and the answer, not on
// the bytes.
int32_t fake_read(int32_t h, void *, uint32_t n) {
  ++g.calls, g.handle = h, g.count = n;
  return g.answer;
}
int32_t fake_write(int32_t h, const void *, uint32_t n) {
  ++g.calls, g.handle = h, g.count = n;
  return g.answer;
}
int32_t fake_close(int32_t h) {
  ++g.calls, g.handle = h;
  return g.answer;
}

enum class Op { Seek, SeekEnd, Read, ReadExact, Write, Close };

// This is the largest offset that a signed 32-bit position can hold.
constexpr int32_t kMax = 0x7FFFFFFF;

// answer is what the table's function returns, result what the wrapper makes of it. A seek to 100
// that answers 60 gives kErrSeekFailed, yet the position becomes 60, because that is where the
// file now is. A position of -1 means it is unknown.
struct Case {
  const char *name;
  int32_t filePos;
  uint32_t fileEnd;
  Op op;
  uint32_t arg;  // seek target, seek-end offset, or byte count
  int32_t answer;
  int32_t result;
  int calls;
  int32_t filePosAfter;
  uint32_t fileEndAfter;
};

// Two rows guard the 32-bit arithmetic. 0xFFFFFFF0 read as signed is -16, and a signed comparison
// would let 30 replace it as the end. 16 plus 0xFFFFFFF0 is 2^32, which wraps to 0 in 32 bits and
// would slip under the limit. The two rows that pass 2 GB still expect one call, so the limit is
// applied after the write, and the end keeps its old value.
const Case kCases[] = {
    {"seek to where it is makes no call", 100, 500, Op::Seek, 100, 0, 0, 0, 100, 500},
    {"seek elsewhere lands", 0, 500, Op::Seek, 100, 100, 0, 1, 100, 500},
    {"seek lands elsewhere", 0, 500, Op::Seek, 100, 60, kErrSeekFailed, 1, 60, 500},
    {"seek fails", 0, 500, Op::Seek, 100, kErrInvalidHandle, kErrSeekFailed, 1, kErrInvalidHandle, 500},
    {"lost position always seeks", -1, 500, Op::Seek, 0, 0, 0, 1, 0, 500},
    {"target past 2^31-1 never reaches the table", -1, 500, Op::Seek, 0xFFFFFFFFu, 0, kErrSeekFailed, 0, -1, 500},
    {"seek from the end", 7, 500, Op::SeekEnd, 0, 1234, 1234, 1, 1234, 500},
    {"short read advances by what came", 100, 500, Op::Read, 8, 3, 3, 1, 103, 500},
    {"failed read loses the position", 100, 500, Op::Read, 8, kErrReadFailed, kErrReadFailed, 1, -1, 500},
    {"read claiming more than asked", 100, 500, Op::Read, 8, 9, kErrReadFailed, 1, -1, 500},
    {"exact read short", 100, 500, Op::ReadExact, 8, 3, kErrShortRead, 1, 103, 500},
    {"exact read whole", 100, 500, Op::ReadExact, 8, 8, 0, 1, 108, 500},
    {"exact read failing", 100, 500, Op::ReadExact, 8, kErrReadFailed, kErrReadFailed, 1, -1, 500},
    {"write past the end raises it", 100, 50, Op::Write, 10, 10, 10, 1, 110, 110},
    {"write inside keeps the end", 20, 200, Op::Write, 10, 10, 10, 1, 30, 200},
    {"end is compared unsigned", 20, 0xFFFFFFF0u, Op::Write, 10, 10, 10, 1, 30, 0xFFFFFFF0u},
    {"a zero result still advances by n", 20, 0, Op::Write, 10, 0, 0, 1, 30, 30},
    {"failed write keeps the end", 100, 500, Op::Write, 10, kErrDiskFull, kErrDiskFull, 1, -1, 500},
    {"write up to 2^31-1 exactly", kMax - 10, 0, Op::Write, 10, 10, 10, 1, kMax, uint32_t(kMax)},
    {"one byte more passes 2 GB", kMax, uint32_t(kMax), Op::Write, 1, 1, kErr2GBLimit, 1, -1, uint32_t(kMax)},
    {"a huge count passes 2 GB", 16, 16, Op::Write, 0xFFFFFFF0u, 0, kErr2GBLimit, 1, -1, 16},
    {"close", 40, 500, Op::Close, 0, kErrCloseFailed, 0, 1, 40, 500},
};

int32_t run(TiffDoc &doc, const Case &c) {
  // 16 bytes are enough even for the row that writes 0xFFFFFFF0, as the fakes never touch the
  // buffer.
  static unsigned char buffer[16];
  switch (c.op) {
    case Op::Seek: return doc_seek(&doc, c.arg);
    case Op::SeekEnd: return doc_seek_end(&doc, static_cast<int32_t>(c.arg));
    case Op::Read: return doc_read(&doc, buffer, c.arg);
    case Op::ReadExact: return ReadExact(&doc, buffer, c.arg);
    case Op::Write: return doc_write(&doc, buffer, c.arg);
    // Closing reports nothing to its caller, so 0 stands for its result although the fake answers
    // kErrCloseFailed.
    case Op::Close: doc_close_file(&doc); return 0;
  }
  return 0;
}

TEST(Position, BookkeepingRules) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    TiffDoc doc;
    // Create, remove and open stay null because no operation of the table needs them.
    doc.io = IOFns{kIOFnsWide, nullptr, nullptr, nullptr, fake_close, fake_write, fake_read, fake_seek, {}};
    doc.fileHandle = 9;
    doc.filePos = c.filePos;
    doc.fileEnd = c.fileEnd;
    // Clearing the script for each row keeps the call count from adding up across rows.
    g = Script{};
    g.answer = c.answer;

    EXPECT_EQ(run(doc, c), c.result);
    EXPECT_EQ(g.calls, c.calls);
    EXPECT_EQ(doc.filePos, c.filePosAfter);
    EXPECT_EQ(doc.fileEnd, c.fileEndAfter);
    // Without a call the recorded handle is still 0, so it can be checked only in rows that expect
    // one.
    if (c.calls > 0) {
      EXPECT_EQ(g.handle, 9);
    }
    if (c.op == Op::Close) {
      // The handle is forgotten even though the close failed, so the same file is not closed
      // twice.
      EXPECT_EQ(doc.fileHandle, -1);
    }
  }
}

TEST(Position, ArgumentsReachTheTable) {
  TiffDoc doc;
  doc.io = IOFns{kIOFnsWide, nullptr, nullptr, nullptr, fake_close, fake_write, fake_read, fake_seek, {}};
  doc.fileHandle = 5;
  g = Script{};
  // The fake must answer the requested offset, as the seek compares the two and fails on a
  // difference.
  g.answer = 77;
  EXPECT_EQ(doc_seek(&doc, 77), 0);
  EXPECT_EQ(g.offset, 77);
  EXPECT_EQ(g.origin, 0);
  g.answer = 300;
  EXPECT_EQ(doc_seek_end(&doc, -4), 300);
  // An offset before the end stays negative on its way to the table, and the answer of 300 is
  // taken as the new position. Origins 0 and 2 are the start and the end, as for lseek.
  EXPECT_EQ(g.offset, -4);
  EXPECT_EQ(g.origin, 2);
  g.answer = 12;
  EXPECT_EQ(doc_write(&doc, "twelve bytes", 12), 12);
  EXPECT_EQ(g.count, 12u);
}

// After a failed write the position is lost, so returning to any offset makes
// a real seek even when the offset is where the file happened to be.
TEST(Position, FailedWriteForcesTheNextSeek) {
  TiffDoc doc;
  doc.io = IOFns{kIOFnsWide, nullptr, nullptr, nullptr, fake_close, fake_write, fake_read, fake_seek, {}};
  doc.fileHandle = 3;
  doc.filePos = 64;
  doc.fileEnd = 64;
  g = Script{};
  g.answer = kErrDiskFull;
  EXPECT_EQ(doc_write(&doc, "x", 1), kErrDiskFull);
  // The answer is the old offset on purpose. If the position were still recorded as 64, the seek
  // would return 0 without a call and the count below would be 0.
  g.answer = 64;
  g.calls = 0;
  EXPECT_EQ(doc_seek(&doc, 64), 0);
  EXPECT_EQ(g.calls, 1);
  EXPECT_EQ(doc.filePos, 64);
  // The failed byte must not count: the end stays at 64 and does not become 65.
  EXPECT_EQ(doc.fileEnd, 64u);
}

}  // namespace
