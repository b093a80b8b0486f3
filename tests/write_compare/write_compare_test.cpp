// Pages built from the strips and tags of every real file in the libtiff
// collection, written through the installed driver library as a host writes
// them: appended, inserted at page 1 and in the middle, and replacing a page,
// with directories before and after the data and in both byte orders. After
// every close libtiff must read the document silently, with the pages in the
// order the operations imply, each page's raw strips as written and its tags
// as set.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "oracle/oracle.h"
#include "support/tags.h"

namespace {

namespace fs = std::filesystem;

// The settings file is read once per process, so it is in place before the
// first handle: ordinary documents put directories after their data, the
// legacy open mode forces them before.
const bool kSettingsInstalled = [] {
  const fs::path ini = fs::temp_directory_path() / "zem_write_compare_ZEMSUITE.INI";
  std::ofstream(ini) << "[ZEMIFTIF]\nIFDBeforeData=0\n";
  setenv("ZEMSUITE_INI", ini.c_str(), 1);
  return true;
}();

int ignore_message(TIFF *, void *, const char *, const char *, va_list) { return 1; }

// One page as libtiff sees it in the source file: the tags a host would set
// and the raw strips.
struct SourcePage {
  std::string name;
  std::map<uint32_t, std::vector<uint32_t>> tags;  // id -> values
  std::vector<uint8_t> jpegTables;
  std::vector<std::vector<uint8_t>> strips;
};

template <typename T>
bool get1(TIFF *tif, uint32_t tag, std::map<uint32_t, std::vector<uint32_t>> &out) {
  T v{};
  if (TIFFGetField(tif, tag, &v) != 1) return false;
  out[tag] = {static_cast<uint32_t>(v)};
  return true;
}

// Reads the first directory of `path`; false when it is tiled or its strips
// cannot be read raw (the write path makes strips only).
bool read_source(const std::string &path, SourcePage *page, std::string *why) {
  TIFFOpenOptions *opts = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(opts, ignore_message, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, ignore_message, nullptr);
  TIFF *tif = TIFFOpenExt(path.c_str(), "r", opts);
  TIFFOpenOptionsFree(opts);
  if (tif == nullptr) return *why = "libtiff cannot open it", false;
  bool ok = true;
  auto &t = page->tags;
  if (TIFFIsTiled(tif)) {
    *why = "tiled";
    ok = false;
  } else {
    get1<uint32_t>(tif, 256, t);
    get1<uint32_t>(tif, 257, t);
    get1<uint16_t>(tif, 277, t);
    get1<uint16_t>(tif, 259, t);
    get1<uint16_t>(tif, 262, t);
    get1<uint32_t>(tif, 278, t);
    const uint32_t spp = t.count(277) ? t[277][0] : 1;
    if (get1<uint16_t>(tif, 258, t)) t[258].assign(spp, t[258][0]);
    if (spp > 1) get1<uint16_t>(tif, 284, t);
    get1<uint16_t>(tif, 266, t);
    get1<uint16_t>(tif, 317, t);
    if (get1<uint16_t>(tif, 339, t)) t[339].assign(spp, t[339][0]);
    get1<uint32_t>(tif, 292, t);
    get1<uint32_t>(tif, 293, t);
    uint16_t extraCount = 0;
    uint16_t *extra = nullptr;
    if (TIFFGetField(tif, 338, &extraCount, &extra) == 1 && extraCount > 0) t[338].assign(extra, extra + extraCount);
    uint16_t sub0 = 0, sub1 = 0;
    if (TIFFGetField(tif, 530, &sub0, &sub1) == 1 && t[259][0] == 7 && t[262][0] == 6) t[530] = {sub0, sub1};
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (t[262][0] == 3 && TIFFGetField(tif, 320, &r, &g, &b) == 1) {
      const uint32_t n = 1u << t[258][0];
      std::vector<uint32_t> map;
      for (const uint16_t *ch : {r, g, b}) map.insert(map.end(), ch, ch + n);
      t[320] = map;
    }
    uint32_t tablesCount = 0;
    void *tables = nullptr;
    if (TIFFGetField(tif, 347, &tablesCount, &tables) == 1 && tablesCount > 0)
      page->jpegTables.assign(static_cast<uint8_t *>(tables), static_cast<uint8_t *>(tables) + tablesCount);
    uint64_t *counts = nullptr;
    TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
    for (uint32_t s = 0; ok && counts != nullptr && s < TIFFNumberOfStrips(tif); ++s) {
      std::vector<uint8_t> strip(static_cast<size_t>(counts[s]));
      if (strip.empty() || TIFFReadRawStrip(tif, s, strip.data(), static_cast<tmsize_t>(strip.size())) < 0) {
        *why = "a strip cannot be read raw";
        ok = false;
      }
      page->strips.push_back(std::move(strip));
    }
    if (ok && page->strips.empty()) ok = (*why = "no strips", false);
  }
  TIFFClose(tif);
  return ok;
}

std::vector<SourcePage> sources() {
  std::vector<SourcePage> out;
  for (const std::string &n : oracle::FixtureFiles()) {
    SourcePage p;
    p.name = n;
    std::string why;
    if (read_source(std::string(ZEM_LIBTIFF_FIXTURES) + "/" + n, &p, &why))
      out.push_back(std::move(p));
    else
      std::printf("[ note ] %s: not a strip source (%s)\n", n.c_str(), why.c_str());
  }
  return out;
}

// A small uncompressed page whose bytes tell it apart from every source.
SourcePage marker_page(uint8_t seed) {
  SourcePage m;
  m.name = "marker";
  m.tags = {{256, {8}}, {257, {4}}, {258, {8}}, {277, {1}}, {259, {1}}, {262, {1}}, {278, {2}}};
  for (int s = 0; s < 2; ++s) {
    std::vector<uint8_t> strip(16);
    for (size_t i = 0; i < strip.size(); ++i) strip[i] = static_cast<uint8_t>(seed * 31 + s * 17 + i);
    m.strips.push_back(strip);
  }
  return m;
}

struct Setting {
  bool big;
  bool ifdBeforeData;
};

class WriteCompare : public ::testing::TestWithParam<Setting> {
 protected:
  void SetUp() override {
    if (!oracle::FixtureFolderExists()) GTEST_SKIP() << oracle::MissingFixtureFolder();
    ASSERT_TRUE(kSettingsInstalled);
    std::string why;
    t_ = oracle::LoadDriver(&why);
    ASSERT_NE(t_, nullptr) << why;
  }

