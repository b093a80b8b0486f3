// The overlap check of page close knows the directories an edit took out of
// the chain as well as those the index holds, whether it first looks before
// the edit or after.
#include <functional>
#include <tuple>

#include "document/index.h"
#include "edit_fixture.h"
#include "support/tiff_vocabulary.h"

namespace {

// Each case pairs a name with an edit of a five-page document. The test runs it with and without
// an overlap query beforehand, then probes old and new directory positions through the same query.
struct DeadBlockEdit {
  const char *name;
  std::function<int32_t(TiffDoc *)> edit;
};
void PrintTo(const DeadBlockEdit &c, std::ostream *os) { *os << c.name; }

// Pages count from 1 and a move's last argument is the page the run goes before, so 6 on five
// pages means the end: 3, 4, 5, 1, 2.
const DeadBlockEdit kDeadBlockEdits[] = {
    {"delete_middle_run", [](TiffDoc *doc) { return ZemTiffDocPageDelete(doc, 2, 4); }},
    {"delete_first", [](TiffDoc *doc) { return ZemTiffDocPageDelete(doc, 1, 1); }},
    {"move_first_two_to_the_end", [](TiffDoc *doc) { return ZemTiffDocPageMove(doc, 1, 2, 6); }},
    {"move_last_before_second", [](TiffDoc *doc) { return ZemTiffDocPageMove(doc, 5, 5, 2); }},
};

class DeadBlocks : public EditTest, public ::testing::WithParamInterface<std::tuple<DeadBlockEdit, bool>> {};

TEST_P(DeadBlocks, StayDirectoriesForTheOverlapCheck) {
  const auto &[c, lookedBefore] = GetParam();
  const Original original = OpenDistinctPages(5, fixtures::ByteOrder::Little);
  const IndexArrays &old = original.index;
  // A query here precedes the edit, so later answers must also cover what the edit changed;
  // otherwise the first query comes after it.
  if (lookedBefore) {
    EXPECT_FALSE(index_block_meets_directory(doc, 0, tiff::kHeaderSize, 0));
  }

  ASSERT_EQ(c.edit(doc), 0);
  const IndexArrays now = WholeIndex();
  // Slot 0 stands for the header, so pages start at 1.
  for (size_t k = 1; k < old.offsets.size(); ++k) {
    const uint32_t ifd = old.offsets[k];
    const uint64_t end = ifd + tiff::directory_size(old.entryCounts[k]);
    EXPECT_TRUE(index_block_meets_directory(doc, ifd, ifd + 1, 0)) << "page " << k << "'s old directory";
    EXPECT_TRUE(index_block_meets_directory(doc, end - 1, end, 0)) << "the link of page " << k;
    // The last argument leaves out the directory at that offset; no other one may cover its first
    // byte.
    EXPECT_FALSE(index_block_meets_directory(doc, ifd, ifd + 1, ifd)) << "page " << k << " alone";
  }
  for (size_t k = 1; k < now.offsets.size(); ++k)
    EXPECT_TRUE(index_block_meets_directory(doc, now.offsets[k], now.offsets[k] + 1, 0)) << "page " << k;
  EXPECT_FALSE(index_block_meets_directory(doc, 0, tiff::kHeaderSize, 0));
  // Taken after the edit, so directories it appended lie below this end.
  const uint64_t fileEnd = Bytes().size();
  EXPECT_FALSE(index_block_meets_directory(doc, fileEnd, fileEnd + 64, 0));
}

INSTANTIATE_TEST_SUITE_P(Document, DeadBlocks,
                         ::testing::Combine(::testing::ValuesIn(kDeadBlockEdits), ::testing::Bool()),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_looked_before" : "_looked_after");
                         });

}  // namespace
