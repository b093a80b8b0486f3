// A document of three pages that the driver wrote itself, the ground on
// which the close tests edit: each page one strip and a text of its own, every
// directory in the room reserved in front of its page's data or after it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/files.h"
#include "write_fixture.h"

constexpr int32_t kSourcePages = 3;

// How the document came to be.
struct Source {
  const char *name;
  bool reserve;  // written with directories before the data
};

inline const Source kSources[] = {{"directories_in_front", true}, {"directories_after_data", false}};

// Sets an ASCII tag of the page, adding it when the page has none.
inline void SetText(TiffPage *page, uint32_t id, const std::string &text) {
  ZemtTag *tag = ZemtTagListFind(ZemTiffPageTags(page), id);
  if (tag == nullptr) {
    ASSERT_EQ(tag_add(ZemTiffPageTags(page), id, ZEMT_TYPE_ASCII, ZEMT_FLAG_WRITE, &tag), 0);
  }
  ASSERT_EQ(ZemtTagSetValues(tag, 0, ZEMT_TYPE_ASCII, 0, text.c_str()), 0);
}

class EditTest : public WriteTest {
 protected:
  static std::string PageText(int32_t page) { return "page " + std::to_string(page) + " of the source, described"; }

  // Writes the document afresh and keeps its bytes in `sourceBytes`.
  void MakeSource(bool big, const Source &how) {
    ASSERT_NO_FATAL_FAILURE(StartAfresh());
    ASSERT_NO_FATAL_FAILURE(NewDocument(big, how.reserve));
    for (int32_t k = 1; k <= kSourcePages; ++k) ASSERT_NO_FATAL_FAILURE(WriteSourcePage(k));
    sourceBytes = Bytes();
  }

  // A new handle on the source, directories placed as `ifdBeforeData` says.
  void OpenSource(bool ifdBeforeData) {
    ASSERT_NO_FATAL_FAILURE(StartAfresh());
    ASSERT_NO_FATAL_FAILURE(OpenDocument(sourceBytes, ifdBeforeData));
  }

  // What libtiff reads of `bytes`.
  static oracle::DocumentState StateOf(const std::vector<uint8_t> &bytes) {
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = fixtures::TestName(std::string(info->test_suite_name()) + "_" + info->name());
    return oracle::ReadDocumentState(bytes, fixtures::ScratchPath(name));
  }

  std::vector<uint8_t> sourceBytes;

 private:
  void WriteSourcePage(int32_t number) {
    TiffPage *page = OpenPage(number, kPageModeInsert);
    ASSERT_NE(page, nullptr);
    SetLong(page, tiff::kTagImageWidth, 16);
    SetLong(page, tiff::kTagBitsPerSample, 8);
    SetLong(page, tiff::kTagPhotometric, tiff::kPhotometricBlackIsZero);
    SetText(page, tiff::kTagImageDescription, PageText(number));
    const std::vector<uint8_t> strip = Pattern(64, static_cast<uint8_t>(number));
    ASSERT_EQ(ZemTiffPageWrite(page, strip.data(), 64), 64);
    ASSERT_EQ(ZemTiffPageClose(page), 0);
  }
};
