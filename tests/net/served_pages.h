// The document the net tests serve, on Linux and under Wine alike: three
// pages of four strips whose bytes say where they belong, and how a test
// reads a page of it back through the driver's entry points.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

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

}  // namespace nettest
