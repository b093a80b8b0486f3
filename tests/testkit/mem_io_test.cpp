// The memory table is the fault-injection seam of every edit-path test, so
// its counting, its faults and its large mode are pinned down here.
#include <gtest/gtest.h>

#include "fixtures/mem_io.h"
#include "fixtures/param_names.h"
#include "oracle/oracle.h"
#include "tools/tiffbuild/tiff_builder.h"

namespace {

namespace memio = fixtures::memio;
using memio::Op;

// Files, counters, faults and the large mode belong to the memio namespace, not to a table, so
// they outlive a test. Resetting on both sides keeps them from reaching the next one.
class MemIoTest : public ::testing::Test {
 protected:
  void SetUp() override { memio::Reset(); }
  void TearDown() override { memio::Reset(); }
};

TEST_F(MemIoTest, WideAndAnsiTablesReachTheSameRegistry) {
  // The same name in two encodings. The last character before the extension takes two UTF-16 units
  // but four UTF-8 bytes, so the wide table has to convert it properly to find the file stored
  // under the UTF-8 name.
  const std::u16string widePath = u"d\u00e9j\u00e0-\U0001F600.tif";
  const std::string utf8Path = "d\xc3\xa9j\xc3\xa0-\xf0\x9f\x98\x80.tif";
  memio::Put(utf8Path, {1, 2, 3, 4, 5, 6});
  struct Case {
    IOFns table;
    const void *path;
    uintptr_t version;
  } cases[] = {{memio::WideTable(), widePath.c_str(), kIOFnsWide}, {memio::AnsiTable(), utf8Path.c_str(), kIOFnsAnsi}};
  for (const Case &c : cases) {
    EXPECT_EQ(c.table.version, c.version);
    // Just its address matters: it must arrive unchanged in the recorded call, like the creator 7.
    int dummyBase = 0;
    int32_t h = c.table.open(c.path, 0x30000, 7, &dummyBase, 2);
    ASSERT_GT(h, 0);
    EXPECT_EQ(memio::LastPathCall().path, utf8Path);
    EXPECT_EQ(memio::LastPathCall().wide, c.version == kIOFnsWide);
    EXPECT_EQ(memio::LastPathCall().creator, 7u);
    EXPECT_EQ(memio::LastPathCall().base, &dummyBase);
    uint8_t buf[4] = {};
    // From position 2 of six bytes, a read of four takes 3, 4, 5, 6 and ends at the end of the
    // file. The next read returns 0, which is no error.
    EXPECT_EQ(c.table.seek(h, 2, 0), 2);
    EXPECT_EQ(c.table.read(h, buf, 4), 4);
    EXPECT_EQ(buf[0], 3);
    EXPECT_EQ(buf[3], 6);
    EXPECT_EQ(c.table.read(h, buf, 4), 0) << "at the end";
    EXPECT_EQ(c.table.seek(h, 0, 2), 6) << "origin 2, offset 0 is the size";
    EXPECT_EQ(c.table.close(h), 0);
  }
  EXPECT_EQ(memio::Counts().open, 2);
  EXPECT_EQ(memio::OpenHandles(), 0);
}

TEST_F(MemIoTest, CreateWriteDeleteAndRefusals) {
  IOFns t = memio::AnsiTable();
  EXPECT_EQ(t.open("missing", 0, 0, nullptr, 2), kErrCannotOpen);
  int32_t h = t.create("new", 0, 0, nullptr, 0);
  ASSERT_GT(h, 0);
  const uint8_t data[] = {9, 8, 7};
  // Seeking past the end of an empty file is allowed; the write that follows extends it to 5 + 3 =
  // 8 bytes.
  EXPECT_EQ(t.seek(h, 5, 0), 5);
  EXPECT_EQ(t.write(h, data, 3), 3);
  EXPECT_EQ(memio::Get("new"), (std::vector<uint8_t>{0, 0, 0, 0, 0, 9, 8, 7})) << "a gap is zero-filled";
  // Origin 1 counts from the current position, 8 after the write, so -9 would land at -1 and is
  // refused.
  EXPECT_EQ(t.seek(h, -9, 1), kErrSeekFailed);
  EXPECT_EQ(t.close(h), 0);
  EXPECT_EQ(t.close(h), kErrInvalidHandle);

  int32_t ro = t.open("new", 0, 0, nullptr, 0);  // access bits 0: reading only
  ASSERT_GT(ro, 0);
  EXPECT_EQ(t.write(ro, data, 1), kErrAccessDenied);
  EXPECT_EQ(memio::Size("new"), 8u);
  // Deleted while `ro` is still open: the name goes at once, but the handle stays usable until it
  // is closed.
  EXPECT_EQ(t.remove("new", 0), 0);
  EXPECT_FALSE(memio::Exists("new"));
  EXPECT_EQ(t.remove("new", 0), kErrNotFound);
  uint8_t b = 0;
  EXPECT_EQ(t.read(ro, &b, 1), 1) << "an open handle keeps the bytes of a deleted file";
  EXPECT_EQ(t.close(ro), 0);
}

struct FaultCase {
  const char *name;
  Op op;
  // Counted from 1. With `sticky` the calls after the nth fail as well.
  int n;
  bool sticky;
  std::vector<bool> failures;  // outcome of calls 1..5 of the operation
};

class FaultTest : public MemIoTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, FailsExactlyTheNthCallOfAnOperation) {
  const FaultCase &c = GetParam();
  memio::Put("f", std::vector<uint8_t>(64, 1));
  IOFns t = memio::WideTable();
  int32_t h = t.open(u"f", 0, 0, nullptr, 2);
  ASSERT_GT(h, 0);
  // The fault returns kErrDiskFull even for reads and seeks, so an injected failure can be told
  // from the results expected of the other calls.
  memio::Fail(c.op, c.n, kErrDiskFull, c.sticky);
  for (size_t i = 0; i < c.failures.size(); ++i) {
    uint8_t buf[2] = {};
    // Operations other than Read and Write end up as a seek, so a row for another one needs its
    // own branch. Five reads of two bytes use 10 of the 64 bytes and never meet the end.
    int32_t r = c.op == Op::Read ? t.read(h, buf, 2) : c.op == Op::Write ? t.write(h, buf, 2) : t.seek(h, 10, 0);
    EXPECT_EQ(r == kErrDiskFull, c.failures[i]) << "case n=" << c.n << " call " << i + 1 << " result " << r;
  }
  // Relies on every row listing five outcomes, because the loop makes one call for each.
  EXPECT_EQ(memio::Count(c.op), 5) << "failed calls are counted too";
  t.close(h);
}

