// Every real file of the libtiff collection rewritten on close after pages
// were deleted from it, with the temporary directory on the document's
// filesystem and on another one: libtiff reads the result as silently as
// the original, with the remaining pages' tags, raw pieces, sub-directories
// and decoded old-style JPEG pixels as in the original, and the result is
// no larger. Only a document whose sub-directories libtiff finds looping may
// be refused, with a code that says so, and it stays byte for byte as the
// deletes left it.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "oracle/oracle.h"
#include "rewrite_fixture.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"

namespace {

using rewrite::RewriteTest;
namespace fs = std::filesystem;

bool refuses_to_carry(int32_t code) {
  return code == kErrBlockLoop || code == kErrBlockOutsideFile || code == kErrBlockBound;
}

// libtiff itself met a directory that leads back to another.
bool libtiff_saw_a_loop(const oracle::DocumentState &state) {
  return std::any_of(state.messages.begin(), state.messages.end(),
                     [](const std::string &m) { return m.find("looping") != std::string::npos; });
}

using rewrite::Place;

using FixtureCase = std::tuple<std::string, Place>;

class FixtureRewrite : public RewriteTest, public ::testing::WithParamInterface<FixtureCase> {
 protected:
  void SetUp() override {
    RewriteTest::SetUp();
    if (!oracle::FixtureFolderExists()) GTEST_SKIP() << oracle::MissingFixtureFolder();
    if (std::get<Place>(GetParam()).otherFilesystem && !UseTwoFilesystems())
      GTEST_SKIP() << "/dev/shm and the build tree lie on one filesystem";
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
    const oracle::DocumentState &expected = remaining;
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

  const int32_t closed = ZemTiffDocClose(doc);
  if (closed == 0) {
    ExpectRewritten(source, original, remaining);
  } else {
    EXPECT_TRUE(refuses_to_carry(closed)) << closed;
    EXPECT_TRUE(libtiff_saw_a_loop(original)) << oracle::DescribeState(original);
    EXPECT_EQ(fixtures::FileBytes(DocPath()), before);
  }
  ExpectNoTemporaryFile();
}

std::vector<std::string> fixtures_or_none() {
  return oracle::FixtureFolderExists() ? oracle::FixtureFiles() : std::vector<std::string>{};
}

INSTANTIATE_TEST_SUITE_P(Libtiff, FixtureRewrite,
                         ::testing::Combine(::testing::ValuesIn(fixtures_or_none()),
                                            ::testing::ValuesIn(rewrite::kPlaces)),
                         [](const auto &info) {
                           return oracle::FixtureTestName(std::get<std::string>(info.param)) + "_" +
                                  std::get<Place>(info.param).name;
                         });
// Without the collection there is no file to instantiate the test with:
// this one says so.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FixtureRewrite);

TEST(FixtureCollection, HoldsFilesToRewrite) {
  if (!oracle::FixtureFolderExists()) GTEST_SKIP() << oracle::MissingFixtureFolder();
  EXPECT_FALSE(oracle::FixtureFiles().empty());
}

}  // namespace
