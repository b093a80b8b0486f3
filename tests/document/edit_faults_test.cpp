// Move and delete cut short at every call: each read, write and seek of the
// edit failing in turn, and every write from the n-th on failing as a killed
// process would leave them. The document is then exactly as it was or
// exactly as it should be after, and the handle's index agrees with it.
#include <string>
#include <tuple>

#include "edit_fixture.h"

namespace {

using fixtures::ByteOrder;

enum class Edit { Move, Delete };

struct FaultCase {
  const char *name;
  Edit edit;
  int pages, first, last, dest;
  PageOrder after;
};

const FaultCase kFaultCases[] = {
    {"move_three_four_before_one", Edit::Move, 5, 3, 4, 1, {3, 4, 1, 2, 5}},
    {"move_one_to_the_end", Edit::Move, 3, 1, 1, 4, {2, 3, 1}},
    {"move_last_before_second", Edit::Move, 4, 4, 4, 2, {1, 4, 2, 3}},
    {"delete_first", Edit::Delete, 3, 1, 1, 0, {2, 3}},
    {"delete_middle_run", Edit::Delete, 5, 2, 4, 0, {1, 5}},
    {"delete_every_page", Edit::Delete, 3, 1, 3, 0, {}},
};

struct Injected {
  memio::Op op;
  const char *name;
  int32_t code;
};

const Injected kInjected[] = {
    {memio::Op::Read, "read", kErrReadFailed},
    {memio::Op::Write, "write", kErrDiskFull},
    {memio::Op::Seek, "seek", kErrSeekFailed},
};

class EditFaults : public EditTest, public ::testing::WithParamInterface<std::tuple<FaultCase, ByteOrder>> {
 protected:
  void SetUp() override {
    EditTest::SetUp();
    original_ = DistinctPages(Case().pages, std::get<1>(GetParam())).Build();
    before_ = StateOf(original_);
    ASSERT_TRUE(before_.messages.empty()) << oracle::DescribeState(before_);
    after_ = Reordered(before_, Case().after);
  }

  const FaultCase &Case() const { return std::get<0>(GetParam()); }

  // A fresh handle on the original document, its calls counted from here.
  void Begin() {
    ASSERT_NO_FATAL_FAILURE(StartAfresh());
    OpenDocument(original_);
    memio::ResetCounts();
  }

  int32_t RunEdit() {
    const FaultCase &c = Case();
    return c.edit == Edit::Move ? ZemTiffDocPageMove(doc, c.first, c.last, c.dest)
                                : ZemTiffDocPageDelete(doc, c.first, c.last);
  }

  // Nothing is left to fail once the link that makes the edit visible is
  // written, and nothing is written after it: a failure is reported exactly
  // when the document is as it was, success exactly when it is as it should
  // be after.
  void ExpectBeforeOrAfter(int32_t result) {
    memio::ClearFaults();
    const std::vector<uint8_t> bytes = Bytes();
    const oracle::DocumentState state = StateOf(bytes);
    EXPECT_TRUE(state.messages.empty()) << oracle::DescribeState(state);
    if (result != 0) {
      EXPECT_EQ(ZemTiffError(doc), result);
      EXPECT_EQ(state, before_) << "a failed edit changed the document\n" << oracle::DescribeState(state);
    } else {
      EXPECT_EQ(state, after_) << "a successful edit left\n" << oracle::DescribeState(state);
    }
    EXPECT_EQ(FreshIndex(bytes), WholeIndex()) << "the index disagrees with the file's chain";
  }

  std::vector<uint8_t> original_;
  oracle::DocumentState before_, after_;
};

TEST_P(EditFaults, EveryCallFailingInTurn) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  ASSERT_EQ(RunEdit(), 0);
  const memio::CallCounts counts = memio::Counts();
  ExpectBeforeOrAfter(0);
  ASSERT_GT(counts.write, 0);
  for (const Injected &fault : kInjected) {
    const int calls = fault.op == memio::Op::Read    ? counts.read
                      : fault.op == memio::Op::Write ? counts.write
                                                     : counts.seek;
    for (int n = 1; n <= calls; ++n) {
      SCOPED_TRACE(std::string(fault.name) + " " + std::to_string(n) + " of " + std::to_string(calls) + " fails");
      ASSERT_NO_FATAL_FAILURE(Begin());
      memio::Fail(fault.op, n, fault.code);
      const int32_t result = RunEdit();
      EXPECT_NE(result, 0) << "every call the edit makes is needed for it";
      ExpectBeforeOrAfter(result);
    }
  }
}

TEST_P(EditFaults, WritesCutOffFromEachOnward) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  ASSERT_EQ(RunEdit(), 0);
  const int writes = memio::Count(memio::Op::Write);
  for (int n = 1; n <= writes; ++n) {
    SCOPED_TRACE("writes cut off from " + std::to_string(n) + " of " + std::to_string(writes));
    ASSERT_NO_FATAL_FAILURE(Begin());
    memio::Fail(memio::Op::Write, n, kErrDiskFull, true);
    const int32_t result = RunEdit();
    EXPECT_EQ(result, kErrDiskFull);
    ExpectBeforeOrAfter(result);
  }
}

INSTANTIATE_TEST_SUITE_P(Document, EditFaults,
                         ::testing::Combine(::testing::ValuesIn(kFaultCases), fixtures::BothOrders()),
                         fixtures::ParamName());

}  // namespace
