// A reader that indexed the chain before two edits were made, one after the
// other, and reads the pages after both: what it shows must still be a
// state the document had, or one a serial order of the edits makes. The
// pair rounds meet this interleaving only now and then, when the reader is
// slow; here it is made on purpose, one handle after another in one
// process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "concurrency/document_view.h"
#include "concurrency/edits.h"
#include "fixtures/files.h"
#include "fixtures/settings_file.h"

namespace concurrency {
namespace {

const bool kStaleReaderSettingsInstalled = fixtures::InstallSettings("zem_concurrency_stale", "");

struct StaleCase {
  const char *name;
  Edit first;
  Edit second;  // rewrites a directory the reader indexed, which the first left in the chain
  fixtures::ByteOrder order;
};

std::vector<StaleCase> StaleCases() {
  std::vector<StaleCase> cases;
  for (const auto order : {fixtures::ByteOrder::Little, fixtures::ByteOrder::Big}) {
    const char *suffix = order == fixtures::ByteOrder::Little ? "Intel" : "Motorola";
    cases.push_back({suffix, Delete(3, 3), SetDescription(3, LongText('g')), order});
    cases.push_back({suffix, Delete(2, 2), SetDescription(4, LongText('h')), order});
  }
  return cases;
}

class StaleReaderTest : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kStaleReaderSettingsInstalled);
    path_ = fixtures::ScratchPath("stale_reader_" + std::to_string(GetParam()));
  }
  void TearDown() override { std::remove(path_.c_str()); }

  DocumentView After(const std::vector<uint8_t> &original, const std::vector<const Edit *> &edits) {
    fixtures::PutBytes(path_, original);
    EXPECT_EQ(ApplyInTurn(path_, edits), "");
    DocumentView view;
    std::string where;
    EXPECT_EQ(ReadDriverView(path_, &view, &where), 0) << where;
    return view;
  }

  std::string path_;
};

TEST_P(StaleReaderTest, ShowsAStateTheEditsMake) {
  const StaleCase c = StaleCases().at(GetParam());
  const std::vector<uint8_t> original = TestDocument(6, c.order);
  const DocumentView allowed[] = {After(original, {}), After(original, {&c.first}), After(original, {&c.second}),
                                  After(original, {&c.first, &c.second}), After(original, {&c.second, &c.first})};

  fixtures::PutBytes(path_, original);
  TiffDoc *reader = nullptr;
  HandleOptions reading;
  reading.openFlags = 0;
  ASSERT_EQ(OpenForEditing(path_, reading, &reader), 0);
  ASSERT_EQ(ZemTiffDocPageCount(reader), 6);
  ASSERT_EQ(ApplyInTurn(path_, {&c.first, &c.second}), "");

  // The reader goes on with the chain it indexed.
  DocumentView seen;
  std::string where;
  ASSERT_EQ(ReadHandleView(reader, &seen, &where), 0) << where;
  ZemTiffFree(reader);
  std::string described;
  bool found = false;
  for (const DocumentView &state : allowed) {
    described += " " + Describe(state);
    found = found || state == seen;
  }
  EXPECT_TRUE(found) << "the reader saw " << Describe(seen) << "; the edits make" << described;
}

std::string StaleName(const ::testing::TestParamInfo<size_t> &info) {
  const StaleCase c = StaleCases().at(info.param);
  return std::string(c.order == fixtures::ByteOrder::Little ? "Intel" : "Motorola") + "_" +
         (info.param % 2 == 0 ? "DeleteThenSetTheNextPage" : "DeleteThenSetALaterPage");
}

INSTANTIATE_TEST_SUITE_P(Cases, StaleReaderTest, ::testing::Range<size_t>(0, StaleCases().size()), StaleName);

}  // namespace
}  // namespace concurrency
