// Every real file of the libtiff collection, read through the installed
// driver library, must show the pages and the raw strip bytes libtiff sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "oracle/oracle.h"
#include "support/tiff_vocabulary.h"

namespace {

namespace fs = std::filesystem;

// Opens a document both through the driver's function table and through libtiff, then compares
// page counts, offset and byte count arrays, and piece data. The fixture loads the table and owns
// one open document, which it closes and frees after the test. Pages count from 1 in the driver
// and from 0 in libtiff, so page p is matched with directory p - 1, and that directory must be
// selected before its info or raw pieces are taken. A second suite checks that counting ends on
// directory chains with a loop.
constexpr uint32_t kReadOnlyNoCreate = 0x00000000;
// Reading one byte per call costs a call for every byte, so only files up to 65536 bytes, that
// size included, get the extra pass.
constexpr uint64_t kOneByteReadLimit = 64 * 1024;

std::string full_path(const std::string &name) { return std::string(ZEM_LIBTIFF_FIXTURES) + "/" + name; }

// Fetches the values as 32-bit longs and widens them, so the result compares directly with
// libtiff's arrays. A missing tag or a failed call gives an empty array, which then differs from
// any array libtiff did fill.
std::vector<uint64_t> driver_array(const oracle::DriverTable &t, TiffPage *page, uint32_t id) {
  ZemtTag *tag = ZemtTagListFind(t.PageTags(page), id);
  uint32_t count = 0;
  if (!tag || ZemtTagGetCount(tag, &count) != 0) return {};
  std::vector<uint32_t> v(count);
  if (count != 0 && ZemtTagGetValues(tag, 0, ZEMT_TYPE_LONG, count, v.data()) != 0) return {};
  return {v.begin(), v.end()};
}

// libtiff's raw pieces up to the first empty one: the driver ends a page's
// data at a strip whose byte count is 0.
std::vector<std::vector<uint8_t>> libtiff_pieces(oracle::LibtiffFile &lt, const oracle::DirectoryInfo &info) {
  std::vector<std::vector<uint8_t>> out;
  // Byte counts of {100, 0, 50} give one piece: the loop stops at the zero and does not reach the
  // 50.
  for (uint32_t i = 0; i < info.byteCounts.size() && info.byteCounts[i] != 0; ++i) {
    auto raw = lt.RawPiece(i);
    if (!raw) {
      ADD_FAILURE() << "libtiff cannot read raw piece " << i;
      break;
    }
    out.push_back(std::move(*raw));
  }
  return out;
}

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!oracle::FixtureFolderExists()) GTEST_SKIP() << oracle::MissingFixtureFolder();
    std::string why;
    table_ = oracle::LoadDriver(&why);
    ASSERT_NE(table_, nullptr) << why;
  }
  void TearDown() override {
    // Teardown also runs after a skipped or failed setup, when there is no document and perhaps no
    // table either.
    if (doc_) {
      table_->DocClose(doc_);
      table_->Free(doc_);
    }
  }
  void Open(const std::string &path) {
    int32_t rc = oracle::OpenDocument(*table_, path, kReadOnlyNoCreate, &doc_);
    ASSERT_EQ(rc, 0) << path << ": document open failed";
  }

  // Reads page `p` anew with `bufferSize` and compares its pieces.
  void ExpectPageData(int p, const std::vector<std::vector<uint8_t>> &expected, bool tiled, uint32_t bufferSize) {
    // The page is opened again for this pass, so a run with another buffer size does not share a
    // page handle with an earlier one.
    TiffPage *page = nullptr;
    ASSERT_EQ(table_->PageOpen(doc_, &page, p, kPageModeRead), 0) << "page " << p;
    oracle::PageData got = oracle::ReadPageData(*table_, doc_, page, bufferSize);
    table_->PageClose(page);
    EXPECT_FALSE(got.overrun) << "page " << p << " buffer " << bufferSize;
    EXPECT_EQ(got.lastResult, -1);
    EXPECT_EQ(got.error, kErrDataExhausted) << "page " << p << " buffer " << bufferSize;
    EXPECT_EQ(got.leadingZeros, 0);
    ASSERT_EQ(got.pieces.size(), expected.size()) << "page " << p << " buffer " << bufferSize;
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_TRUE(got.pieces[i] == expected[i])
          << "page " << p << " piece " << i << ": " << got.pieces[i].size() << " bytes, libtiff " << expected[i].size()
          << ", buffer " << bufferSize;
      // Zero results are expected between pieces only: one after a strip, two after a tile. With
      // three strips, i = 0 and 1 are checked, while the last piece is followed by the end of the
      // data.
      if (i + 1 < expected.size()) {
        // Keeps the index below within the vector when fewer boundaries were seen than there are
        // pieces.
        ASSERT_LT(i, got.boundaryZeros.size());
        EXPECT_EQ(got.boundaryZeros[i], tiled ? 2 : 1) << "page " << p << " after piece " << i;
      }
    }
  }

  const oracle::DriverTable *table_ = nullptr;
  TiffDoc *doc_ = nullptr;
};

