// Every real file of the libtiff collection, edited through the driver
// library: pages that are only read leave the file byte for byte as it was;
// pages whose tags change are rewritten, and libtiff then reads the same
// pages, the new tag and the same strip bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures/files.h"
#include "oracle/oracle.h"
#include "support/tiff_vocabulary.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kReadWrite = 0x00000002;
const std::string kNewText = "rewritten through the zemtiff driver";

// Reads every value of every tag, as a host looking at the page would.
void read_every_tag(const oracle::DriverTable &t, TiffPage *page) {
  ZemtTagList *list = t.PageTags(page);
  for (int32_t k = 0; k < ZemtTagListCount(list); ++k) {
    ZemtTag *tag = ZemtTagListGetAt(list, k);
    uint32_t count = 0;
    ASSERT_EQ(ZemtTagGetCount(tag, &count), 0);
    if (count == 0 || count > (1u << 20)) continue;
    std::vector<uint32_t> values(size_t{count} * 2);
    EXPECT_EQ(ZemtTagGetValues(tag, 0, 0, count, values.data()), 0);
  }
}

// Pages of a document as libtiff sees them: the description and the raw
// pieces of each directory (none for old-style JPEG, which libtiff cannot
// hand out raw).
struct LibtiffPage {
  std::string description;
  std::vector<std::vector<uint8_t>> pieces;
};

std::vector<LibtiffPage> libtiff_pages(const std::string &path, std::vector<std::string> *messages) {
  std::vector<LibtiffPage> pages;
  oracle::LibtiffFile lt(path);
  if (!lt.ok()) {
    messages->push_back("libtiff cannot open " + path + ": " + lt.messages());
    return pages;
  }
  const int n = lt.DirectoryCount();
  for (int d = 0; d < n && lt.SetDirectory(d); ++d) {
    LibtiffPage page;
    page.description = lt.TagText(tiff::kTagImageDescription).value_or("");
    const oracle::DirectoryInfo info = lt.Info();
    if (info.compression != tiff::kCompressionOldJpeg) {
      for (uint32_t i = 0; i < info.byteCounts.size() && info.byteCounts[i] != 0; ++i) {
        auto raw = lt.RawPiece(i);
        if (raw) page.pieces.push_back(std::move(*raw));
      }
    }
    pages.push_back(std::move(page));
  }
  *messages = lt.errors();
  return pages;
}

class ReadPagesTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    std::string why;
    table = oracle::LoadDriver(&why);
    ASSERT_NE(table, nullptr) << why;
    source = std::string(ZEM_LIBTIFF_FIXTURES) + "/" + GetParam();
    // ctest runs the tests of one file side by side: each gets its own copy.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    copy = fixtures::ScratchPath("read_pages_" + oracle::FixtureTestName(test), "_" + GetParam());
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
  }
  void TearDown() override { fs::remove(copy); }

  // Opens the copy, hands each page that opens to `edit`, closes it and
  // the document; returns the number of pages.
  template <typename Edit>
  int32_t EditPages(Edit edit) {
    TiffDoc *doc = nullptr;
    const int32_t opened = oracle::OpenDocument(*table, copy, kReadWrite, &doc);
    EXPECT_EQ(opened, 0);
    if (opened != 0) {
      if (doc != nullptr) table->Free(doc);
      return -1;
    }
    const int32_t pages = table->DocPageCount(doc);
    EXPECT_GE(pages, 0);
    for (int32_t p = 1; p <= pages; ++p) {
      TiffPage *page = nullptr;
      if (table->PageOpen(doc, &page, p, kPageModeRead) != 0) continue;
      edit(page);
      EXPECT_EQ(table->PageClose(page), 0) << "page " << p << ", last error " << table->Error(doc);
    }
    EXPECT_EQ(table->DocClose(doc), 0);
    table->Free(doc);
    return pages;
  }

  const oracle::DriverTable *table = nullptr;
  std::string source, copy;
};

TEST_P(ReadPagesTest, PagesOnlyReadLeaveTheFileAlone) {
  const std::vector<uint8_t> before = fixtures::FileBytes(copy);
  EditPages([&](TiffPage *page) { read_every_tag(*table, page); });
  EXPECT_TRUE(fixtures::FileBytes(copy) == before) << "the file changed";
}

TEST_P(ReadPagesTest, ChangedPagesAreRewrittenForLibtiff) {
  std::vector<std::string> sourceErrors;
  const std::vector<LibtiffPage> original = libtiff_pages(source, &sourceErrors);
  const int32_t pages = EditPages([&](TiffPage *page) {
    ZemtTagList *list = table->PageTags(page);
    ZemtTag *tag = ZemtTagListFind(list, tiff::kTagImageDescription);
    if (tag == nullptr) {
      tag = ZemtTagNew(tiff::kTagImageDescription, ZEMT_TYPE_ASCII, ZEMT_FLAG_WRITE);
      ASSERT_NE(tag, nullptr);
      ASSERT_EQ(ZemtTagListAdd(list, tag), 0);
    }
    ASSERT_EQ(ZemtTagSetValues(tag, 0, ZEMT_TYPE_ASCII, 0, kNewText.c_str()), 0);
  });
  ASSERT_GE(pages, 0);

  std::vector<std::string> errors;
  const std::vector<LibtiffPage> rewritten = libtiff_pages(copy, &errors);
  if (sourceErrors.empty()) {
    EXPECT_TRUE(errors.empty()) << errors.front();
  }
  ASSERT_EQ(rewritten.size(), original.size());
  for (size_t d = 0; d < rewritten.size(); ++d) {
    SCOPED_TRACE("page " + std::to_string(d + 1));
    EXPECT_EQ(rewritten[d].description, kNewText);
    EXPECT_TRUE(rewritten[d].pieces == original[d].pieces) << "strip bytes differ";
  }
}

// Without the collection there is no file to instantiate the test with.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ReadPagesTest);
INSTANTIATE_TEST_SUITE_P(Fixtures, ReadPagesTest, ::testing::ValuesIn(oracle::FixtureFiles()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                           return oracle::FixtureTestName(info.param);
                         });

}  // namespace
