// The order of IFD offsets the index keeps for "the nearest directory above
// an offset" answers as a scan of the offset array as it stands would, after
// every way the array changes: walks, page open learning the next IFD, page
// close inserting, replacing and appending, moves, deletes, and edits that
// failed and were rolled back. Each sequence runs twice: looked up after every
// step, and only at its end, so that changes piled up unseen are taken in
// as well as changes seen one by one.
#include <algorithm>
#include <string>

#include "document/index.h"
#include "write_fixture.h"

namespace {

constexpr int kPages = 8;

enum class Step {
  CheckPage,    // ZemTiffDocPageCheck of page a
  CountPages,   // the whole chain
  OpenRead,     // page a opened for reading and closed: the next IFD learned
  Insert,       // a new page inserted as page a
  Replace,      // a new page in the place of page a
  Append,       // a new page after the last
  Move,         // pages a to b before page c
  Delete,       // pages a to b
  FailedMove,   // the same, its link write failing: rolled back
  FailedDelete  // the same, its link write failing: rolled back
};

struct Action {
  Step step;
  int a = 0, b = 0, c = 0;
};

struct OrderCase {
  const char *name;
  std::vector<Action> actions;
  bool descending = false;  // directories placed from the end of the file back
};

void PrintTo(const OrderCase &c, std::ostream *os) { *os << c.name; }

// The brute-force answer: every current entry of the offset array compared.
uint32_t ScanAbove(const std::vector<uint32_t> &offsets, uint32_t offset) {
  uint32_t nearest = 0;
  for (size_t k = 1; k < offsets.size(); ++k)
    if (offsets[k] > offset && (nearest == 0 || offsets[k] < nearest)) nearest = offsets[k];
  return nearest;
}

class IfdOrderTest : public WriteTest, public ::testing::WithParamInterface<std::tuple<OrderCase, bool>> {
 protected:
  // Pages of one strip each; their directories in file order, or placed
  // from the end of the file back so that offsets fall along the chain.
  std::vector<uint8_t> Document(bool descending) {
    fixtures::TiffBuilder b;
    std::vector<std::vector<uint8_t>> strips;
    for (int i = 0; i < kPages; ++i) strips.push_back({Pattern(16, static_cast<uint8_t>(i))});
    for (int i = 0; i < kPages; ++i) {
      const size_t page = b.AddStripPage({strips[static_cast<size_t>(i)]}, fixtures::BasicImageTags(16, 1));
      if (descending) b.Ifd(page).at = static_cast<uint32_t>(4000 - 200 * i);
    }
    return b.Build();
  }

  void Run(const Action &action) {
    const std::vector<std::vector<uint8_t>> strips = {Pattern(32, 3)};
    switch (action.step) {
      case Step::CheckPage: EXPECT_GE(ZemTiffDocPageCheck(doc, action.a, nullptr), 0); break;
      case Step::CountPages: EXPECT_GT(ZemTiffDocPageCount(doc), 0); break;
      case Step::OpenRead: {
        TiffPage *page = OpenPage(action.a, 0);
        if (page != nullptr) {
          EXPECT_EQ(ZemTiffPageClose(page), 0);
        }
        break;
      }
      case Step::Insert: EXPECT_EQ(WritePage(action.a, 1, strips), 0); break;
      case Step::Replace: EXPECT_EQ(WritePage(action.a, 2, strips), 0); break;
      case Step::Append: EXPECT_EQ(WritePage(ZemTiffDocPageCount(doc) + 1, 1, strips), 0); break;
      case Step::Move: EXPECT_EQ(ZemTiffDocPageMove(doc, action.a, action.b, action.c), 0); break;
      case Step::Delete: EXPECT_EQ(ZemTiffDocPageDelete(doc, action.a, action.b), 0); break;
      case Step::FailedMove:
        // The copies are the first write, the link the second.
        memio::Fail(memio::Op::Write, 2, kErrDiskFull);
        EXPECT_EQ(ZemTiffDocPageMove(doc, action.a, action.b, action.c), kErrDiskFull);
        memio::ClearFaults();
        break;
      case Step::FailedDelete:
        memio::Fail(memio::Op::Write, 1, kErrDiskFull);
        EXPECT_EQ(ZemTiffDocPageDelete(doc, action.a, action.b), kErrDiskFull);
        memio::ClearFaults();
        break;
    }
  }

