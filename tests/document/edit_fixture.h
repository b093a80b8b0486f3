// Documents of pages that differ in every respect for the move and delete
// tests, and the two independent readings of a document after an edit:
// libtiff's, and the index a fresh handle builds of the same bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "doc_fixture.h"
#include "fixtures/files.h"
#include "oracle/oracle.h"
#include "support/tiff_vocabulary.h"
#include "tools/tiffbuild/tiff_builder.h"

// The page directory index of a handle: offsets and entry counts, slot 0 the
// header's.
struct IndexArrays {
  std::vector<uint32_t> offsets;
  std::vector<uint32_t> entryCounts;
  bool operator==(const IndexArrays &) const = default;
};

inline void PrintTo(const IndexArrays &index, std::ostream *os) {
  *os << "offsets";
  for (uint32_t v : index.offsets) *os << ' ' << v;
  *os << ", entry counts";
  for (uint32_t v : index.entryCounts) *os << ' ' << v;
}

// `pages` strip pages, each with two strips of bytes of its own and a name
// long enough to lie out of line, so that a page compares equal only to
// itself; widths vary too, within a few bytes so that long documents stay
// small.
inline fixtures::TiffBuilder DistinctPages(int pages, fixtures::ByteOrder order) {
  fixtures::TiffBuilder builder(order);
  for (int i = 1; i <= pages; ++i) {
    const auto width = static_cast<uint32_t>(4 + i % 8);
    const auto first = static_cast<uint8_t>(16 * i);
    std::vector<fixtures::Entry> tags = fixtures::BasicImageTags(width, 2, 8, 1, 1);
    tags.push_back(fixtures::Ascii(tiff::kTagPageName, "page number " + std::to_string(i)));
    builder.AddStripPage({Pattern(width, first, 1), Pattern(width, first, 3)}, tags);
  }
  return builder;
}

// Where the link before page k lies in a document indexed as `index`: the
// header's first-IFD field for page 1.
inline uint32_t LinkBefore(const IndexArrays &index, int k) {
  if (k == 1) return tiff::kFirstIfdField;
  const auto previous = static_cast<size_t>(k - 1);
  return index.offsets[previous] + tiff::kEntryCountSize + tiff::kEntrySize * index.entryCounts[previous];
}

// Pages numbered from 1, as the edits take them.
using PageOrder = std::vector<int>;

class EditTest : public DocTest {
 protected:
  // What libtiff reads of `bytes`, through a scratch file named after the
  // test and the process: ctest runs tests side by side, and two builds may
  // run the same test at once.
  static oracle::DocumentState StateOf(const std::vector<uint8_t> &bytes) {
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char &ch : name)
      if (ch == '/') ch = '_';
    return oracle::ReadDocumentState(bytes, fixtures::ScratchPath(name));
  }

  // The document libtiff should read after an edit: the pages of `before`
  // in `order`. libtiff opens no document without a directory, silently.
  static oracle::DocumentState Reordered(const oracle::DocumentState &before, const PageOrder &order) {
    oracle::DocumentState after;
    after.opened = before.opened && !order.empty();
    for (int page : order) after.pages.push_back(before.pages.at(static_cast<size_t>(page - 1)));
    return after;
  }

  // A document as it was before an edit.
  struct Original {
    fixtures::TiffBuilder builder;
    std::vector<uint8_t> bytes;
    oracle::DocumentState state;
    IndexArrays index;
  };

  // Opens a document of `pages` distinct pages, notes what libtiff and the
  // index make of it, and counts calls from there.
  Original OpenDistinctPages(int pages, fixtures::ByteOrder order) {
    Original original{DistinctPages(pages, order), {}, {}, {}};
    original.bytes = original.builder.Build();
    OpenDocument(original.bytes);
    original.state = StateOf(original.bytes);
    EXPECT_TRUE(original.state.messages.empty()) << oracle::DescribeState(original.state);
    original.index = WholeIndex();
    memio::ResetCounts();
    return original;
  }

  // `edit` answers `result` and writes nothing: the file, the index and
  // pagesDeleted stay as they were.
  template <typename Edit>
  void ExpectNothingWritten(const Original &original, int32_t result, Edit edit) {
    EXPECT_EQ(edit(), result);
    if (result != 0) {
      EXPECT_EQ(ZemTiffError(doc), result);
    }
    EXPECT_EQ(memio::Count(memio::Op::Write), 0);
    EXPECT_EQ(Bytes(), original.bytes);
    EXPECT_EQ(WholeIndex(), original.index);
    EXPECT_EQ(doc->pagesDeleted, 0);
  }

  // The whole index of this handle, walked to the end first.
  IndexArrays WholeIndex() {
    EXPECT_GE(ZemTiffDocPageCount(doc), 0);
    return {Offsets(), EntryCounts()};
  }

  // The index a handle of its own builds of `bytes`, under another name.
  static IndexArrays FreshIndex(const std::vector<uint8_t> &bytes) {
    const std::string name = "fresh.tif";
    memio::Put(name, bytes);
    TiffDoc *fresh = nullptr;
    IndexArrays index;
    EXPECT_EQ(ZemTiffNew(&fresh), 0);
    if (fresh == nullptr) return index;
    EXPECT_EQ(memio::Install(fresh), 0);
    ZemtTag *path = ZemtTagListFind(ZemTiffDocTags(fresh), kPropPath);
    EXPECT_EQ(ZemtTagSetValues(path, 0, ZEMT_TYPE_ASCII, 0, name.c_str()), 0);
    EXPECT_EQ(ZemTiffDocOpen(fresh), 0);
    EXPECT_GE(ZemTiffDocPageCount(fresh), 0);
    index = {Values(fresh->ifdOffsets), Values(fresh->ifdEntryCounts)};
    ZemTiffFree(fresh);
    return index;
  }

  // libtiff reads `bytes` silently as `expected`, and a fresh handle indexes
  // them as this handle does.
  void ExpectDocument(const std::vector<uint8_t> &bytes, const oracle::DocumentState &expected) {
    const oracle::DocumentState state = StateOf(bytes);
    EXPECT_TRUE(state.messages.empty()) << oracle::DescribeState(state);
    EXPECT_EQ(state, expected) << "read:\n"
                               << oracle::DescribeState(state) << "\nexpected:\n"
                               << oracle::DescribeState(expected);
    EXPECT_EQ(FreshIndex(bytes), WholeIndex()) << "the index disagrees with the file's chain";
  }
};
