// What a second writer meets while another handle holds the document: a
// share mode that refuses writers refuses it at its open, with the sharing
// code, and an edit batch open in another process keeps its edits waiting
// for the writer lock up to kPropLockWait and then refuses them as busy,
// the document left as the batch leaves it.
#include <gtest/gtest.h>
#include <fstream>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "concurrency/document_view.h"
#include "concurrency/edits.h"
#include "concurrency/processes.h"
#include "fixtures/files.h"
#include "fixtures/settings_file.h"
#include "oracle/oracle.h"

namespace concurrency {
namespace {

const bool kSharingSettingsInstalled = fixtures::InstallSettings("zem_concurrency_sharing", "");

// A child process that runs `hold`, tells the parent what it answered,
// waits until the parent lets it go on, then runs `release` and tells
// what that answered.
class HoldingChild {
 public:
  HoldingChild(const std::function<int32_t()> &hold, const std::function<int32_t()> &release) {
    pid_ = StartChild([&] {
      ready_.closeRead();
      go_.closeWrite();
      done_.closeRead();
      int32_t rc = hold();
      if (!ready_.Send(&rc, sizeof rc)) return 2;
      go_.AwaitClose();
      rc = release();
      return done_.Send(&rc, sizeof rc) ? 0 : 3;
    });
    ready_.closeWrite();
    go_.closeRead();
    done_.closeWrite();
    if (pid_ < 0 || !ready_.Receive(&held_, sizeof held_)) held_ = kErrInvalidHandle;
  }
  ~HoldingChild() { Release(); }

  int32_t held() const { return held_; }

  // What `release` answered, once the child ended with 0.
  int32_t Release() {
    if (pid_ < 0) return released_;
    go_.closeWrite();
    if (!done_.Receive(&released_, sizeof released_)) released_ = kErrInvalidHandle;
    const ChildEnd end = WaitChild(pid_);
    pid_ = -1;
    if (!end.exited || end.status != 0) released_ = kErrInvalidHandle;
    return released_;
  }

 private:
  Pipe ready_, go_, done_;
  pid_t pid_ = -1;
  int32_t held_ = 0;
  int32_t released_ = kErrInvalidHandle;
};

class SecondWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kSharingSettingsInstalled);
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char &ch : name)
      if (ch == '/') ch = '_';
    path_ = fixtures::ScratchPath(name);
    original_ = TestDocument(6, fixtures::ByteOrder::Little);
    fixtures::PutBytes(path_, original_);
  }
  void TearDown() override {
    std::remove(path_.c_str());
    std::remove((path_ + ".serial").c_str());
  }

  DocumentView View(const std::string &path) {
    DocumentView view;
    std::string where;
    EXPECT_EQ(ReadDriverView(path, &view, &where), 0) << where;
    return view;
  }

  // What the document looks like after `edits` in turn, made on a copy.
  DocumentView ViewAfter(const std::vector<const Edit *> &edits, oracle::DocumentState *state) {
    const std::string copy = path_ + ".serial";
    fixtures::PutBytes(copy, original_);
    EXPECT_EQ(ApplyInTurn(copy, edits), "");
    *state = oracle::ReadDocumentState(copy);
    return View(copy);
  }

  // The document is in the state that `edits` in turn make, for the
  // driver and for libtiff.
  void ExpectDocumentAfter(const std::vector<const Edit *> &edits) {
    oracle::DocumentState expected;
    const DocumentView view = ViewAfter(edits, &expected);
    EXPECT_EQ(Describe(View(path_)), Describe(view));
    EXPECT_TRUE(View(path_) == view);
    const oracle::DocumentState state = oracle::ReadDocumentState(path_);
    EXPECT_TRUE(state == expected) << oracle::DescribeState(state);
    EXPECT_TRUE(state.messages.empty()) << oracle::DescribeState(state);
  }

  std::string path_;
  std::vector<uint8_t> original_;
};

// ---- a share mode that refuses writers -----------------------------------------

struct SharingCase {
  const char *name;
  uint32_t firstFlags;  // of the handle that holds the document
  bool elsewhere;       // that handle is another process's
  uint32_t secondFlags;
  int32_t expected;  // what the second handle's open answers
};

const SharingCase kSharingCases[] = {
    {"ReaderRefusingWritersThenWriter", 0x20, true, 2, kErrSharingViolation},
    // With the default flags the refused open never makes the file anew.
    {"ReaderRefusingWritersThenDefaultFlags", 0x20, true, kOpenFlagCreate | 2, kErrSharingViolation},
    {"WriterRefusingWritersThenWriteOnly", 0x22, true, 1, kErrSharingViolation},
    {"WriterRefusingWritersThenWriterRefusingWriters", 0x22, true, 0x22, kErrSharingViolation},
    {"ReaderRefusingWritersThenReader", 0x20, true, 0, 0},
    {"SameProcessReaderRefusingWritersThenWriter", 0x20, false, 2, kErrSharingViolation},
    {"SameProcessWriterRefusingWritersThenDefaultFlags", 0x22, false, kOpenFlagCreate | 2, kErrSharingViolation},
    {"SameProcessWriterRefusingWritersThenReader", 0x22, false, 0, 0},
};

