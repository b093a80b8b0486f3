// Every call the rewrite on close makes can fail, and writes can stop for
// good from any one of them on, as when the process is killed: the document
// is then byte for byte as it was, or, once the replacement has been made,
// the rewritten one; the close reports the failure; no temporary file stays.
#include <gtest/gtest.h>

#include "document/rewrite.h"
#include "fixtures/mem_io.h"
#include "fixtures/param_names.h"
#include "rewrite_fixture.h"
#include "support/tiff_vocabulary.h"
#include "tools/tiffbuild/tiff_builder.h"

namespace {

using rewrite::RewriteTest;
namespace fs = std::filesystem;
using platform::FileOperation;

constexpr uint32_t kInjected = platform::kErrorGenFailure;

// Three pages; the tests delete the second.
std::vector<uint8_t> ThreePages() {
  fixtures::TiffBuilder b(fixtures::ByteOrder::Big);
  for (int p = 1; p <= 3; ++p) {
    std::vector<std::vector<uint8_t>> strips;
    for (int s = 0; s < 3; ++s)
      strips.push_back(std::vector<uint8_t>(40 + 9 * s + p, static_cast<uint8_t>(p * 16 + s)));
    std::vector<fixtures::Entry> tags = fixtures::BasicImageTags(16, 9, 8, tiff::kCompressionPackBits, 3);
    tags.push_back(fixtures::Long(65000 + p, std::vector<uint32_t>(300, p)));  // data left in the file
    b.AddStripPage(strips, tags);
  }
  return b.Build();
}

using rewrite::Place;

struct Fault {
  FileOperation operation;
  bool sticky;
  const char *name;
};

const Fault kFaults[] = {
    {FileOperation::Open, false, "open"},           {FileOperation::Read, false, "read"},
    {FileOperation::Write, false, "write"},         {FileOperation::Seek, false, "seek"},
    {FileOperation::Close, false, "close"},         {FileOperation::Delete, false, "delete"},
    {FileOperation::Flush, false, "flush"},         {FileOperation::Replace, false, "replace"},
    {FileOperation::Write, true, "writes_cut_off"},
};

class RewriteFaults : public RewriteTest, public ::testing::WithParamInterface<Place> {
 protected:
  void SetUp() override {
    RewriteTest::SetUp();
    if (GetParam().otherFilesystem && !UseTwoFilesystems())
      GTEST_SKIP() << "/dev/shm and the build tree lie on one filesystem";
  }

  // The document opened, page 2 deleted, the rewrite asked for; before_ is
  // the file as the delete left it, the same every time.
  void Prepare() {
    fixtures::PutBytes(DocPath(), ThreePages());
    ASSERT_EQ(Open(DocPath()), 0);
    ASSERT_NO_FATAL_FAILURE(DeletePages(2, 2));
    ASSERT_EQ(ZemTiffDocPageCount(doc), 2);
    ASSERT_NO_FATAL_FAILURE(AskForRewrite());
    const std::vector<uint8_t> now = fixtures::FileBytes(DocPath());
    if (before_.empty()) before_ = now;
    ASSERT_EQ(now, before_);
  }

  // One closing with `fault` set at call `call`; false once the call never came.
  bool CloseWithFault(const Fault &fault, int call, int *reported) {
    Prepare();
    if (HasFatalFailure()) return false;
    platform::inject_file_fault(fault.operation, call, kInjected, fault.sticky);
    const int32_t rc = ZemTiffDocClose(doc);
    const bool taken = platform::file_fault_taken(fault.operation);
    platform::clear_file_faults();
    const int32_t lastError = ZemTiffError(doc);
    FreeDocument();

    const std::vector<uint8_t> now = fixtures::FileBytes(DocPath());
    const bool replaced = now == rewritten_;
    EXPECT_TRUE(replaced || now == before_) << "the document is neither the old one nor the new one";
    if (rc != 0) {
      ++*reported;
      EXPECT_EQ(lastError, rc);
      // Only the steps after the rename, which make it last, fail with the
      // new document in place.
      if (replaced) {
        EXPECT_TRUE(fault.operation == FileOperation::Flush || fault.operation == FileOperation::Delete);
      }
    } else {
      EXPECT_TRUE(replaced) << "a close that succeeded replaced the document";
    }
    if (!taken) {
      EXPECT_EQ(rc, 0);
    }
    ExpectNoTemporaryFile();
    return taken;
  }

