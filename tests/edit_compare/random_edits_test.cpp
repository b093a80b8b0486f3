// Random runs of page moves and deletes on documents libtiff wrote, through
// the built driver library as a host loads it. After every operation libtiff
// must read the document silently with the pages in the order the
// operations imply, each page as it was; and a fresh handle on the file must
// index the same chain as the handle that edited it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fixtures/files.h"
#include "oracle/oracle.h"
#include "support/tags.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPages = 9;
constexpr int kOperations = 40;

struct EditRun {
  bool bigEndian;
  uint32_t seed;
};

std::string run_name(const ::testing::TestParamInfo<EditRun> &info) {
  return std::string(info.param.bigEndian ? "Motorola" : "Intel") + "_seed" + std::to_string(info.param.seed);
}

// Pages told apart by their strips, sizes and descriptions.
std::vector<oracle::LibtiffPage> source_pages() {
  std::vector<oracle::LibtiffPage> pages;
  for (int p = 0; p < kPages; ++p) {
    oracle::LibtiffPage page;
    page.width = 8 + 4 * static_cast<uint32_t>(p);
    page.rowsPerStrip = 2;
    for (int s = 0; s <= p % 3; ++s) {
      std::vector<uint8_t> strip(page.width * page.rowsPerStrip);
      for (size_t i = 0; i < strip.size(); ++i) strip[i] = static_cast<uint8_t>(p * 37 + s * 11 + i);
      page.strips.push_back(strip);
    }
    page.description = "page " + std::to_string(p + 1) + std::string(static_cast<size_t>(p) * 3, '+');
    pages.push_back(page);
  }
  return pages;
}

std::vector<uint32_t> index_values(ZemtTagList *props, uint32_t id) {
  ZemtTag *tag = ZemtTagListFind(props, id);
  std::vector<uint32_t> values(tag_count(tag));
  if (!values.empty()) ZemtTagGetValues(tag, 0, ZEMT_TYPE_LONG, static_cast<uint32_t>(values.size()), values.data());
  return values;
}

class RandomEdits : public ::testing::TestWithParam<EditRun> {
 protected:
  void SetUp() override {
    std::string why;
    table_ = oracle::LoadDriver(&why);
    ASSERT_NE(table_, nullptr) << why;
    const std::string name = run_name(::testing::TestParamInfo<EditRun>(GetParam(), 0));
    path_ = fixtures::ScratchPath("random_edits_" + name);
    scratch_ = path_ + ".state.tif";
    ASSERT_TRUE(oracle::WriteLibtiffDocument(path_, source_pages(), GetParam().bigEndian));
    const oracle::DocumentState original = oracle::ReadDocumentState(path_);
    ASSERT_EQ(original.pages.size(), static_cast<size_t>(kPages)) << oracle::DescribeState(original);
    originals_ = original.pages;
    for (int p = 0; p < kPages; ++p) order_.push_back(p);
  }

  void TearDown() override {
    if (doc_ != nullptr) table_->Free(doc_);
    fs::remove(path_);
  }

  // Where a fresh handle on the file indexes its pages.
  void ExpectFreshIndexAgrees() {
    TiffDoc *fresh = nullptr;
    ASSERT_EQ(oracle::OpenDocument(*table_, path_, 0, &fresh), 0);
    ASSERT_EQ(table_->DocPageCount(fresh), static_cast<int32_t>(order_.size()));
    ZemtTagList *edited = table_->DocTags(doc_), *reread = table_->DocTags(fresh);
    EXPECT_EQ(index_values(reread, kPropIfdOffsets), index_values(edited, kPropIfdOffsets));
    EXPECT_EQ(index_values(reread, kPropIfdEntryCounts), index_values(edited, kPropIfdEntryCounts));
    table_->Free(fresh);
  }

  void ExpectDocumentInOrder() {
    const oracle::DocumentState state = oracle::ReadDocumentState(path_);
    ASSERT_TRUE(state.opened) << oracle::DescribeState(state);
    EXPECT_TRUE(state.messages.empty()) << oracle::DescribeState(state);
    ASSERT_EQ(state.pages.size(), order_.size()) << oracle::DescribeState(state);
    for (size_t p = 0; p < order_.size(); ++p)
      EXPECT_EQ(state.pages[p], originals_[static_cast<size_t>(order_[p])]) << "page " << p + 1;
  }

  const oracle::DriverTable *table_ = nullptr;
  TiffDoc *doc_ = nullptr;
  std::string path_, scratch_;
  std::vector<oracle::PageState> originals_;
  std::vector<int> order_;  // original page (0-based) now at each place
};

TEST_P(RandomEdits, EveryOperationLeavesTheOrderItImplies) {
  ASSERT_EQ(oracle::OpenDocument(*table_, path_, 2, &doc_), 0);
  ASSERT_EQ(table_->DocPageCount(doc_), kPages);
  std::mt19937 random(GetParam().seed);
  for (int op = 0; op < kOperations && !order_.empty(); ++op) {
    const int count = static_cast<int>(order_.size());
    std::uniform_int_distribution<int> page(1, count);
    int first = page(random), last = page(random);
    if (first > last) std::swap(first, last);
    const bool remove = count > 2 && random() % 4 == 0;
    if (remove) {
      if (last - first + 1 == count) --last;  // one page stays, so that libtiff has a document to read
      SCOPED_TRACE("delete " + std::to_string(first) + "-" + std::to_string(last));
      ASSERT_EQ(table_->DocPageDelete(doc_, first, last), 0) << table_->Error(doc_);
      order_.erase(order_.begin() + first - 1, order_.begin() + last);
    } else {
      // A destination outside the run: before `first` or after `last`.
      std::uniform_int_distribution<int> place(1, count + 1 - (last - first + 1));
      int dest = place(random);
      if (dest >= first) dest += last - first + 1;
      SCOPED_TRACE("move " + std::to_string(first) + "-" + std::to_string(last) + " before " + std::to_string(dest));
      ASSERT_EQ(table_->DocPageMove(doc_, first, last, dest), 0) << table_->Error(doc_);
      std::vector<int> run(order_.begin() + first - 1, order_.begin() + last);
      std::vector<int> rest;
      for (int p = 0; p < count; ++p)
        if (p < first - 1 || p >= last) rest.push_back(order_[static_cast<size_t>(p)]);
      const int insertAt = dest > last ? dest - 1 - static_cast<int>(run.size()) : dest - 1;
      rest.insert(rest.begin() + insertAt, run.begin(), run.end());
      order_ = rest;
    }
    ASSERT_NO_FATAL_FAILURE(ExpectDocumentInOrder());
    ASSERT_NO_FATAL_FAILURE(ExpectFreshIndexAgrees());
  }
}

INSTANTIATE_TEST_SUITE_P(Documents, RandomEdits,
                         ::testing::Values(EditRun{false, 1}, EditRun{false, 2}, EditRun{false, 3}, EditRun{true, 1},
                                           EditRun{true, 2}, EditRun{true, 3}),
                         run_name);

}  // namespace