class ShareModeTest : public SecondWriterTest, public ::testing::WithParamInterface<SharingCase> {};

TEST_P(ShareModeTest, ASecondWriterIsRefusedAtItsOpen) {
  const SharingCase &c = GetParam();
  const DocumentView before = View(path_);
  const auto attempt = [&] {
    TiffDoc *second = nullptr;
    HandleOptions options;
    options.openFlags = c.secondFlags;
    EXPECT_EQ(OpenForEditing(path_, options, &second), c.expected);
    if (c.expected != 0) {
      EXPECT_EQ(ZemTiffError(second), c.expected);
      EXPECT_STRNE(ZemTiffErrorText(c.expected), "unknown error");
    } else {
      EXPECT_EQ(ZemTiffDocPageCount(second), 6);
    }
    EXPECT_EQ(ZemTiffFree(second), 0);
    EXPECT_EQ(fixtures::FileBytes(path_), original_);
  };
  // The holder edits after the refusal: the refused handle left it alone.
  const Edit holderEdit = Move(6, 6, 1);
  TiffDoc *first = nullptr;
  HandleOptions holding;
  holding.openFlags = c.firstFlags;
  if (c.elsewhere) {
    HoldingChild holder([&] { return OpenForEditing(path_, holding, &first); },
                        [&] {
                          const int32_t rc = (c.firstFlags & 3) != 0 ? holderEdit.apply(first) : 0;
                          const int32_t closed = ZemTiffDocClose(first);
                          ZemTiffFree(first);
                          return rc != 0 ? rc : closed;
                        });
    ASSERT_EQ(holder.held(), 0);
    attempt();
    EXPECT_EQ(holder.Release(), 0);
  } else {
    ASSERT_EQ(OpenForEditing(path_, holding, &first), 0);
    attempt();
    if ((c.firstFlags & 3) != 0) {
      EXPECT_EQ(holderEdit.apply(first), 0);
    }
    EXPECT_EQ(ZemTiffDocClose(first), 0);
    EXPECT_EQ(ZemTiffFree(first), 0);
  }
  if ((c.firstFlags & 3) != 0) {
    ExpectDocumentAfter({&holderEdit});
  } else {
    EXPECT_TRUE(View(path_) == before);
  }
  // Once the holder let go, a writer gets in.
  TiffDoc *later = nullptr;
  EXPECT_EQ(OpenForEditing(path_, {}, &later), 0);
  EXPECT_EQ(ZemTiffDocPageMove(later, 1, 1, 3), 0);
  EXPECT_EQ(ZemTiffDocClose(later), 0);
  ZemTiffFree(later);
}

std::string SharingName(const ::testing::TestParamInfo<SharingCase> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Cases, ShareModeTest, ::testing::ValuesIn(kSharingCases), SharingName);

// A writer that has not written yet holds read access only, so a reader
// refusing writers still opens after it. That refuses the writer's edits
// while the reader holds the document, and no longer: nothing is written,
// and once the reader is gone the same handle edits.
TEST_F(SecondWriterTest, AReaderRefusingWritersHoldsOffAnEarlierWriterOnlyWhileItHolds) {
  for (const bool elsewhere : {true, false}) {
    SCOPED_TRACE(elsewhere ? "the reader is another process" : "the reader is of this process");
    const std::vector<uint8_t> before = fixtures::FileBytes(path_);
    TiffDoc *writer = nullptr;
    ASSERT_EQ(OpenForEditing(path_, {}, &writer), 0);
    ASSERT_EQ(ZemTiffDocPageCount(writer), 6);
    TiffDoc *reader = nullptr;
    HandleOptions refusing;
    refusing.openFlags = 0x20;
    const auto refused_edit = [&] {
      EXPECT_EQ(ZemTiffDocPageMove(writer, 6, 6, 1), kErrSharingViolation);
      EXPECT_EQ(fixtures::FileBytes(path_), before);
    };
    if (elsewhere) {
      HoldingChild holder([&] { return OpenForEditing(path_, refusing, &reader); },
                          [&] {
                            ZemTiffDocClose(reader);
                            return ZemTiffFree(reader);
                          });
      ASSERT_EQ(holder.held(), 0);
      refused_edit();
      EXPECT_EQ(holder.Release(), 0);
    } else {
      ASSERT_EQ(OpenForEditing(path_, refusing, &reader), 0);
      refused_edit();
      EXPECT_EQ(ZemTiffDocClose(reader), 0);
      EXPECT_EQ(ZemTiffFree(reader), 0);
    }
    const Edit move = Move(6, 6, 1);
    EXPECT_EQ(move.apply(writer), 0);
    EXPECT_EQ(ZemTiffDocClose(writer), 0);
    EXPECT_EQ(ZemTiffFree(writer), 0);
    ExpectDocumentAfter({&move});
    // The next round starts from the document as it was.
    std::ofstream(path_, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(before.data()), static_cast<std::streamsize>(before.size()));
  }
}

