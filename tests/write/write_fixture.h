// A document on the memory I/O table for the write tests: new or built by
// the TIFF builder, pages opened for writing or reading, and libtiff as the
// reader that judges what was written.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/mem_io.h"
#include "frame/tiff_doc.h"
#include "oracle/oracle.h"
#include "page/tiff_page.h"
#include "support/tags.h"
#include "tools/tiffbuild/tiff_builder.h"

namespace memio = fixtures::memio;

constexpr const char *kDocName = "write.tif";

class WriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memio::Reset();
    ASSERT_EQ(ZemTiffNew(&doc), 0);
    ASSERT_EQ(memio::Install(doc), 0);
    ASSERT_EQ(ZemtTagSetValues(Prop(kPropPath), 0, ZEMT_TYPE_ASCII, 0, kDocName), 0);
  }

  void TearDown() override {
    if (doc != nullptr) {
      EXPECT_EQ(doc->openPages.next, &doc->openPages) << "a test left a page open";
      ZemTiffDocClose(doc);
      ZemTiffFree(doc);
    }
    EXPECT_EQ(memio::OpenHandles(), 0);
  }

  ZemtTag *Prop(uint32_t id) { return ZemtTagListFind(ZemTiffDocTags(doc), id); }

  // A new, empty document in the given byte order.
  void NewDocument(bool big, bool ifdBeforeData) {
    ASSERT_EQ(ZemtTagSetLong(Prop(kPropByteOrder), big ? 0x4D4D : 0x4949), 0);
    doc->ifdBeforeData = ifdBeforeData ? 1 : 0;
    ASSERT_EQ(ZemTiffDocOpen(doc), 0);
  }

  void OpenDocument(const std::vector<uint8_t> &bytes, bool ifdBeforeData) {
    memio::Put(kDocName, bytes);
    doc->ifdBeforeData = ifdBeforeData ? 1 : 0;
    ASSERT_EQ(ZemTiffDocOpen(doc), 0);
  }

  TiffPage *OpenPage(int32_t number, uint32_t mode) {
    TiffPage *page = nullptr;
    EXPECT_EQ(ZemTiffPageOpen(doc, &page, number, mode), 0) << "page " << number << " mode " << mode;
    return page;
  }

  static ZemtTag *Tag(TiffPage *page, uint32_t id) { return ZemtTagListFind(ZemTiffPageTags(page), id); }
  static void SetLong(TiffPage *page, uint32_t id, uint32_t v) { ASSERT_EQ(ZemtTagSetLong(Tag(page, id), v), 0); }

  // A new page of `strips`, 8-bit grey, `width` bytes per row; closed.
  int32_t WritePage(int32_t number, uint32_t mode, const std::vector<std::vector<uint8_t>> &strips, uint32_t width = 16,
                    bool endLastStrip = false) {
    TiffPage *page = OpenPage(number, mode);
    if (page == nullptr) return -1;
    SetLong(page, 256, width);
    SetLong(page, 258, 8);
    SetLong(page, 262, 1);
    for (size_t k = 0; k < strips.size(); ++k) {
      const auto n = static_cast<int32_t>(strips[k].size());
      EXPECT_EQ(ZemTiffPageWrite(page, strips[k].data(), static_cast<uint32_t>(n)), n);
      if (k + 1 < strips.size() || endLastStrip) {
        EXPECT_EQ(ZemTiffPageWrite(page, nullptr, 0), 0);
      }
    }
    if (!strips.empty()) SetLong(page, 278, static_cast<uint32_t>(strips[0].size()) / width);
    return ZemTiffPageClose(page);
  }

  std::vector<uint8_t> Bytes() const { return memio::Get(kDocName); }

  std::vector<uint32_t> Values(ZemtTag *tag) const {
    std::vector<uint32_t> v(tag_count(tag));
    if (!v.empty()) {
      EXPECT_EQ(ZemtTagGetValues(tag, 0, ZEMT_TYPE_LONG, static_cast<uint32_t>(v.size()), v.data()), 0);
    }
    return v;
  }
  std::vector<uint32_t> Offsets() const { return Values(doc->ifdOffsets); }

  // The document as a file libtiff can open.
  // The file is named after the test: ctest runs tests side by side.
  std::string SaveForLibtiff() const {
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name() + ".tif";
    for (char &ch : name)
      if (ch == '/') ch = '_';
    std::string path = ::testing::TempDir() + "/" + name;
    std::vector<uint8_t> bytes = Bytes();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  TiffDoc *doc = nullptr;
};

// `n` bytes counting up from `first`, so that every strip is recognisable.
inline std::vector<uint8_t> Pattern(size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i * 7);
  return v;
}

// Tests give pages private tags from 65000 up, which libtiff does not know
// and says so; every other warning counts.
inline bool OnlyPrivateTagWarnings(const std::vector<std::string> &warnings) {
  for (const std::string &w : warnings) {
    const std::string marker = "Unknown field with tag ";
    const size_t at = w.find(marker);
    if (at == std::string::npos || std::stoul(w.substr(at + marker.size())) < 65000) return false;
  }
  return true;
}

// Expects libtiff to read the document silently with these pages' strips.
inline void ExpectLibtiffPages(const std::string &path, const std::vector<std::vector<std::vector<uint8_t>>> &pages) {
  oracle::LibtiffFile lt(path);
  ASSERT_TRUE(lt.ok()) << lt.messages();
  ASSERT_EQ(lt.DirectoryCount(), static_cast<int>(pages.size())) << lt.messages();
  for (size_t p = 0; p < pages.size(); ++p) {
    ASSERT_TRUE(lt.SetDirectory(static_cast<int>(p))) << lt.messages();
    oracle::DirectoryInfo info = lt.Info();
    ASSERT_EQ(info.offsets.size(), pages[p].size()) << "page " << p + 1;
    for (size_t s = 0; s < pages[p].size(); ++s) {
      auto raw = lt.RawPiece(static_cast<uint32_t>(s));
      ASSERT_TRUE(raw.has_value()) << "page " << p + 1 << " strip " << s << "\n" << lt.messages();
      EXPECT_EQ(*raw, pages[p][s]) << "page " << p + 1 << " strip " << s;
    }
  }
  EXPECT_TRUE(OnlyPrivateTagWarnings(lt.warnings()) && lt.errors().empty()) << lt.messages();
}