  void NewDocument(const std::string &path) {
    fs::remove(path);
    ASSERT_EQ(t_->New(&doc_), 0);
    ZemtTagList *props = t_->DocTags(doc_);
    ASSERT_EQ(oracle::SetTextProperty(props, kPropPath, path), 0);
    ASSERT_EQ(oracle::SetLongProperty(props, kPropByteOrder, GetParam().big ? 0x4D4D : 0x4949), 0);
    ASSERT_EQ(
        oracle::SetLongProperty(props, kPropOpenMode, GetParam().ifdBeforeData ? kOpenModeLegacy : kOpenModeOrdinary),
        0);
    ASSERT_EQ(t_->DocOpen(doc_), 0);
  }

  void CloseDocument() {
    if (doc_ == nullptr) return;
    EXPECT_EQ(t_->DocClose(doc_), 0);
    t_->Free(doc_);
    doc_ = nullptr;
  }
  void TearDown() override { CloseDocument(); }

  static void set_tag(ZemtTagList *list, uint32_t id, uint32_t type, const std::vector<uint32_t> &values) {
    ZemtTag *tag = ZemtTagListFind(list, id);
    if (tag == nullptr) {
      ASSERT_EQ(tag_add(list, id, type, ZEMT_FLAG_WRITE, &tag), 0) << id;
    }
    ASSERT_EQ(ZemtTagSetValues(tag, 0, ZEMT_TYPE_LONG, static_cast<uint32_t>(values.size()), values.data()), 0);
    ASSERT_EQ(ZemtTagSetCount(tag, static_cast<uint32_t>(values.size())), 0);
  }

  void WritePage(const SourcePage &src, int32_t number, uint32_t mode) {
    TiffPage *page = nullptr;
    ASSERT_EQ(t_->PageOpen(doc_, &page, number, mode), 0);
    ZemtTagList *tags = t_->PageTags(page);
    for (const auto &[id, values] : src.tags) {
      const uint32_t type =
          id == 256 || id == 257 || id == 278 || id == 292 || id == 293 ? ZEMT_TYPE_LONG : ZEMT_TYPE_SHORT;
      set_tag(tags, id, type, values);
    }
    if (!src.jpegTables.empty()) {
      ZemtTag *tables = ZemtTagListFind(tags, 347);
      ASSERT_EQ(ZemtTagSetValues(tables, 0, ZEMT_TYPE_BYTE, static_cast<uint32_t>(src.jpegTables.size()),
                                 src.jpegTables.data()),
                0);
    }
    for (size_t s = 0; s < src.strips.size(); ++s) {
      const auto n = static_cast<uint32_t>(src.strips[s].size());
      // Each strip in two calls, ended by a call of length 0 except the last.
      const uint32_t half = n / 2;
      if (half > 0) {
        ASSERT_EQ(t_->PageWrite(page, src.strips[s].data(), half), static_cast<int32_t>(half));
      }
      ASSERT_EQ(t_->PageWrite(page, src.strips[s].data() + half, n - half), static_cast<int32_t>(n - half));
      if (s + 1 < src.strips.size()) {
        ASSERT_EQ(t_->PageWrite(page, nullptr, 0), 0);
      }
    }
    ASSERT_EQ(t_->PageClose(page), 0) << src.name << ": " << t_->Error(doc_);
  }

