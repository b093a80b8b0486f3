// Pages built from the strips and tags of every real file in the libtiff
// collection, written through the installed driver library as a host writes
// them: appended, inserted at page 1 and in the middle, and replacing a page,
// with directories before and after the data and in both byte orders. After
// every close libtiff must read the document silently, with the pages in the
// order the operations imply, each page's raw strips as written and its tags
// as set.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fixtures/files.h"
#include "fixtures/settings_file.h"
#include "oracle/oracle.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"

namespace {

namespace fs = std::filesystem;

// The settings file is read once per process, so it is in place before the
// first handle: ordinary documents put directories after their data, the
// legacy open mode forces them before.
const bool kSettingsInstalled = fixtures::InstallSettings("zem_write_compare", "IFDBeforeData=0\n");

using oracle::SourcePage;

std::vector<SourcePage> sources() {
  std::vector<SourcePage> out;
  for (const std::string &n : oracle::FixtureFiles()) {
    SourcePage p;
    p.name = n;
    std::string why;
    if (oracle::ReadSourcePage(std::string(ZEM_LIBTIFF_FIXTURES) + "/" + n, &p, &why))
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
  m.tags = {{tiff::kTagImageWidth, {8}},      {tiff::kTagImageLength, {4}}, {tiff::kTagBitsPerSample, {8}},
            {tiff::kTagSamplesPerPixel, {1}}, {tiff::kTagCompression, {1}}, {tiff::kTagPhotometric, {1}},
            {tiff::kTagRowsPerStrip, {2}}};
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
    ASSERT_EQ(oracle::SetLongProperty(props, kPropByteOrder,
                                      GetParam().big ? tiff::kByteOrderMotorola : tiff::kByteOrderIntel),
              0);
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
      const uint32_t type = id == tiff::kTagImageWidth || id == tiff::kTagImageLength || id == tiff::kTagRowsPerStrip ||
                                    id == tiff::kTagT4Options || id == tiff::kTagT6Options
                                ? ZEMT_TYPE_LONG
                                : ZEMT_TYPE_SHORT;
      set_tag(tags, id, type, values);
    }
    if (!src.jpegTables.empty()) {
      ZemtTag *tables = ZemtTagListFind(tags, tiff::kTagJpegTables);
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
    const uint32_t spp = t.count(tiff::kTagSamplesPerPixel) ? t[tiff::kTagSamplesPerPixel][0] : 1;
    const uint32_t compression16 = t[tiff::kTagCompression][0] & 0xFFFFu;
    if (t.count(tiff::kTagPlanarConfig) && spp != 3 && t[tiff::kTagPlanarConfig][0] == tiff::kPlanarContiguous)
      t.erase(tiff::kTagPlanarConfig);
    if (t.count(tiff::kTagFillOrder) && t[tiff::kTagFillOrder][0] == tiff::kFillOrderMsbFirst && !keepDefaults)
      t.erase(tiff::kTagFillOrder);
    if (t.count(tiff::kTagT4Options) &&
        !((compression16 == tiff::kCompressionModifiedG3 || compression16 == tiff::kCompressionG3) &&
          (t[tiff::kTagT4Options][0] != 0 || keepDefaults)))
      t.erase(tiff::kTagT4Options);
    if (t.count(tiff::kTagT6Options) &&
        !(compression16 == tiff::kCompressionG4 && (t[tiff::kTagT6Options][0] != 0 || keepDefaults)))
      t.erase(tiff::kTagT6Options);
    // Values the close settles on the host's behalf.
    const bool oldJpeg = tiff::is_old_style_jpeg_for_writing(compression16);
    if (src.strips.size() == 1 && t.count(tiff::kTagImageLength)) t[tiff::kTagRowsPerStrip] = t[tiff::kTagImageLength];
    const uint32_t photometric = t.count(tiff::kTagPhotometric) ? t[tiff::kTagPhotometric][0] : 0;
    if (spp == 3 && compression16 != tiff::kCompressionJpeg &&
        (photometric <= tiff::kPhotometricPalette || photometric == tiff::kPhotometricYCbCr))
      t[tiff::kTagPhotometric] = {oldJpeg ? tiff::kPhotometricYCbCr : tiff::kPhotometricRgb};
    if (oldJpeg) t[tiff::kTagCompression] = {tiff::kCompressionOldJpeg};
    // The driver takes 50001 for a packed raw format and counts its rows from
    // the bytes written; libtiff's files use the number for WebP data.
    if (t[tiff::kTagCompression][0] == tiff::kCompressionDwordAligned)
      t.erase(tiff::kTagImageLength), t.erase(tiff::kTagRowsPerStrip);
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
        if (id == tiff::kTagColorMap || id == tiff::kTagBitsPerSample || id == tiff::kTagSampleFormat)
          continue;  // per-sample and map values: libtiff folds them
        std::vector<uint64_t> want(values.begin(), values.end());
        EXPECT_EQ(lt.TagValues(id), want) << "tag " << id;
      }
      if (pages[p]->tags.count(tiff::kTagBitsPerSample)) {
        EXPECT_EQ(lt.TagValues(tiff::kTagBitsPerSample),
                  std::vector<uint64_t>{pages[p]->tags.at(tiff::kTagBitsPerSample)[0]});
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
  const std::string path = fixtures::ScratchPath("write_compare_" + std::to_string(GetParam().big) +
                                                 std::to_string(GetParam().ifdBeforeData));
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