  // Every offset of the array, and those around it, as the first strip's
  // offset of a page could be.
  void ExpectLookupsAsScanned(const std::string &when) {
    const std::vector<uint32_t> offsets = Values(doc->ifdOffsets);
    std::vector<uint32_t> probes = {0, 7, 8, doc->fileEnd, doc->fileEnd + 1, 0xFFFFFFFFu};
    for (uint32_t offset : offsets) {
      probes.push_back(offset);
      probes.push_back(offset - 1);
      probes.push_back(offset + 1);
    }
    for (uint32_t probe : probes)
      EXPECT_EQ(index_ifd_above(doc, probe), ScanAbove(offsets, probe)) << "above " << probe << " " << when;
  }
};

TEST_P(IfdOrderTest, NearestDirectoryAboveIsTheScansAnswer) {
  const auto &[c, everyStep] = GetParam();
  OpenDocument(Document(c.descending), true);
  for (size_t i = 0; i < c.actions.size(); ++i) {
    Run(c.actions[i]);
    if (everyStep) ExpectLookupsAsScanned("after step " + std::to_string(i + 1));
  }
  ExpectLookupsAsScanned("at the end");
}

const OrderCase kOrderCases[] = {
    {"walk_part_then_all", {{Step::CheckPage, 3}, {Step::CountPages}}},
    {"open_every_page", {{Step::OpenRead, 1}, {Step::OpenRead, 2}, {Step::OpenRead, 3}, {Step::OpenRead, 4}}},
    {"open_every_page_descending", {{Step::OpenRead, 1}, {Step::OpenRead, 2}, {Step::OpenRead, 3}}, true},
    {"insert_first_middle_last",
     {{Step::CountPages}, {Step::Insert, 1}, {Step::Insert, 5}, {Step::Insert, kPages + 3}}},
    {"insert_before_the_walk_reached_the_end", {{Step::CheckPage, 2}, {Step::Insert, 2}, {Step::CountPages}}},
    {"replace_first_and_last", {{Step::CountPages}, {Step::Replace, 1}, {Step::Replace, kPages}}},
    {"replace_before_the_walk_reached_it", {{Step::CheckPage, 1}, {Step::Replace, 4}, {Step::CountPages}}},
    {"append_twice", {{Step::Append}, {Step::Append}}},
    {"move_first_to_the_end", {{Step::Move, 1, 1, kPages + 1}}},
    {"move_last_two_to_the_front", {{Step::Move, kPages - 1, kPages, 1}}},
    {"move_then_replace_a_moved_page", {{Step::Move, 2, 3, 6}, {Step::Replace, 4}}},
    {"delete_first", {{Step::Delete, 1, 1}}},
    {"delete_middle_run", {{Step::Delete, 3, 6}}},
    {"delete_all_but_one", {{Step::Delete, 2, kPages}}},
    {"delete_after_opening_the_first_pages", {{Step::OpenRead, 1}, {Step::OpenRead, 2}, {Step::Delete, 2, 4}}},
    {"failed_move_rolled_back", {{Step::CountPages}, {Step::FailedMove, 1, 2, 5}}},
    {"failed_delete_rolled_back", {{Step::OpenRead, 1}, {Step::FailedDelete, 2, 3}, {Step::OpenRead, 2}}},
    {"mixed_edits",
     {{Step::OpenRead, 2},
      {Step::Insert, 3},
      {Step::Move, 1, 2, 7},
      {Step::FailedDelete, 4, 5},
      {Step::Delete, 5, 6},
      {Step::Replace, 2},
      {Step::Append},
      {Step::FailedMove, 3, 3, 1},
      {Step::Move, 3, 3, 1}}},
};

std::string OrderCaseName(const ::testing::TestParamInfo<std::tuple<OrderCase, bool>> &info) {
  return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_looked_up_each_step" : "_at_end");
}

INSTANTIATE_TEST_SUITE_P(Index, IfdOrderTest, ::testing::Combine(::testing::ValuesIn(kOrderCases), ::testing::Bool()),
                         OrderCaseName);

}  // namespace
