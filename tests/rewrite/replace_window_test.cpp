// A second writer around a replacement of the document: an edit that
// another handle makes between the rewrite's copy and its rename keeps the
// rename from throwing it away, and a handle whose document was replaced
// under it edits nothing rather than a file no name reaches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/rewrite.h"
#include "fixtures/param_names.h"
#include "fixtures/settings_file.h"
#include "oracle/oracle.h"
#include "rewrite_fixture.h"
#include "tools/tiffbuild/tiff_builder.h"

namespace {

using rewrite::RewriteTest;
namespace fs = std::filesystem;

const bool kReplaceWindowSettingsInstalled = fixtures::InstallSettings("zem_replace_window", "Recompress=0\n");

constexpr uint32_t kWindowPageWidth = 8;

std::vector<uint8_t> Pages(int count) {
  fixtures::TiffBuilder b(fixtures::ByteOrder::Little);
  for (int p = 1; p <= count; ++p) {
    std::vector<fixtures::Entry> tags = fixtures::BasicImageTags(kWindowPageWidth, 2, 8, tiff::kCompressionNone, 1);
    tags.push_back(fixtures::Ascii(tiff::kTagPageName, "page " + std::to_string(p)));
    b.AddStripPage({std::vector<uint8_t>(kWindowPageWidth * 2, static_cast<uint8_t>(p))}, tags);
  }
  return b.Build();
}

// Opens `path` for reading and writing on a handle of its own.
TiffDoc *OpenHandle(const fs::path &path) {
  TiffDoc *doc = nullptr;
  if (ZemTiffNew(&doc) != 0) return nullptr;
  const std::string text = path.string();
  ZemtTagSetValues(ZemtTagListFind(ZemTiffDocTags(doc), kPropPath), 0, ZEMT_TYPE_ASCII, 0, text.c_str());
  ZemtTagSetLong(ZemtTagListFind(ZemTiffDocTags(doc), kPropOpenFlags), rewrite::kReadWrite);
  if (ZemTiffDocOpen(doc) != 0) {
    ZemTiffFree(doc);
    return nullptr;
  }
  return doc;
}

// Page `number`'s PageName set to `name` and its close, which writes it.
int32_t Rename(TiffDoc *doc, int32_t number, const std::string &name) {
  TiffPage *page = nullptr;
  if (int32_t rc = ZemTiffPageOpen(doc, &page, number, kPageModeRead); rc != 0) return rc;
  const int32_t set = oracle::SetTextProperty(ZemTiffPageTags(page), tiff::kTagPageName, name);
  const int32_t closed = ZemTiffPageClose(page);
  return set != 0 ? set : closed;
}

// The page names libtiff reads in the document at `path`.
std::vector<std::string> PageNames(const fs::path &path) {
  std::vector<std::string> names;
  oracle::LibtiffFile lt(path.string());
  EXPECT_TRUE(lt.ok()) << lt.messages();
  for (int k = 0; lt.ok() && k < lt.DirectoryCount(); ++k) {
    EXPECT_TRUE(lt.SetDirectory(k));
    names.push_back(lt.TagText(tiff::kTagPageName).value_or("?"));
  }
  return names;
}

class ReplaceWindow : public RewriteTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kReplaceWindowSettingsInstalled);
    RewriteTest::SetUp();
    fixtures::PutBytes(DocPath(), Pages(3));
  }
  void TearDown() override {
    set_before_replace_hook_for_tests(nullptr, nullptr);
    if (other_ != nullptr) ZemTiffFree(other_);
    RewriteTest::TearDown();
  }

  TiffDoc *other_ = nullptr;
};

// What another handle does between the copy and the replacement.
struct Meddling {
  const char *name;
  // On a handle of its own, opened in the window; its result must be 0.
  int32_t (*edit)(TiffDoc *other);
  std::vector<std::string> left;  // the page names the document is left with
};

// The rewriting handle deleted page 2 before: the other finds "page 1" and
// "page 3".
const Meddling kMeddlings[] = {
    {"page_renamed", [](TiffDoc *other) { return Rename(other, 1, "renamed by another"); },
     {"renamed by another", "page 3"}},
    {"page_deleted", [](TiffDoc *other) { return ZemTiffDocPageDelete(other, 2, 2); }, {"page 1"}},
    {"pages_moved", [](TiffDoc *other) { return ZemTiffDocPageMove(other, 2, 2, 1); }, {"page 3", "page 1"}},
};

class RewriteWindow : public ReplaceWindow, public ::testing::WithParamInterface<Meddling> {};

TEST_P(RewriteWindow, AnEditBetweenTheCopyAndTheRenameStaysAndTheRewriteFails) {
  ASSERT_EQ(Open(DocPath()), 0);
  ASSERT_NO_FATAL_FAILURE(DeletePages(2, 2));
  ASSERT_NO_FATAL_FAILURE(AskForRewrite());
  struct Window {
    fs::path path;
    const Meddling *meddling;
    int32_t rc = 1;
  } window{DocPath(), &GetParam()};
  set_before_replace_hook_for_tests(
      [](void *context) {
        auto *w = static_cast<Window *>(context);
        TiffDoc *other = OpenHandle(w->path);
        if (other == nullptr) return;
        w->rc = w->meddling->edit(other);
        if (w->rc == 0) w->rc = ZemTiffDocClose(other);
        ZemTiffFree(other);
      },
      &window);
  EXPECT_EQ(ZemTiffDocClose(doc), kErrDocumentChanged);
  ASSERT_EQ(window.rc, 0) << "the other handle's edit";
  EXPECT_EQ(PageNames(DocPath()), GetParam().left);
  ExpectNoTemporaryFile();
}

