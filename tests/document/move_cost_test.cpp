// A move costs I/O in proportion to the pages whose place changes, not to
// the document: on a document of 2,000 pages already indexed, each page of
// the span is one read (and at most one seek), the commit reads the link it
// is about to replace once more, and the copies and the link are two
// writes.
#include <algorithm>
#include <numeric>

#include "edit_fixture.h"

namespace {

constexpr int kCostPages = 2000;

struct CostCase {
  const char *name;
  int first, last, dest;
  int span;         // pages whose place changes
  int callsAtMost;  // reads, seeks and writes together
};

const CostCase kCostCases[] = {
    {"first_page_to_the_end", 1, 1, kCostPages + 1, kCostPages, 2 * kCostPages + 8},
    {"last_page_to_the_front", kCostPages, kCostPages, 1, kCostPages, 2 * kCostPages + 8},
    {"one_page_across_ten", 1000, 1000, 1011, 11, 2 * 11 + 8},
    {"last_two_before_the_page_before_them", kCostPages - 1, kCostPages, kCostPages - 2, 3, 14},
};

// The page order after moving `first` to `last` before `dest`.
PageOrder Moved(const CostCase &c) {
  PageOrder order(kCostPages);
  std::iota(order.begin(), order.end(), 1);
  const auto begin = order.begin() + (c.first - 1), end = order.begin() + c.last;
  const auto to = order.begin() + (c.dest - 1);
  if (c.dest < c.first) {
    std::rotate(to, begin, end);
  } else {
    std::rotate(begin, end, to);
  }
  return order;
}

class MoveCost : public EditTest, public ::testing::WithParamInterface<CostCase> {};

TEST_P(MoveCost, CallsFollowTheSpan) {
  const CostCase &c = GetParam();
  const std::vector<uint8_t> original = DistinctPages(kCostPages, fixtures::ByteOrder::Little).Build();
  OpenDocument(original);
  ASSERT_EQ(ZemTiffDocPageCount(doc), kCostPages);
  const oracle::DocumentState before = StateOf(original);
  memio::ResetCounts();

  ASSERT_EQ(ZemTiffDocPageMove(doc, c.first, c.last, c.dest), 0);
  const memio::CallCounts counts = memio::Counts();
  // One more read and seek where the walk meets the end of the chain again,
  // and one of each for the commit's look at the link.
  EXPECT_LE(counts.read, c.span + 2);
  EXPECT_LE(counts.seek, c.span + 4);
  EXPECT_EQ(counts.write, 2);
  EXPECT_LE(counts.read + counts.seek + counts.write, c.callsAtMost);
  ExpectDocument(Bytes(), Reordered(before, Moved(c)));
}

INSTANTIATE_TEST_SUITE_P(Document, MoveCost, ::testing::ValuesIn(kCostCases), fixtures::ParamName());

}  // namespace
