// Every real file of the libtiff collection rewritten on close after pages
// were deleted from it, with the temporary directory on the document's
// filesystem and on another one: libtiff reads the result as silently as
// the original, with the remaining pages' tags and raw pieces as in the
// original, and the result is no larger. A document whose pages point at
// directories of their own (sub-IFDs, EXIF, GPS) is refused and stays byte
// for byte as the deletes left it.
#include <gtest/gtest.h>

#include <tuple>

#include "oracle/oracle.h"
#include "rewrite_fixture.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"

namespace {

using rewrite::RewriteTest;
namespace fs = std::filesystem;

// The raw open leaves out what no page keeps: tags below NewSubfileType and
// the position tags.
oracle::PageState without_dropped_tags(oracle::PageState page) {
  std::erase_if(page.tags, [](const auto &tag) {
    return tag.first < tiff::kFirstBaselineTag || tag.first == tiff::kTagXPosition || tag.first == tiff::kTagYPosition;
  });
  return page;
}

bool points_at_directories(ZemtTagList *tags) {
  for (int32_t k = 0; k < ZemtTagListCount(tags); ++k) {
    ZemtTag *tag = ZemtTagListGetAt(tags, k);
    const uint32_t id = tag_id(tag);
    if (tag_type(tag) == tiff::kTypeIfd || id == tiff::kTagSubIfds || id == tiff::kTagExifIfd ||
        id == tiff::kTagGpsInfo)
      return true;
  }
  return false;
}

enum class Place { SameFilesystem, OtherFilesystem };

std::string NameOf(Place place) { return place == Place::SameFilesystem ? "same_filesystem" : "other_filesystem"; }

using FixtureCase = std::tuple<std::string, Place>;

class FixtureRewrite : public RewriteTest, public ::testing::WithParamInterface<FixtureCase> {
 protected:
  void SetUp() override {
    RewriteTest::SetUp();
    if (!oracle::FixtureFolderExists()) GTEST_SKIP() << oracle::MissingFixtureFolder();
    if (std::get<Place>(GetParam()) == Place::OtherFilesystem && !UseTwoFilesystems())
      GTEST_SKIP() << "/dev/shm and the build tree lie on one filesystem";
  }

  // Whether a page of the open document carries a pointer to a directory.
  bool AnyPagePointsAtDirectories() {
    const int32_t pages = ZemTiffDocPageCount(doc);
    for (int32_t number = 1; number <= pages; ++number) {
      TiffPage *page = nullptr;
      if (ZemTiffPageOpen(doc, &page, number, kPageModeRaw) != 0) continue;
      const bool points = points_at_directories(ZemTiffPageTags(page));
      ZemTiffPageClose(page);
      if (points) return true;
    }
    return false;
  }

  // A small page put in front of the others, so that a one-page document
  // has a page to delete too.
  void InsertScratchPage() {
    TiffPage *page = nullptr;
    ASSERT_EQ(ZemTiffPageOpen(doc, &page, 1, kPageModeInsert), 0) << ZemTiffError(doc);
    const std::vector<uint8_t> strip(64, 0x5A);
    ZemtTagSetLong(ZemtTagListFind(ZemTiffPageTags(page), tiff::kTagImageWidth), 8);
    EXPECT_EQ(ZemTiffPageWrite(page, strip.data(), static_cast<uint32_t>(strip.size())), 64);
    ASSERT_EQ(ZemTiffPageClose(page), 0) << ZemTiffError(doc);
  }

  void ExpectRewritten(const fs::path &source, const oracle::DocumentState &original,
                       const oracle::DocumentState &remaining) {
    oracle::DocumentState rewritten = oracle::ReadDocumentState(DocPath().string());
    oracle::TakeUnreadablePiecesFromTheFile(DocPath().string(), &rewritten);
    // libtiff may say of the copy only what it said of the original (about
    // tags it does not know), nothing about the file itself.
    for (const std::string &message : rewritten.messages)
      EXPECT_NE(std::find(original.messages.begin(), original.messages.end(), message), original.messages.end())
          << message;
    oracle::DocumentState expected = remaining;
    for (oracle::PageState &page : expected.pages) page = without_dropped_tags(page);
    EXPECT_TRUE(rewritten == expected) << "original: " << oracle::DescribeState(expected)
                                       << "\nrewritten: " << oracle::DescribeState(rewritten);
    // The directory writer ends a page on an even offset, where the original
    // may end on its last, odd-sized value.
    const uintmax_t size = fs::file_size(source);
    EXPECT_LE(fs::file_size(DocPath()), size + size % 2);
  }
};

TEST_P(FixtureRewrite, KeepsTheRemainingPagesOrRefusesAndKeepsTheFile) {
  const fs::path source = fs::path(ZEM_LIBTIFF_FIXTURES) / std::get<std::string>(GetParam());
  oracle::DocumentState original = oracle::ReadDocumentState(source.string());
  oracle::TakeUnreadablePiecesFromTheFile(source.string(), &original);
  fs::copy_file(source, DocPath());
  fs::permissions(DocPath(), fs::perms::owner_write, fs::perm_options::add);
  if (Open(DocPath()) != 0) GTEST_SKIP() << "the driver cannot open it";
  const bool refused = AnyPagePointsAtDirectories();
  const int32_t pages = ZemTiffDocPageCount(doc);
  ASSERT_GT(pages, 0);

  ASSERT_NO_FATAL_FAILURE(InsertScratchPage());
  ASSERT_NO_FATAL_FAILURE(DeletePages(1, 1));
  oracle::DocumentState remaining = original;
  // The last page goes too, where both readers see the same pages.
  if (pages >= 2 && static_cast<size_t>(pages) == original.pages.size()) {
    ASSERT_NO_FATAL_FAILURE(DeletePages(pages, pages));
    remaining.pages.pop_back();
  }
  const std::vector<uint8_t> before = fixtures::FileBytes(DocPath());
  ASSERT_NO_FATAL_FAILURE(AskForRewrite());

  if (refused) {
    EXPECT_EQ(ZemTiffDocClose(doc), kErrNotSupported);
    EXPECT_EQ(fixtures::FileBytes(DocPath()), before);
  } else {
    EXPECT_EQ(ZemTiffDocClose(doc), 0) << ZemTiffError(doc);
    ExpectRewritten(source, original, remaining);
  }
  ExpectNoTemporaryFile();
}

std::vector<std::string> fixtures_or_none() {
  return oracle::FixtureFolderExists() ? oracle::FixtureFiles() : std::vector<std::string>{};
}

INSTANTIATE_TEST_SUITE_P(Libtiff, FixtureRewrite,
                         ::testing::Combine(::testing::ValuesIn(fixtures_or_none()),
                                            ::testing::Values(Place::SameFilesystem, Place::OtherFilesystem)),
                         [](const auto &info) {
                           return oracle::FixtureTestName(std::get<std::string>(info.param)) + "_" +
                                  NameOf(std::get<Place>(info.param));
                         });
// Without the collection there is no file to instantiate the test with:
// this one says so.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FixtureRewrite);

TEST(FixtureCollection, HoldsFilesToRewrite) {
  if (!oracle::FixtureFolderExists()) GTEST_SKIP() << oracle::MissingFixtureFolder();
  EXPECT_FALSE(oracle::FixtureFiles().empty());
}

}  // namespace
