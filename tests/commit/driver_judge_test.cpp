// The Windows build has no libtiff, and its edit tests judge the documents
// by what a fresh handle of the driver reads of them (fixtures/
// driver_judge.h). That judge agrees with libtiff where those tests look:
// the same pages with the same pieces, and states equal exactly where
// libtiff finds them equal.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commit_fixture.h"
#include "fixtures/driver_judge.h"

namespace commit_test {
namespace {

constexpr int kJudgedPages = 5;

struct Edit {
  const char *name;
  std::function<int32_t(TiffDoc *)> apply;
};

const std::vector<Edit> &Edits() {
  static const std::vector<Edit> edits = {
      {"none", [](TiffDoc *) { return 0; }},
      {"described", [](TiffDoc *doc) { return SetDescription(doc, 2, "a description"); }},
      {"described_otherwise", [](TiffDoc *doc) { return SetDescription(doc, 2, "another one"); }},
      {"deleted", [](TiffDoc *doc) { return ZemTiffDocPageDelete(doc, 3, 3); }},
      {"moved", [](TiffDoc *doc) { return ZemTiffDocPageMove(doc, 1, 1, kJudgedPages + 1); }},
      // Its directories lie elsewhere, its pages are as they were.
      {"moved_back",
       [](TiffDoc *doc) {
         const int32_t rc = ZemTiffDocPageMove(doc, 1, 1, kJudgedPages + 1);
         return rc != 0 ? rc : ZemTiffDocPageMove(doc, kJudgedPages, kJudgedPages, 1);
       }},
      {"inserted", [](TiffDoc *doc) { return InsertPage(doc, 2, 0x3C); }},
  };
  return edits;
}

class DriverJudge : public LocalDocTest {};

TEST_F(DriverJudge, AgreesWithLibtiff) {
  for (const fixtures::ByteOrder order : {fixtures::ByteOrder::Little, fixtures::ByteOrder::Big}) {
    std::vector<oracle::DocumentState> byLibtiff;
    std::vector<judge::DocumentState> byDriver;
    for (const Edit &edit : Edits()) {
      SCOPED_TRACE(edit.name);
      const std::string path = Scratch(std::string(edit.name) + (order == fixtures::ByteOrder::Big ? "_mm" : "_ii"));
      fixtures::PutBytes(path, DistinctPages(kJudgedPages, order).Build());
      TiffDoc *doc = Open(path);
      ASSERT_NE(doc, nullptr);
      ASSERT_EQ(edit.apply(doc), 0);
      Free(doc);
      byLibtiff.push_back(oracle::ReadDocumentState(path));
      byDriver.push_back(judge::ReadDocumentState(path));
      const judge::DocumentState &read = byDriver.back();
      ASSERT_TRUE(read.opened);
      EXPECT_TRUE(read.messages.empty()) << judge::DescribeState(read);
      ASSERT_EQ(read.pages.size(), byLibtiff.back().pages.size());
      for (size_t p = 0; p < read.pages.size(); ++p) {
        EXPECT_EQ(read.pages[p].pieces, byLibtiff.back().pages[p].pieces) << "page " << p + 1;
        EXPECT_FALSE(read.pages[p].tags.empty()) << "page " << p + 1;
      }
    }
    for (size_t a = 0; a < Edits().size(); ++a) {
      for (size_t b = 0; b < Edits().size(); ++b) {
        EXPECT_EQ(byDriver[a] == byDriver[b], byLibtiff[a] == byLibtiff[b])
            << Edits()[a].name << " and " << Edits()[b].name;
      }
    }
    EXPECT_EQ(byDriver[0], byDriver[5]) << "a page whose directory moved is the page it was";
  }
}

}  // namespace
}  // namespace commit_test
