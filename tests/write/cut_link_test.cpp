// A file that ends inside a link: the link's missing bytes read as zeros, so
// page 3 of this document still leads to page 4. An edit that appends to the
// file must not give those bytes other values, or page 3 would lead
// somewhere else.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "edit_fixture.h"
#include "fixtures/local_document.h"

namespace {

// Page 3's directory lies last in the file, and the file ends two bytes
// into its link; pages 1, 2 and 4 lie before it. Intel order: the bytes
// that remain are the low half of page 4's offset.
struct CutLinkDocument {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> index;  // as the walk finds it: 0, then pages 1 to 4
};

CutLinkDocument cut_link_document() {
  fixtures::TiffBuilder b(fixtures::ByteOrder::Little);
  std::vector<size_t> built;  // in the order of the file: pages 1, 2, 4, 3
  for (uint8_t k : {1, 2, 4, 3})
    built.push_back(b.AddStripPage({Pattern(64, k)}, fixtures::BasicImageTags(16, 4, 8, 1, 4)));
  b.Ifd(built[1]).nextIfd = built[3];
  b.Ifd(built[3]).nextIfd = built[2];
  b.Ifd(built[2]).nextOffset = 0;
  b.Build();
  const auto end = static_cast<uint32_t>(b.IfdOffset(built[3]) + tiff::directory_size(b.Ifd(built[3]).entries.size()));
  b.Truncate(end - 2);
  CutLinkDocument document;
  document.bytes = b.Build();
  document.index = {0, b.IfdOffset(built[0]), b.IfdOffset(built[1]), b.IfdOffset(built[3]), b.IfdOffset(built[2])};
  return document;
}

struct AppendingEdit {
  const char *name;
  bool ifdBeforeData;
  std::function<void(EditTest &)> edit;
  int32_t pagesAfter;
};

class CutLink : public EditTest, public ::testing::WithParamInterface<AppendingEdit> {
 public:
  void AppendPage() { ASSERT_EQ(WritePage(5, kPageModeInsert, {Pattern(64, 0x50)}), 0) << doc->lastError; }
  void CloseWithText(int32_t number) {
    TiffPage *page = OpenPage(number, kPageModeRead);
    ASSERT_NE(page, nullptr);
    SetText(page, tiff::kTagImageDescription, "a description that needs room of its own at the end");
    ASSERT_EQ(ZemTiffPageClose(page), 0) << doc->lastError;
  }
  void Move(int32_t first, int32_t last, int32_t dest) {
    ASSERT_EQ(ZemTiffDocPageMove(doc, first, last, dest), 0) << doc->lastError;
  }
};

const AppendingEdit kAppendingEdits[] = {
    {"new_page_data_first", false, [](EditTest &t) { static_cast<CutLink &>(t).AppendPage(); }, 5},
    {"new_page_directory_first", true, [](EditTest &t) { static_cast<CutLink &>(t).AppendPage(); }, 5},
    {"read_page_to_the_end", false, [](EditTest &t) { static_cast<CutLink &>(t).CloseWithText(1); }, 4},
    // Pages 1 and 2 change places: their copies go to the end of the file.
    {"move_of_pages_before_it", false, [](EditTest &t) { static_cast<CutLink &>(t).Move(1, 1, 3); }, 4},
};

TEST_P(CutLink, AppendsLeaveTheLinkWhereItLeads) {
  const AppendingEdit &c = GetParam();
  const CutLinkDocument source = cut_link_document();
  ASSERT_NO_FATAL_FAILURE(OpenDocument(source.bytes, c.ifdBeforeData));
  ASSERT_EQ(ZemTiffDocPageCount(doc), 4);
  ASSERT_EQ(Offsets(), source.index);
  ASSERT_NO_FATAL_FAILURE(c.edit(*this));
  ASSERT_EQ(ZemTiffDocPageCount(doc), c.pagesAfter);
  const std::vector<uint32_t> offsets = Offsets();

  const std::vector<uint8_t> after = Bytes();
  ASSERT_NO_FATAL_FAILURE(StartAfresh());
  ASSERT_NO_FATAL_FAILURE(OpenDocument(after, c.ifdBeforeData));
  EXPECT_EQ(ZemTiffDocPageCount(doc), c.pagesAfter);
  EXPECT_EQ(Offsets(), offsets) << "a fresh handle follows another chain";
  const oracle::DocumentState state = StateOf(after);
  EXPECT_EQ(state.pages.size(), static_cast<size_t>(c.pagesAfter)) << oracle::DescribeState(state);
}

INSTANTIATE_TEST_SUITE_P(Close, CutLink, ::testing::ValuesIn(kAppendingEdits), fixtures::ParamName());

// The default functions answer a write with 0: the same append through a
// local file.
TEST(CutLinkLocal, AppendThroughTheDefaultFunctions) {
  const CutLinkDocument source = cut_link_document();
  const std::string path = ::testing::TempDir() + "/cut_link_local_" + std::to_string(getpid()) + ".tif";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(source.bytes.data()), static_cast<std::streamsize>(source.bytes.size()));
  constexpr uint32_t kReadWrite = 2;
  TiffDoc *doc = OpenLocalDocument(path.c_str(), kReadWrite);
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(ZemTiffDocPageCount(doc), 4);
  TiffPage *page = nullptr;
  ASSERT_EQ(ZemTiffPageOpen(doc, &page, 5, kPageModeInsert), 0);
  ZemtTagList *tags = ZemTiffPageTags(page);
  EXPECT_EQ(ZemtTagSetLong(ZemtTagListFind(tags, tiff::kTagImageWidth), 16), 0);
  const std::vector<uint8_t> strip = Pattern(64, 0x50);
  EXPECT_EQ(ZemTiffPageWrite(page, strip.data(), 64), 64);
  EXPECT_EQ(ZemTiffPageClose(page), 0) << ZemTiffError(doc);
  EXPECT_EQ(ZemTiffDocClose(doc), 0);
  ZemTiffFree(doc);

  doc = OpenLocalDocument(path.c_str(), 0);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(ZemTiffDocPageCount(doc), 5);
  ZemTiffFree(doc);
  std::remove(path.c_str());
}

}  // namespace
