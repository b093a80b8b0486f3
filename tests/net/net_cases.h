// What the net tests on Linux and under Wine share: the document they
// serve, three pages of four strips whose bytes say where they belong; how
// they read it back, by the driver's entry points and as bytes; and how
// they combine URLs through a load of the net library.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "io/file_functions.h"
#include "platform/net.h"
#include "tools/tiffbuild/tiff_builder.h"
#include "zemiftif.h"

namespace nettest {

inline constexpr int kPages = 3;
inline constexpr int kStripsPerPage = 4;
inline constexpr uint32_t kStripBytes = 2048;

inline std::vector<uint8_t> StripBytes(int page, int strip) {
  std::vector<uint8_t> bytes(kStripBytes);
  for (uint32_t i = 0; i < kStripBytes; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + page * 31 + strip * 5);
  return bytes;
}

inline std::vector<uint8_t> PageBytes(int page) {
  std::vector<uint8_t> all;
  for (int strip = 0; strip < kStripsPerPage; ++strip) {
    const std::vector<uint8_t> bytes = StripBytes(page, strip);
    all.insert(all.end(), bytes.begin(), bytes.end());
  }
  return all;
}

// Three pages of four 64 x 32 strips each: a document past the 8192-byte
// chunks of the ftp seek and the 32000-byte chunks of the download.
inline std::vector<uint8_t> MultiPageDocument() {
  fixtures::TiffBuilder builder;
  for (int page = 1; page <= kPages; ++page) {
    std::vector<std::vector<uint8_t>> strips;
    for (int strip = 0; strip < kStripsPerPage; ++strip) strips.push_back(StripBytes(page, strip));
    builder.AddStripPage(strips, fixtures::BasicImageTags(64, 32 * kStripsPerPage, 8, 1, 32));
  }
  return builder.Build();
}

// Every byte `ZemTiffPageRead` delivers for page `page_number` of `doc`.
inline std::vector<uint8_t> ReadPage(TiffDoc *doc, int page_number) {
  TiffPage *page = nullptr;
  EXPECT_EQ(ZemTiffPageOpen(doc, &page, page_number, 0), 0);
  if (page == nullptr) return {};
  std::vector<uint8_t> all;
  std::vector<uint8_t> buffer(1000);
  int32_t got = 0;
  for (int calls = 0; calls < 1000 && (got = ZemTiffPageRead(page, buffer.data(), 1000)) >= 0; ++calls) {
    all.insert(all.end(), buffer.begin(), buffer.begin() + got);
  }
  EXPECT_EQ(ZemTiffPageClose(page), 0);
  return all;
}

// Opens the document at `url` for reading through the default table and
// expects every page of the served document in it.
inline void ExpectServedPages(const std::string &url) {
  TiffDoc *doc = nullptr;
  ASSERT_EQ(ZemTiffNew(&doc), 0);
  ZemtTagList *props = ZemTiffDocTags(doc);
  EXPECT_EQ(ZemtTagSetValues(ZemtTagListFind(props, kPropPath), 0, ZEMT_TYPE_ASCII, 0, url.c_str()), 0);
  EXPECT_EQ(ZemtTagSetLong(ZemtTagListFind(props, kPropOpenFlags), 0), 0);
  if (ZemTiffDocOpen(doc) == 0) {
    EXPECT_EQ(ZemTiffDocPageCount(doc), kPages);
    for (int page = 1; page <= kPages; ++page) EXPECT_EQ(ReadPage(doc, page), PageBytes(page)) << "page " << page;
    EXPECT_EQ(ZemTiffDocClose(doc), 0);
  } else {
    ADD_FAILURE() << url << " did not open";
  }
  ZemTiffFree(doc);
}

// Every byte from the handle's position to the end, through the default
// functions.
inline std::vector<uint8_t> ReadAll(int32_t handle) {
  std::vector<uint8_t> all;
  std::vector<uint8_t> buffer(5000);
  for (int32_t got; (got = FileRead(handle, buffer.data(), static_cast<uint32_t>(buffer.size()))) > 0;) {
    all.insert(all.end(), buffer.begin(), buffer.begin() + got);
  }
  return all;
}

// Combines through a load of the library of its own; false also when the
// library does not load.
inline bool CombineThroughALoad(const std::u16string &base, const std::u16string &relative, size_t limit,
                                std::u16string *combined) {
  platform::NetLibrary *library = platform::net_library_load();
  if (library == nullptr) return false;
  const bool ok = platform::net_entries(library)->combine_url(base, relative, limit, combined);
  platform::net_library_free(library);
  return ok;
}

}  // namespace nettest