INSTANTIATE_TEST_SUITE_P(
    MemIo, FaultTest,
    ::testing::Values(FaultCase{"FirstRead", Op::Read, 1, false, {true, false, false, false, false}},
                      FaultCase{"ThirdRead", Op::Read, 3, false, {false, false, true, false, false}},
                      FaultCase{"SecondWriteOnwards", Op::Write, 2, true, {false, true, true, true, true}},
                      FaultCase{"FourthSeek", Op::Seek, 4, false, {false, false, false, true, false}}),
    fixtures::ParamName());

TEST_F(MemIoTest, AFailedReadLeavesThePositionAlone) {
  memio::Put("f", {10, 11, 12, 13});
  IOFns t = memio::WideTable();
  int32_t h = t.open(u"f", 0, 0, nullptr, 2);
  // The failing read must not move past the first byte: the retry has to return 10, not 11.
  memio::Fail(Op::Read, 1, kErrReadFailed);
  uint8_t b = 0;
  EXPECT_EQ(t.read(h, &b, 1), kErrReadFailed);
  EXPECT_EQ(t.read(h, &b, 1), 1);
  EXPECT_EQ(b, 10);
  t.close(h);
}

TEST_F(MemIoTest, LargeModeTracksSizeWithoutStoringBytes) {
  // The first 16 bytes of a file are kept; beyond them the size alone is tracked, so the test can
  // pass 2 GiB without using that much memory.
  memio::SetLarge(16);
  IOFns t = memio::WideTable();
  int32_t h = t.create(u"big", 0, 0, nullptr, 0);
  std::vector<uint8_t> chunk(1 << 20, 0x5A);
  // 2047 MiB and then one more MiB: the last write passes 2^31 - 1.
  for (int i = 0; i < 2048; ++i) ASSERT_EQ(t.write(h, chunk.data(), static_cast<uint32_t>(chunk.size())), 1 << 20);
  EXPECT_EQ(memio::Size("big"), uint64_t{1} << 31);
  EXPECT_EQ(memio::Get("big").size(), 16u);
  EXPECT_EQ(memio::Get("big")[15], 0x5A);
  // 16 bytes before 2^31, so of the 32 bytes asked for below 16 remain.
  EXPECT_EQ(t.seek(h, 0x7FFFFFF0, 0), 0x7FFFFFF0);
  uint8_t buf[32];
  EXPECT_EQ(t.read(h, buf, 32), 16) << "the end is at 2^31";
  EXPECT_EQ(buf[0], 0) << "bytes past the threshold read as zeros";
  // The size 2^31 does not fit a signed 32-bit result and comes back negative; the cast recovers
  // the position.
  EXPECT_EQ(static_cast<uint32_t>(t.seek(h, 0, 2)), 0x80000000u)
      << "positions wrap to 32 bits like a 32-bit file system";
  t.close(h);
}