  // What the close leaves of the tags set: defaults it drops are not there.
  // The legacy open mode keeps the defaults FillOrder 1 and T4/T6 options 0.
  static std::map<uint32_t, std::vector<uint32_t>> expected_tags(const SourcePage &src, bool keepDefaults) {
    auto t = src.tags;
    const uint32_t spp = t.count(277) ? t[277][0] : 1;
    const uint32_t c16 = t[259][0] & 0xFFFFu;
    if (t.count(284) && spp != 3 && t[284][0] == 1) t.erase(284);
    if (t.count(266) && t[266][0] == 1 && !keepDefaults) t.erase(266);
    if (t.count(292) && !((c16 == 2 || c16 == 3) && (t[292][0] != 0 || keepDefaults))) t.erase(292);
    if (t.count(293) && !(c16 == 4 && (t[293][0] != 0 || keepDefaults))) t.erase(293);
    // Values the close settles on the host's behalf.
    const bool oldJpeg = c16 == 6 || c16 == 50014 || c16 == 50015;
    if (src.strips.size() == 1 && t.count(257)) t[278] = t[257];
    const uint32_t photometric = t.count(262) ? t[262][0] : 0;
    if (spp == 3 && c16 != 7 && (photometric <= 3 || photometric == 6)) t[262] = {oldJpeg ? 6u : 2u};
    if (oldJpeg) t[259] = {6};
    // The driver takes 50001 for a packed raw format and counts its rows from
    // the bytes written; libtiff's files use the number for WebP data.
    if (t[259][0] == 50001) t.erase(257), t.erase(278);
    return t;
  }

  void ExpectDocument(const std::string &path, const std::vector<const SourcePage *> &pages) {
    oracle::LibtiffFile lt(path);
    ASSERT_TRUE(lt.ok()) << lt.messages();
    ASSERT_EQ(lt.DirectoryCount(), static_cast<int>(pages.size())) << lt.messages();
    for (size_t p = 0; p < pages.size(); ++p) {
      SCOPED_TRACE("page " + std::to_string(p + 1) + " from " + pages[p]->name);
      ASSERT_TRUE(lt.SetDirectory(static_cast<int>(p))) << lt.messages();
      const oracle::DirectoryInfo info = lt.Info();
      ASSERT_EQ(info.byteCounts.size(), pages[p]->strips.size()) << lt.messages();
      for (size_t s = 0; s < pages[p]->strips.size(); ++s)
        EXPECT_EQ(lt.RawPiece(static_cast<uint32_t>(s)), pages[p]->strips[s]) << s;
      for (const auto &[id, values] : expected_tags(*pages[p], GetParam().ifdBeforeData)) {
        if (id == 320 || id == 258 || id == 339) continue;  // per-sample and map values: libtiff folds them
        std::vector<uint64_t> want(values.begin(), values.end());
        EXPECT_EQ(lt.TagValues(id), want) << "tag " << id;
      }
      if (pages[p]->tags.count(258)) {
        EXPECT_EQ(lt.TagValues(258), std::vector<uint64_t>{pages[p]->tags.at(258)[0]});
      }
    }
    EXPECT_TRUE(lt.warnings().empty() && lt.errors().empty()) << lt.messages();
  }

  const oracle::DriverTable *t_ = nullptr;
  TiffDoc *doc_ = nullptr;
};

TEST_P(WriteCompare, EveryFixtureAppendedInsertedAndReplacing) {
  const std::vector<SourcePage> all = sources();
  ASSERT_GT(all.size(), 10u);
  const SourcePage m1 = marker_page(1), m2 = marker_page(2);
  const std::string path = ::testing::TempDir() + "/write_compare_" + std::to_string(GetParam().big) +
                           std::to_string(GetParam().ifdBeforeData) + ".tif";
  for (const SourcePage &src : all) {
    SCOPED_TRACE(src.name);
    NewDocument(path);
    WritePage(m1, 1, kPageModeInsert);   // [m1]
    WritePage(src, 2, kPageModeInsert);  // append: [m1 s]
    ExpectDocument(path, {&m1, &src});
    WritePage(src, 1, kPageModeInsert);  // insert at 1: [s m1 s]
    ExpectDocument(path, {&src, &m1, &src});
    WritePage(m2, 2, kPageModeInsert);  // in the middle: [s m2 m1 s]
    ExpectDocument(path, {&src, &m2, &m1, &src});
    WritePage(src, 3, kPageModeReplace);  // replace m1: [s m2 s s]
    ExpectDocument(path, {&src, &m2, &src, &src});
    CloseDocument();
    ExpectDocument(path, {&src, &m2, &src, &src});
    if (HasFatalFailure()) return;
  }
  fs::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Settings, WriteCompare,
                         ::testing::Values(Setting{false, false}, Setting{false, true}, Setting{true, false},
                                           Setting{true, true}),
                         [](const auto &info) {
                           return std::string(info.param.big ? "motorola" : "intel") +
                                  (info.param.ifdBeforeData ? "_before_data" : "_after_data");
                         });

}  // namespace