// ---- an edit batch held open in another process ------------------------------------

constexpr uint32_t kLockWaitMs = 150;

struct BusyCase {
  const char *name;
  Edit edit;
  bool commit;  // the batch is committed in the end, else given up
};

std::vector<BusyCase> BusyCases() {
  std::vector<BusyCase> cases;
  const std::pair<const char *, Edit> edits[] = {
      {"PageClose", SetDescription(4, LongText('e'))},
      {"Move", Move(5, 5, 1)},
      {"Delete", Delete(3, 3)},
      // A page opened for writing holds the lock from its open on.
      {"Append", AppendPage(210)},
      {"Batch", Batch({Delete(6, 6), Move(1, 1, 3)})},
  };
  for (const auto &[name, edit] : edits) {
    cases.push_back({name, edit, true});
    cases.push_back({name, edit, false});
  }
  return cases;
}

// The edits of the batch the other process holds open.
const std::vector<Edit> &HeldEdits() {
  static const std::vector<Edit> edits = {SetDescription(2, LongText('f')), Move(1, 1, 4)};
  return edits;
}

class HeldBatchTest : public SecondWriterTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(HeldBatchTest, AnEditWaitsForTheLockThenIsRefusedAsBusy) {
  const BusyCase c = BusyCases().at(GetParam());
  // This handle reads the document before the batch begins.
  TiffDoc *doc = nullptr;
  HandleOptions options;
  options.lockWait = kLockWaitMs;
  ASSERT_EQ(OpenForEditing(path_, options, &doc), 0);
  ASSERT_EQ(ZemTiffDocPageCount(doc), 6);

  // The other process makes the batch's edits and keeps it open.
  const Edit batch = Batch(HeldEdits());
  TiffDoc *other = nullptr;
  HoldingChild holder(
      [&] {
        int32_t rc = OpenForEditing(path_, {}, &other);
        if (rc == 0) rc = ZemTiffDocEditBegin(other);
        for (const Edit &edit : HeldEdits())
          if (rc == 0) rc = edit.apply(other);
        return rc;
      },
      [&] {
        int32_t rc = c.commit ? ZemTiffDocEditCommit(other) : ZemTiffDocEditAbort(other);
        const int32_t closed = ZemTiffDocClose(other);
        ZemTiffFree(other);
        return rc != 0 ? rc : closed;
      });
  ASSERT_EQ(holder.held(), 0);

  const std::vector<uint8_t> during = fixtures::FileBytes(path_);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(c.edit.apply(doc), kErrDocumentBusy);
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::milliseconds(kLockWaitMs));
  EXPECT_EQ(ZemTiffError(doc), kErrDocumentBusy);
  // Refused, the edit wrote nothing, and readers still see the document
  // as it was before the batch.
  EXPECT_EQ(fixtures::FileBytes(path_), during);
  ExpectDocumentAfter({});

  ASSERT_EQ(holder.Release(), 0);
  if (c.commit) {
    ExpectDocumentAfter({&batch});
  } else {
    ExpectDocumentAfter({});
  }
  // Tried again, the edit finds the document written since this handle
  // read it (the batch's commit, or the bytes its abort took back), and
  // is refused; the handle indexes the chain anew and the next try lands
  // on the document as the batch left it.
  EXPECT_EQ(c.edit.apply(doc), kErrDocumentChanged);
  EXPECT_EQ(c.edit.apply(doc), 0);
  EXPECT_EQ(ZemTiffDocClose(doc), 0);
  ZemTiffFree(doc);
  if (c.commit) {
    ExpectDocumentAfter({&batch, &c.edit});
  } else {
    ExpectDocumentAfter({&c.edit});
  }
}

std::string BusyName(const ::testing::TestParamInfo<size_t> &info) {
  const BusyCase c = BusyCases().at(info.param);
  return std::string(c.name) + (c.commit ? "ThenCommit" : "ThenAbort");
}

INSTANTIATE_TEST_SUITE_P(Edits, HeldBatchTest, ::testing::Range<size_t>(0, BusyCases().size()), BusyName);

}  // namespace
}  // namespace concurrency
