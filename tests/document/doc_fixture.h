// A handle on the memory I/O table with its path set, and small readers of
// its properties, for the document tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/mem_io.h"
#include "frame/tiff_doc.h"
#include "platform/modules.h"
#include "tools/tiffbuild/tiff_builder.h"

namespace memio = fixtures::memio;

class DocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memio::Reset();
    ASSERT_EQ(ZemTiffNew(&doc), 0);
    ASSERT_EQ(memio::Install(doc), 0);
    SetPath("doc.tif");
  }

  void TearDown() override {
    if (doc != nullptr) ZemTiffFree(doc);
    EXPECT_EQ(memio::OpenHandles(), 0) << "a file handle outlived the document";
    platform::hide_module_for_tests("");
  }

  ZemtTag *Prop(uint32_t id) { return ZemtTagListFind(ZemTiffDocTags(doc), id); }

  void SetPath(const std::string &path) {
    ASSERT_EQ(ZemtTagSetValues(Prop(kPropPath), 0, ZEMT_TYPE_ASCII, 0, path.c_str()), 0);
  }
  void SetLong(uint32_t id, uint32_t value) { ASSERT_EQ(ZemtTagSetLong(Prop(id), value), 0); }
  uint32_t GetLong(uint32_t id) {
    uint32_t v = 0;
    EXPECT_EQ(ZemtTagGetLong(Prop(id), &v), 0);
    return v;
  }

  // Every value of a tag, read as LONGs.
  static std::vector<uint32_t> Values(ZemtTag *tag) {
    uint32_t n = 0;
    EXPECT_EQ(ZemtTagGetCount(tag, &n), 0);
    std::vector<uint32_t> v(n);
    if (n != 0) {
      EXPECT_EQ(ZemtTagGetValues(tag, 0, ZEMT_TYPE_LONG, n, v.data()), 0);
    }
    return v;
  }

  std::vector<uint32_t> Offsets() { return Values(doc->ifdOffsets); }
  std::vector<uint32_t> EntryCounts() { return Values(doc->ifdEntryCounts); }

  // Puts `bytes` as "doc.tif" and opens it.
  void OpenDocument(const std::vector<uint8_t> &bytes) {
    memio::Put("doc.tif", bytes);
    ASSERT_EQ(ZemTiffDocOpen(doc), 0);
  }

  TiffDoc *doc = nullptr;
};

// A chain of `pages` directories, page i with i + 1 entries, each linked to
// the next; the last links to 0.
inline fixtures::TiffBuilder ChainOf(int pages, fixtures::ByteOrder order = fixtures::ByteOrder::Little) {
  fixtures::TiffBuilder b(order);
  for (int i = 0; i < pages; ++i) {
    std::vector<fixtures::Entry> entries;
    for (int e = 0; e <= i; ++e) entries.push_back(fixtures::Long(static_cast<uint16_t>(256 + e), {1}));
    b.AddIfd(entries);
  }
  return b;
}