  std::vector<uint8_t> before_;
  std::vector<uint8_t> rewritten_;
};

TEST_P(RewriteFaults, EveryFailingCallLeavesOneWholeDocument) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  ASSERT_EQ(ZemTiffDocClose(doc), 0) << ZemTiffError(doc);
  ExpectNoTemporaryFile();
  FreeDocument();
  rewritten_ = fixtures::FileBytes(DocPath());
  ASSERT_NE(rewritten_, before_);
  ASSERT_LT(rewritten_.size(), before_.size());

  for (const Fault &fault : kFaults) {
    int reported = 0, calls = 0;
    for (int call = 1; !HasFatalFailure(); ++call) {
      SCOPED_TRACE(std::string(fault.name) + " call " + std::to_string(call));
      if (!CloseWithFault(fault, call, &reported)) break;
      ++calls;
    }
    std::printf("[ note ] %s: %d calls, %d failures reported\n", fault.name, calls, reported);
    // The result of closing a file is never reported; every other call
    // the rewrite makes matters to some step.
    if (calls > 0 && fault.operation != FileOperation::Close) {
      EXPECT_GT(reported, 0) << fault.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Places, RewriteFaults, ::testing::ValuesIn(rewrite::kPlaces), fixtures::ParamName());

// The source on a host's table: its reads and seeks fail in turn; the
// rewrite passes each code up and leaves no copy.
class MemorySource : public RewriteTest {
 protected:
  void SetUp() override {
    RewriteTest::SetUp();
    fixtures::memio::Reset();
    ASSERT_EQ(ZemTiffNew(&doc), 0);
    ASSERT_EQ(fixtures::memio::Install(doc), 0);
    ASSERT_EQ(ZemtTagSetValues(ZemtTagListFind(ZemTiffDocTags(doc), kPropPath), 0, ZEMT_TYPE_ASCII, 0, "mem.tif"), 0);
    fixtures::memio::Put("mem.tif", ThreePages());
    ASSERT_EQ(ZemTiffDocOpen(doc), 0);
    ASSERT_NO_FATAL_FAILURE(DeletePages(2, 2));
    ASSERT_EQ(ZemTiffDocPageCount(doc), 2);
  }
};

TEST_F(MemorySource, EveryFailingReadAndSeekEndsTheRewriteWithItsCode) {
  const std::vector<uint8_t> before = fixtures::memio::Get("mem.tif");
  // A seek that fails lands nowhere: the driver says it missed its target.
  const std::pair<fixtures::memio::Op, int32_t> kFailures[] = {{fixtures::memio::Op::Read, kErrDiskFull},
                                                               {fixtures::memio::Op::Seek, kErrSeekFailed}};
  for (const auto &[op, code] : kFailures) {
    for (int call = 1;; ++call) {
      SCOPED_TRACE((op == fixtures::memio::Op::Read ? "read call " : "seek call ") + std::to_string(call));
      fixtures::memio::ResetCounts();
      fixtures::memio::Fail(op, call, kErrDiskFull);
      doc->filePos = -1;  // every run starts with a seek
      std::string copy;
      const int32_t rc = RecompressDocument(&copy, doc, 2);
      const bool reached = fixtures::memio::Count(op) >= call;
      fixtures::memio::ClearFaults();
      if (!reached) {
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(fs::exists(copy));
        fs::remove(copy);
        EXPECT_GT(call, 1);
        break;
      }
      EXPECT_EQ(rc, code);
      EXPECT_EQ(rewrite::entries(temp_), std::vector<std::string>{}) << "no copy stays";
    }
  }
  EXPECT_EQ(fixtures::memio::Get("mem.tif"), before);
}

TEST_F(MemorySource, ACloseDoesNotRenameWhatATableOfAHostsNames) {
  const std::vector<uint8_t> before = fixtures::memio::Get("mem.tif");
  std::ofstream("mem.tif") << "a local file of the same name";
  ASSERT_NO_FATAL_FAILURE(AskForRewrite());
  // The close walks the chain to its end, as a page count does, and reads
  // nothing more: no page is copied.
  fixtures::memio::ResetCounts();
  ASSERT_EQ(ZemTiffDocPageCount(doc), 2);
  const int walkReads = fixtures::memio::Count(fixtures::memio::Op::Read);
  fixtures::memio::ResetCounts();
  EXPECT_EQ(ZemTiffDocClose(doc), kErrNotSupported);
  EXPECT_LE(fixtures::memio::Count(fixtures::memio::Op::Read), walkReads) << "refused before any copy";
  EXPECT_EQ(fixtures::memio::Get("mem.tif"), before);
  std::ifstream local("mem.tif");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(local), {}), "a local file of the same name");
  fs::remove("mem.tif");
  EXPECT_EQ(rewrite::entries(temp_), std::vector<std::string>{});
}

}  // namespace