INSTANTIATE_TEST_SUITE_P(Cases, RewriteWindow, ::testing::ValuesIn(kMeddlings), fixtures::ParamName());

TEST_F(ReplaceWindow, WithoutAnEditBetweenTheRewriteIsMade) {
  ASSERT_EQ(Open(DocPath()), 0);
  ASSERT_NO_FATAL_FAILURE(DeletePages(2, 2));
  ASSERT_NO_FATAL_FAILURE(AskForRewrite());
  int calls = 0;
  set_before_replace_hook_for_tests([](void *context) { ++*static_cast<int *>(context); }, &calls);
  EXPECT_EQ(ZemTiffDocClose(doc), 0) << ZemTiffError(doc);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(PageNames(DocPath()), (std::vector<std::string>{"page 1", "page 3"}));
  ExpectNoTemporaryFile();
}

// The rewrite asked for on any close, with nothing deleted, leaves no dead
// space of the tags changed before.
TEST_F(ReplaceWindow, RewriteAlwaysCompactsADocumentWithoutDeletes) {
  ASSERT_EQ(Open(DocPath()), 0);
  const std::string longer(300, 'x');
  ASSERT_EQ(Rename(doc, 2, longer), 0) << ZemTiffError(doc);
  const uintmax_t grown = fs::file_size(DocPath());
  ASSERT_NO_FATAL_FAILURE(AskForRewrite(kRewriteAlways));
  EXPECT_EQ(ZemTiffDocClose(doc), 0) << ZemTiffError(doc);
  EXPECT_LT(fs::file_size(DocPath()), grown);
  EXPECT_EQ(PageNames(DocPath()), (std::vector<std::string>{"page 1", longer, "page 3"}));
  ExpectNoTemporaryFile();
}

// What stands at the document's name when a handle that opened it edits
// again: another file put in its place, or nothing.
struct Replacement {
  const char *name;
  void (*make)(const fs::path &document);
  bool present;  // a file is left at the name
};

const Replacement kReplacements[] = {
    {"another_file_renamed_over_it",
     [](const fs::path &document) {
       const fs::path other = document.parent_path() / "other.tif";
       fixtures::PutBytes(other, Pages(2));
       fs::rename(other, document);
     },
     true},
    {"the_file_removed", [](const fs::path &document) { fs::remove(document); }, false},
};

class Replaced : public ReplaceWindow, public ::testing::WithParamInterface<Replacement> {};

TEST_P(Replaced, AHandleOfTheOldFileEditsNothing) {
  ASSERT_EQ(Open(DocPath()), 0);
  // Its first edit has the file open for writing already.
  ASSERT_EQ(Rename(doc, 1, "before"), 0) << ZemTiffError(doc);
  GetParam().make(DocPath());
  const std::vector<uint8_t> now = GetParam().present ? fixtures::FileBytes(DocPath()) : std::vector<uint8_t>{};
  EXPECT_EQ(Rename(doc, 1, "after"), kErrDocumentChanged);
  EXPECT_EQ(ZemTiffDocPageDelete(doc, 1, 1), kErrDocumentChanged);
  EXPECT_EQ(ZemTiffDocEditBegin(doc), kErrDocumentChanged);
  if (GetParam().present) {
    EXPECT_EQ(fixtures::FileBytes(DocPath()), now);
  }
  EXPECT_EQ(fs::exists(DocPath()), GetParam().present);
}

INSTANTIATE_TEST_SUITE_P(Cases, Replaced, ::testing::ValuesIn(kReplacements), fixtures::ParamName());

// The files service's side of it: the stamp and the identity are checked
// under the target's writer lock, right before the rename.
TEST_F(ReplaceWindow, TheReplacementRefusesATargetWrittenSince) {
  platform::File *file = platform::file_open(DocPath().string(), platform::kAccessRead | platform::kAccessWrite,
                                             platform::kShareRead | platform::kShareWrite,
                                             platform::Disposition::OpenExisting, platform::kAttrNormal);
  ASSERT_NE(file, nullptr);
  platform::FileStamp stamp;
  ASSERT_TRUE(platform::file_stamp(file, &stamp));
  const platform::FileIdentity identity = platform::file_identity(file);
  uint32_t written = 0;
  ASSERT_NE(platform::file_seek(file, 0, platform::kSeekEnd), platform::kSeekFailed);
  ASSERT_TRUE(platform::file_write(file, "more", 4, &written));
  ASSERT_TRUE(platform::file_close(file));
  const std::vector<uint8_t> before = fixtures::FileBytes(DocPath());
  const fs::path copy = temp_ / "copy.tif";
  fixtures::PutBytes(copy, Pages(1));
  EXPECT_FALSE(platform::file_replace(copy.string(), DocPath().string(), &identity, &stamp, 0));
  EXPECT_EQ(platform::last_error(), platform::kErrorFileInvalid);
  EXPECT_EQ(fixtures::FileBytes(DocPath()), before);
  EXPECT_TRUE(fs::exists(copy));
  platform::FileStamp now;
  file = platform::file_open(DocPath().string(), platform::kAccessRead, platform::kShareRead | platform::kShareWrite,
                             platform::Disposition::OpenExisting, platform::kAttrNormal);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(platform::file_stamp(file, &now));
  ASSERT_TRUE(platform::file_close(file));
  EXPECT_TRUE(platform::file_replace(copy.string(), DocPath().string(), &identity, &now, 0));
  EXPECT_EQ(fixtures::FileBytes(DocPath()), Pages(1));
}

}  // namespace
