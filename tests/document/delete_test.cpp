// Page delete: one link skips the run; the deleted directories stay in the
// file as dead space, and libtiff and a fresh handle read what is left.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <tuple>

#include "edit_fixture.h"
#include "fixtures/files.h"

namespace {

using fixtures::ByteOrder;

struct DeleteCase {
  const char *name;
  int pages, first, last;
  PageOrder after;
};

const DeleteCase kDeletes[] = {
    {"first_of_three", 3, 1, 1, {2, 3}}, {"last_of_three", 3, 3, 3, {1, 2}},        {"every_page", 3, 1, 3, {}},
    {"middle_run", 5, 2, 4, {1, 5}},     {"first_two_of_five", 5, 1, 2, {3, 4, 5}}, {"the_only_page", 1, 1, 1, {}},
};

// The index without the pages `first` to `last`.
IndexArrays Without(const IndexArrays &index, int first, int last) {
  IndexArrays left = index;
  left.offsets.erase(left.offsets.begin() + first, left.offsets.begin() + last + 1);
  left.entryCounts.erase(left.entryCounts.begin() + first, left.entryCounts.begin() + last + 1);
  return left;
}

class DeleteTest : public EditTest, public ::testing::WithParamInterface<std::tuple<DeleteCase, ByteOrder>> {};

TEST_P(DeleteTest, OneLinkSkipsTheRun) {
  const auto &[c, order] = GetParam();
  const Original original = OpenDistinctPages(c.pages, order);
  const IndexArrays &old = original.index;

  ASSERT_EQ(ZemTiffDocPageDelete(doc, c.first, c.last), 0);
  EXPECT_EQ(memio::Count(memio::Op::Write), 1);
  EXPECT_EQ(doc->pagesDeleted, 1);
  EXPECT_EQ(ZemTiffDocPageCount(doc), static_cast<int32_t>(c.after.size()));
  EXPECT_EQ(WholeIndex(), Without(old, c.first, c.last));

  const std::vector<uint8_t> bytes = Bytes();
  ASSERT_EQ(bytes.size(), original.bytes.size());
  const uint32_t link = LinkBefore(old, c.first);
  const uint32_t next = c.last < c.pages ? old.offsets[static_cast<size_t>(c.last + 1)] : 0;
  EXPECT_EQ(original.builder.Get32(bytes, link), next);
  std::vector<uint8_t> unlinked = bytes;
  std::copy_n(original.bytes.begin() + link, tiff::kLinkSize, unlinked.begin() + link);
  EXPECT_EQ(unlinked, original.bytes) << "nothing but the link is written";

  ExpectDocument(bytes, Reordered(original.state, c.after));
}

INSTANTIATE_TEST_SUITE_P(Document, DeleteTest,
                         ::testing::Combine(::testing::ValuesIn(kDeletes), fixtures::BothOrders()),
                         fixtures::ParamName());

struct RefusedCase {
  const char *name;
  int first, last;
};

// On a document of three pages.
const RefusedCase kRefused[] = {
    {"last_before_first", 2, 1}, {"page_zero", 0, 1},        {"negative_first", -1, 1},
    {"beyond_the_last", 4, 4},   {"run_past_the_end", 2, 4},
};

class DeleteRefused : public EditTest, public ::testing::WithParamInterface<std::tuple<RefusedCase, ByteOrder>> {};

TEST_P(DeleteRefused, ChangesNothing) {
  // A lambda cannot take a structured binding in every compiler of the build.
  const auto &c = std::get<0>(GetParam());
  const fixtures::ByteOrder order = std::get<1>(GetParam());
  const Original original = OpenDistinctPages(3, order);
  ExpectNothingWritten(original, kErrNoSuchPage, [&] { return ZemTiffDocPageDelete(doc, c.first, c.last); });
}

INSTANTIATE_TEST_SUITE_P(Document, DeleteRefused,
                         ::testing::Combine(::testing::ValuesIn(kRefused), fixtures::BothOrders()),
                         fixtures::ParamName());

TEST(PageEdits, WithoutAHandleAnswerInvalidHandle) {
  EXPECT_EQ(ZemTiffDocPageMove(nullptr, 1, 1, 3), kErrInvalidHandle);
  EXPECT_EQ(ZemTiffDocPageDelete(nullptr, 1, 1), kErrInvalidHandle);
}

// A delete and a move on one handle: each edit starts from the chain the
// one before left.
TEST_F(EditTest, DeleteThenMove) {
  const Original original = OpenDistinctPages(5, ByteOrder::Big);
  ASSERT_EQ(ZemTiffDocPageDelete(doc, 2, 2), 0);
  ASSERT_EQ(ZemTiffDocPageMove(doc, 1, 1, 5), 0);
  ExpectDocument(Bytes(), Reordered(original.state, {3, 4, 5, 1}));
  EXPECT_EQ(doc->pagesDeleted, 1);
}

// `pages` copies of one page whose values all lie in its directory, back
// to back after the page's strip, each linked to the next.
std::vector<uint8_t> UniformPages(int pages) {
  fixtures::TiffBuilder builder;
  builder.AddStripPage({{7}}, fixtures::BasicImageTags(1, 1, 8, 1, 1));
  std::vector<uint8_t> bytes = builder.Build();
  const uint32_t first = builder.IfdOffset(0);
  const std::vector<uint8_t> directory(bytes.begin() + first, bytes.end());
  bytes.reserve(bytes.size() + directory.size() * static_cast<size_t>(pages - 1));
  for (int page = 1; page < pages; ++page) {
    builder.Put32(bytes, static_cast<uint32_t>(bytes.size() - tiff::kLinkSize), static_cast<uint32_t>(bytes.size()));
    bytes.insert(bytes.end(), directory.begin(), directory.end());
  }
  return bytes;
}

// More pages follow the run than a 16-bit count holds.
TEST_F(EditTest, DeleteBeforeMoreThan32767Pages) {
  constexpr int kPages = 32770;
  OpenDocument(UniformPages(kPages));
  const IndexArrays old = WholeIndex();
  ASSERT_EQ(old.offsets.size(), static_cast<size_t>(kPages + 1));

  ASSERT_EQ(ZemTiffDocPageDelete(doc, 1, 1), 0);
  EXPECT_EQ(ZemTiffDocPageCount(doc), kPages - 1);
  EXPECT_EQ(WholeIndex(), Without(old, 1, 1));
  const std::vector<uint8_t> bytes = Bytes();
  EXPECT_EQ(FreshIndex(bytes), WholeIndex());

  // The oracle's whole-document state costs libtiff a walk from the start
  // per page, too long for this many; libtiff counts the pages and reads the
  // ends and the middle instead.
  const std::string path = fixtures::ScratchPath("delete_before_32767_pages");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  oracle::LibtiffFile file(path);
  ASSERT_TRUE(file.ok()) << file.messages();
  EXPECT_EQ(file.DirectoryCount(), kPages - 1);
  for (int page : {0, kPages / 2, kPages - 2}) {
    ASSERT_TRUE(file.SetDirectory(page)) << page;
    EXPECT_EQ(file.RawPiece(0), std::vector<uint8_t>{7}) << page;
  }
  EXPECT_EQ(file.messages(), "");
  std::remove(path.c_str());
}

}  // namespace
