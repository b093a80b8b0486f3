// Page open reads from the page directory index what the one page needs, not
// every entry of it: the tag engine's value reads made by one open are as
// many on a long document as on a short one. This program counts every
// ZemtTagGetValues call of the driver by standing in for the engine's entry
// and passing each call on to it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fixtures/memory_document.h"
#include "fixtures/param_names.h"
#include "support/tiff_vocabulary.h"
#include "tools/tiffbuild/tiff_builder.h"

namespace {

uint64_t valueReads = 0;

}  // namespace

extern "C" int32_t ZemtTagGetValues(ZemtTag *tag, uint32_t first, uint32_t type, uint32_t count, void *buf) {
  using Entry = int32_t (*)(ZemtTag *, uint32_t, uint32_t, uint32_t, void *);
  static const auto engine = reinterpret_cast<Entry>(dlsym(RTLD_NEXT, "ZemtTagGetValues"));
  ++valueReads;
  return engine(tag, first, type, count, buf);
}

namespace {

// Value reads a page open may make: its own tags and a few of the index.
constexpr uint64_t kReadsPerOpenAtMost = 30;

// `pages` pages of one strip each, 8-bit grey; compressed with a count of 0
// on every fifth page, so that its strip is estimated and then kept clear of
// the directories that follow it.
std::vector<uint8_t> LongDocument(int pages) {
  fixtures::TiffBuilder b;
  for (int i = 0; i < pages; ++i) {
    const uint32_t compression = i % 5 == 0 ? 5 : 1;
    const size_t page =
        b.AddStripPage({Pattern(16, static_cast<uint8_t>(i), 1)}, fixtures::BasicImageTags(16, 1, 8, compression));
    if (compression != 1) {
      for (fixtures::Entry &entry : b.Ifd(page).entries)
        if (entry.tag == tiff::kTagStripByteCounts) entry = fixtures::Long(tiff::kTagStripByteCounts, {0});
    }
  }
  return b.Build();
}

class OpenCost : public MemoryDocumentTest, public ::testing::WithParamInterface<int> {
 protected:
  OpenCost() : MemoryDocumentTest({.name = "long.tif"}) {}

  uint64_t ReadsOfOpen(int32_t number) {
    const uint64_t before = valueReads;
    TiffPage *page = nullptr;
    EXPECT_EQ(ZemTiffPageOpen(doc, &page, number, 0), 0) << "page " << number;
    const uint64_t reads = valueReads - before;
    if (page != nullptr) ZemTiffPageClose(page);
    return reads;
  }
};

TEST_P(OpenCost, EveryPageInTurnReadsTheIndexOnlyForItself) {
  const int pages = GetParam();
  OpenDocument(LongDocument(pages));
  uint64_t most = 0;
  for (int32_t p = 1; p <= pages; ++p) most = std::max(most, ReadsOfOpen(p));
  EXPECT_LE(most, kReadsPerOpenAtMost);
}

TEST_P(OpenCost, OnePageOfAnIndexedChainReadsTheIndexOnlyForItself) {
  const int pages = GetParam();
  OpenDocument(LongDocument(pages));
  ASSERT_EQ(ZemTiffDocPageCount(doc), pages);
  // Both estimated pages and pages with counts of their own.
  for (int32_t p : {1, pages / 2, pages / 2 + 1, pages - 4, pages}) {
    ReadsOfOpen(p);  // takes in the indexed chain once
    EXPECT_LE(ReadsOfOpen(p), kReadsPerOpenAtMost) << "page " << p;
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, OpenCost, ::testing::Values(500, 5000),
                         [](const ::testing::TestParamInfo<int> &info) {
                           return "pages_" + std::to_string(info.param);
                         });

}  // namespace