class LibtiffFileTest : public DriverTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(LibtiffFileTest, PagesAndRawStripsMatchLibtiff) {
  const std::string path = full_path(GetParam());
  oracle::LibtiffFile lt(path);
  ASSERT_TRUE(lt.ok()) << lt.messages();
  const int pages = lt.DirectoryCount();
  ASSERT_GT(pages, 0);

  Open(path);
  ASSERT_EQ(table_->DocPageCount(doc_), pages);

  const bool small = fs::file_size(path) <= kOneByteReadLimit;
  for (int p = 1; p <= pages; ++p) {
    SCOPED_TRACE("page " + std::to_string(p));
    ASSERT_TRUE(lt.SetDirectory(p - 1));
    oracle::DirectoryInfo info = lt.Info();
    // Skips the tag comparison as well as the data for such a page; the other pages of the file
    // are still checked.
    if (info.compression == tiff::kCompressionOldJpeg) continue;  // the driver adds its own prefix and markers

    TiffPage *page = nullptr;
    ASSERT_EQ(table_->PageOpen(doc_, &page, p, kPageModeRead), 0);
    uint32_t offTag = info.tiled ? tiff::kTagTileOffsets : tiff::kTagStripOffsets;
    uint32_t cntTag = info.tiled ? tiff::kTagTileByteCounts : tiff::kTagStripByteCounts;
    EXPECT_EQ(driver_array(*table_, page, offTag), info.offsets);
    EXPECT_EQ(driver_array(*table_, page, cntTag), info.byteCounts);
    table_->PageClose(page);

    // Must run while directory p - 1 is still the selected one, because the raw pieces are read
    // from it.
    const auto expected = libtiff_pieces(lt, info);
    ExpectPageData(p, expected, info.tiled, 4096);
    if (small) ExpectPageData(p, expected, info.tiled, 1);
  }
}

// Without the collection there is no file to instantiate the test with.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(LibtiffFileTest);
INSTANTIATE_TEST_SUITE_P(Fixtures, LibtiffFileTest, ::testing::ValuesIn(oracle::FixtureFiles()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                           return oracle::FixtureTestName(info.param);
                         });

// A chain that comes back to an earlier directory has as many pages as
// distinct directories; the count must stop, and a page past it must not exist.
class IfdLoopTest : public DriverTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(IfdLoopTest, CountStopsAtTheLoop) {
  const std::string path = full_path(GetParam());
  oracle::LibtiffFile lt(path);
  ASSERT_TRUE(lt.ok()) << lt.messages();
  const int pages = lt.DirectoryCount();
  Open(path);
  ASSERT_EQ(table_->DocPageCount(doc_), pages);
  // Counting must leave nothing behind in the document that changes a later count.
  EXPECT_EQ(table_->DocPageCount(doc_), pages) << "a second count must agree";
  TiffPage *page = nullptr;
  EXPECT_EQ(table_->PageOpen(doc_, &page, pages + 1, kPageModeRead), kErrNoSuchPage);
  EXPECT_EQ(page, nullptr);
}

// The names are fixed, so these tests exist even without the collection; the fixture's setup then
// skips them.
INSTANTIATE_TEST_SUITE_P(Loops, IfdLoopTest,
                         ::testing::Values("test_ifd_loop_to_self.tif", "test_ifd_loop_to_first.tif"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           return oracle::FixtureTestName(info.param);
                         });

}  // namespace
