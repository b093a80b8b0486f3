// The rewrite on close against a second writer, on both platforms: an edit
// that another handle commits between the rewrite's copy and its
// replacement of the document fails the rewrite with kErrDocumentChanged
// and stays in the document.
#include <gtest/gtest.h>

#include <string>

#include "commit_fixture.h"
#include "document/rewrite.h"
#include "fixtures/param_names.h"

namespace commit_test {
namespace {

struct SecondEdit {
  const char *name;
  int32_t (*apply)(TiffDoc *doc);
};

const SecondEdit kSecondEdits[] = {
    {"description_set", [](TiffDoc *doc) { return SetDescription(doc, 1, "set by the other handle"); }},
    {"page_appended", [](TiffDoc *doc) { return InsertPage(doc, 99, 0x5A); }},
    {"page_deleted", [](TiffDoc *doc) { return ZemTiffDocPageDelete(doc, 1, 1); }},
};

class RewriteWindow : public LocalDocTest, public ::testing::WithParamInterface<SecondEdit> {
 protected:
  void TearDown() override {
    set_before_replace_hook_for_tests(nullptr, nullptr);
    LocalDocTest::TearDown();
  }
};

struct Window {
  std::string path;
  const SecondEdit *edit = nullptr;
  int32_t rc = 1;
};

TEST_P(RewriteWindow, AnEditBetweenTheCopyAndTheReplacementStays) {
  const std::string path = Scratch("doc.tif");
  const std::string expected = Scratch("expected.tif");
  const std::vector<uint8_t> original = DistinctPages(3, fixtures::ByteOrder::Little).Build();
  fixtures::PutBytes(path, original);
  fixtures::PutBytes(expected, original);
  // What the document must be: the rewriting handle's delete, then the
  // other handle's edit, and no rewrite.
  TiffDoc *first = Open(expected);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(ZemTiffDocPageDelete(first, 2, 2), 0);
  ASSERT_EQ(ZemTiffDocClose(first), 0);
  TiffDoc *second = Open(expected);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(GetParam().apply(second), 0);
  ASSERT_EQ(ZemTiffDocClose(second), 0);

  TiffDoc *doc = Open(path);
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(ZemTiffDocPageDelete(doc, 2, 2), 0);
  AddProperty(doc, kPropRewrite, ZEMT_TYPE_SHORT, kRewriteIfDeleted);
  Window window{path, &GetParam()};
  set_before_replace_hook_for_tests(
      [](void *context) {
        auto *w = static_cast<Window *>(context);
        TiffDoc *other = OpenLocalDocument(w->path.c_str(), kReadWrite);
        if (other == nullptr) return;
        w->rc = w->edit->apply(other);
        if (w->rc == 0) w->rc = ZemTiffDocClose(other);
        ZemTiffFree(other);
      },
      &window);
  EXPECT_EQ(ZemTiffDocClose(doc), kErrDocumentChanged);
  EXPECT_EQ(window.rc, 0) << "the other handle's edit";
  const DocumentState now = StateOf(path);
  EXPECT_TRUE(now.opened && now.messages.empty()) << Describe(now);
  EXPECT_TRUE(now == StateOf(expected)) << Describe(now) << "\nexpected\n" << Describe(StateOf(expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, RewriteWindow, ::testing::ValuesIn(kSecondEdits), fixtures::ParamName());

}  // namespace
}  // namespace commit_test