// The seam the edit-path tests rely on: a document kept in memory, opened
// by the driver through the installed table, of either width.
struct WidthCase {
  const char *name;
  bool wide;
};

class TableWidth : public MemIoTest, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(TableWidth, DriverOpensADocumentThroughTheTable) {
  const bool wide = GetParam().wide;
  fixtures::TiffBuilder b;
  b.AddStripPage({{1, 2, 3}}, fixtures::BasicImageTags(3, 1));
  b.AddStripPage({{4, 5}}, fixtures::BasicImageTags(2, 1));
  memio::Put("doc.tif", b.Build());
  // Clears the counters after the setup, so the read count below belongs to the driver.
  memio::ResetCounts();
  TiffDoc *doc = nullptr;
  ASSERT_EQ(ZemTiffNew(&doc), 0);
  // The table has to be installed before the document is opened, or the driver would not find
  // "doc.tif", which exists just in memory.
  ASSERT_EQ(memio::Install(doc, wide), 0);
  ASSERT_EQ(oracle::SetTextProperty(ZemTiffDocTags(doc), kPropPath, "doc.tif"), 0);
  EXPECT_EQ(ZemTiffDocOpen(doc), 0);
  EXPECT_EQ(memio::LastPathCall().path, "doc.tif");
  EXPECT_EQ(memio::LastPathCall().wide, wide);
  EXPECT_EQ(ZemTiffDocPageCount(doc), 2);
  // A lower bound, because how many reads the driver needs is its own affair.
  EXPECT_GE(memio::Counts().read, 1);
  EXPECT_EQ(ZemTiffDocClose(doc), 0);
  // Checked before ZemTiffFree, so it is ZemTiffDocClose that must have closed the file.
  EXPECT_EQ(memio::OpenHandles(), 0);
  ZemTiffFree(doc);
}

INSTANTIATE_TEST_SUITE_P(MemIo, TableWidth, ::testing::Values(WidthCase{"Wide", true}, WidthCase{"Ansi", false}),
                         fixtures::ParamName());

TEST(DriverLibrary, SetupFillsTheTableThroughTheLoadedLibrary) {
  std::string why;
  const oracle::DriverTable *t = oracle::LoadDriver(&why);
  // Asserted because the table is dereferenced right after; `why` carries the loader's reason into
  // the message.
  ASSERT_NE(t, nullptr) << why;
  EXPECT_EQ(t->version, static_cast<uint32_t>(kZemInterfaceVersion));
  EXPECT_NE(t->SetIOFns, nullptr);
  EXPECT_EQ(t->SetIOFnsW, t->SetIOFns) << "one entry point under two names";
}

}  // namespace
