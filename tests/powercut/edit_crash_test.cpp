// Every kind of edit, run on a real file with the files service recording
// what it hands the kernel, and every state a power cut at any moment of it
// may leave (crash_states.h): each must read, in libtiff and in a fresh
// handle of the driver, exactly as the document before the edit or as the
// document after it. At Sync 2 what the edit flushed last is the document
// after it. Without flushes (Sync 0) the model must find a state that is
// neither, or it could not tell a missing barrier either.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "crash_states.h"
#include "fixtures/files.h"
#include "fixtures/param_names.h"
#include "frame/tiff_doc.h"
#include "judges.h"
#include "platform/file_recorder.h"
#include "platform/files.h"
#include "support/byte_order.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"
#include "tools/tiffbuild/tiff_builder.h"
#include "zemiftif.h"

namespace {

namespace fs = std::filesystem;
using fixtures::ByteOrder;
using powercut::Bytes;
using powercut::Judgement;

constexpr int kPages = 5;
// Read and write, no create, sharing with nobody: a host's usual handle.
constexpr uint32_t kReadWrite = 2;

// ---- the documents -------------------------------------------------------------

enum class Layout {
  Plain,
  // The directory of page 1 lies so that its link, which each edit of the
  // case rewrites, starts 2 bytes before a sector boundary, and the
  // directories of pages 3 on lie past 64 KiB: the link's old and new
  // values then differ in both halves, on both sides of the boundary.
  LinkAcrossSector,
};

// Where the directories go in the layout across a sector: page 1's at the
// first place past 4 KiB whose link starts at 510 mod 512, pages 3 on a
// sector apart from 68 KiB up.
constexpr uint32_t kFarDirectory = 4096;
constexpr uint32_t kLinkInSector = 510;
constexpr uint32_t kBeyond64K = 0x11000;

Bytes strip(int page, int k, uint32_t width) {
  Bytes bytes(width);
  for (uint32_t i = 0; i < width; ++i) bytes[i] = static_cast<uint8_t>(page * 40 + k * 17 + i * 3);
  return bytes;
}

std::string description(int page) {
  return "the description of page " + std::to_string(page) + ", long enough to lie out of line";
}

// Pages that differ in their sizes, strips and texts, so that each reads
// equal only to itself.
Bytes build_document(ByteOrder order, Layout layout) {
  fixtures::TiffBuilder builder(order);
  for (int page = 1; page <= kPages; ++page) {
    const auto width = static_cast<uint32_t>(4 + page);
    std::vector<fixtures::Entry> tags = fixtures::BasicImageTags(width, 2, 8, 1, 1);
    tags.push_back(fixtures::Ascii(tiff::kTagImageDescription, description(page)));
    tags.push_back(fixtures::Ascii(tiff::kTagPageName, "page " + std::to_string(page)));
    builder.AddStripPage({strip(page, 0, width), strip(page, 1, width)}, tags);
  }
  if (layout == Layout::LinkAcrossSector) {
    const auto entries = static_cast<uint32_t>(builder.Ifd(0).entries.size());
    const uint32_t link = kFarDirectory + kLinkInSector;
    builder.Ifd(0).at = link - tiff::kEntryCountSize - tiff::kEntrySize * entries;
    for (size_t page = 3; page <= kPages; ++page)
      builder.Ifd(page - 1).at = kBeyond64K + static_cast<uint32_t>(page - 3) * powercut::kSectorBytes;
  }
  return builder.Build();
}

// ---- the edits -----------------------------------------------------------------

int32_t set_text(TiffDoc *doc, int32_t number, uint32_t id, const std::string &text) {
  TiffPage *page = nullptr;
  if (int32_t rc = ZemTiffPageOpen(doc, &page, number, kPageModeRead); rc != 0) return rc;
  ZemtTagList *tags = ZemTiffPageTags(page);
  ZemtTag *tag = ZemtTagListFind(tags, id);
  int32_t rc = tag != nullptr ? 0 : tag_add(tags, id, ZEMT_TYPE_ASCII, ZEMT_FLAG_WRITE, &tag);
  if (rc == 0) rc = ZemtTagSetValues(tag, 0, ZEMT_TYPE_ASCII, 0, text.c_str());
  const int32_t closed = ZemTiffPageClose(page);
  return rc != 0 ? rc : closed;
}

// A new page of two strips, told apart from the others by `seed`; each
// strip covers sectors of its own, so that a power cut may keep any of them.
int32_t write_page(TiffDoc *doc, int32_t number, uint32_t mode, int seed) {
  constexpr uint32_t kWidth = 200;
  constexpr uint32_t kRows = 3;
  TiffPage *page = nullptr;
  if (int32_t rc = ZemTiffPageOpen(doc, &page, number, mode); rc != 0) return rc;
  ZemtTagList *tags = ZemTiffPageTags(page);
  int32_t rc = ZemtTagSetLong(ZemtTagListFind(tags, tiff::kTagImageWidth), kWidth);
  if (rc == 0) rc = ZemtTagSetLong(ZemtTagListFind(tags, tiff::kTagBitsPerSample), 8);
  if (rc == 0) rc = ZemtTagSetLong(ZemtTagListFind(tags, tiff::kTagPhotometric), tiff::kPhotometricBlackIsZero);
  for (int k = 0; rc == 0 && k < 2; ++k) {
    const Bytes bytes = strip(seed, k, kWidth * kRows);
    if (ZemTiffPageWrite(page, bytes.data(), kWidth * kRows) != static_cast<int32_t>(kWidth * kRows) ||
        (k == 0 && ZemTiffPageWrite(page, nullptr, 0) != 0))
      rc = ZemTiffError(doc);
  }
  if (rc == 0) rc = ZemtTagSetLong(ZemtTagListFind(tags, tiff::kTagRowsPerStrip), kRows);
  const int32_t closed = ZemTiffPageClose(page);
  return rc != 0 ? rc : closed;
}

int32_t close_longer(TiffDoc *doc) {
  return set_text(doc, 2, tiff::kTagImageDescription, std::string(700, 'L') + " grown across sectors");
}
int32_t close_shorter(TiffDoc *doc) { return set_text(doc, 2, tiff::kTagImageDescription, "shorter text"); }
int32_t close_new_tag(TiffDoc *doc) { return set_text(doc, 3, tiff::kTagArtist, "an artist added to page 3"); }
int32_t close_new_tag_second(TiffDoc *doc) { return set_text(doc, 2, tiff::kTagArtist, "an artist added to page 2"); }
int32_t insert_page(TiffDoc *doc) { return write_page(doc, 3, kPageModeInsert, 11); }
int32_t insert_second(TiffDoc *doc) { return write_page(doc, 2, kPageModeInsert, 11); }
int32_t append_page(TiffDoc *doc) { return write_page(doc, kPages + 1, kPageModeInsert, 12); }
int32_t replace_page(TiffDoc *doc) { return write_page(doc, 2, kPageModeReplace, 13); }
int32_t move_forward(TiffDoc *doc) { return ZemTiffDocPageMove(doc, 1, 2, 5); }
int32_t move_back(TiffDoc *doc) { return ZemTiffDocPageMove(doc, 4, 5, 2); }
int32_t delete_run(TiffDoc *doc) { return ZemTiffDocPageDelete(doc, 2, 3); }
int32_t delete_second(TiffDoc *doc) { return ZemTiffDocPageDelete(doc, 2, 2); }

// Page 1 copied whole (its tags by the driver's tag copy, its pieces as
// stored) to stand before page 3.
int32_t copy_page(TiffDoc *doc) {
  TiffPage *from = nullptr, *to = nullptr;
  if (int32_t rc = ZemTiffPageOpen(doc, &from, 1, kPageModeRaw); rc != 0) return rc;
  int32_t rc = ZemTiffPageOpen(doc, &to, 3, kPageModeInsert | kPageModeCopy);
  if (rc == 0) rc = ZemTiffPageCopyTags(from, to);
  uint8_t block[700];
  for (int32_t got = 0; rc == 0 && (got = ZemTiffPageRead(from, block, sizeof block)) >= 0;) {
    if (ZemTiffPageWrite(to, block, static_cast<uint32_t>(got)) != got) rc = ZemTiffError(doc);
  }
  ZemTiffPageClose(from);
  const int32_t closed = to != nullptr ? ZemTiffPageClose(to) : 0;
  return rc != 0 ? rc : closed;
}

// A delete that overwrites with zeros what only the deleted page used.
int32_t delete_wiped(TiffDoc *doc) {
  ZemtTag *wipe = nullptr;
  if (int32_t rc = tag_add(ZemTiffDocTags(doc), kPropWipe, ZEMT_TYPE_SHORT, 0, &wipe); rc != 0) return rc;
  if (int32_t rc = ZemtTagSetLong(wipe, 1); rc != 0) return rc;
  return ZemTiffDocPageDelete(doc, 2, 2);
}

// A set, a delete and a move made visible by one commit.
int32_t batch(TiffDoc *doc) {
  if (int32_t rc = ZemTiffDocEditBegin(doc); rc != 0) return rc;
  int32_t rc = set_text(doc, 1, tiff::kTagImageDescription, std::string(120, 'B') + " in a batch");
  if (rc == 0) rc = ZemTiffDocPageDelete(doc, 3, 3);
  if (rc == 0) rc = ZemTiffDocPageMove(doc, 4, 4, 2);
  if (rc != 0) {
    ZemTiffDocEditAbort(doc);
    return rc;
  }
  return ZemTiffDocEditCommit(doc);
}

enum class Rewrite { None, SameFilesystem, OtherFilesystem };

struct EditCase {
  const char *name;
  int32_t (*edit)(TiffDoc *);
  int pagesAfter;
  Layout layout = Layout::Plain;
  // The close rewrites the document (kPropRewrite), with the temporary
  // directory beside it or on another filesystem.
  Rewrite rewrite = Rewrite::None;
  // A read page's directory may go over its old self (kPropInPlace), as the
  // placement of a handle alone with the document does.
  bool inPlace = false;
};

const EditCase kEdits[] = {
    {"close_longer_value", close_longer, kPages},
    {"close_shorter_value", close_shorter, kPages},
    {"close_new_tag", close_new_tag, kPages},
    {"close_longer_value_in_place", close_longer, kPages, Layout::Plain, Rewrite::None, true},
    {"close_shorter_value_in_place", close_shorter, kPages, Layout::Plain, Rewrite::None, true},
    {"close_new_tag_in_place", close_new_tag, kPages, Layout::Plain, Rewrite::None, true},
    {"insert", insert_page, kPages + 1},
    {"append", append_page, kPages + 1},
    {"replace", replace_page, kPages},
    {"move_forward", move_forward, kPages},
    {"move_back", move_back, kPages},
    {"delete_run", delete_run, kPages - 2},
    {"batch", batch, kPages - 1},
    {"copy_page", copy_page, kPages + 1},
    {"delete_wiped", delete_wiped, kPages - 1},
    {"rewrite_on_close", delete_second, kPages - 1, Layout::Plain, Rewrite::SameFilesystem},
    {"rewrite_on_close_other_filesystem", delete_second, kPages - 1, Layout::Plain, Rewrite::OtherFilesystem},
    {"link_across_sector_delete", delete_second, kPages - 1, Layout::LinkAcrossSector},
    {"link_across_sector_insert", insert_second, kPages + 1, Layout::LinkAcrossSector},
    {"link_across_sector_close", close_new_tag_second, kPages, Layout::LinkAcrossSector},
};

struct IfdPlace {
  const char *name;
  int32_t ifdBeforeData;
};
const IfdPlace kIfdPlaces[] = {{"ifd_after_data", 0}, {"ifd_before_data", 1}};

struct SyncLevel {
  const char *name;
  uint32_t value;
};
const SyncLevel kFlushing[] = {{"sync1", 1}, {"sync2", 2}};
const SyncLevel kNoFlush[] = {{"sync0", 0}};

// Failure messages name the parts of a case.
void PrintTo(const EditCase &c, std::ostream *os) { *os << c.name; }
void PrintTo(const IfdPlace &place, std::ostream *os) { *os << place.name; }
void PrintTo(const SyncLevel &level, std::ostream *os) { *os << level.name; }

// ---- one run -------------------------------------------------------------------

platform::FileIdentity identity_of(const fs::path &path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return {};
  return {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

// A folder on /dev/shm when it lies on another filesystem than the build
// tree's temporary folder; empty otherwise.
fs::path other_filesystem() {
  std::error_code ec;
  const fs::path shm = "/dev/shm";
  if (!fs::is_directory(shm, ec)) return {};
  return identity_of(shm).device == identity_of(fs::temp_directory_path()).device ? fs::path{} : shm;
}

struct RecordedEdit {
  Bytes before, after;
  std::vector<powercut::Call> record;
  platform::FileIdentity document;
  std::string path;  // as the kernel resolves it
};

using Param = std::tuple<EditCase, ByteOrder, IfdPlace, SyncLevel>;

class PowerCut : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    static int serial = 0;
    // Test programs run side by side, and so may two builds of them.
    const std::string leaf = "zem-powercut-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    dir_ = fs::temp_directory_path() / leaf;
    fs::remove_all(dir_);
    docs_ = dir_ / "doc";
    fs::create_directories(docs_);
    fs::create_directories(dir_ / "tmp");
    platform::override_temp_directory_for_tests((dir_ / "tmp").string());
    scratch_ = (dir_ / "state.tif").string();
  }

  void TearDown() override {
    platform::stop_file_recording();
    platform::override_temp_directory_for_tests("");
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    if (!elsewhere_.empty()) fs::remove_all(elsewhere_, ignored);
  }

  const EditCase &Case() const { return std::get<EditCase>(GetParam()); }
  uint32_t Sync() const { return std::get<SyncLevel>(GetParam()).value; }

  // The document on another filesystem than the temporary directory: the
  // rewrite's copy is then copied beside it before the rename.
  bool MoveDocumentsElsewhere() {
    const fs::path shm = other_filesystem();
    if (shm.empty()) return false;
    elsewhere_ = shm / dir_.filename();
    docs_ = elsewhere_ / "doc";
    fs::create_directories(docs_);
    return true;
  }

  // Makes the document, opens it as a host does, and runs the edit and the
  // close with the recording on.
  void RunEdit(RecordedEdit *run) {
    const EditCase &c = Case();
    const fs::path path = docs_ / "doc.tif";
    run->before = build_document(std::get<ByteOrder>(GetParam()), c.layout);
    fixtures::PutBytes(path, run->before);
    run->path = fs::canonical(path).string();
    run->document = identity_of(path);

    TiffDoc *doc = nullptr;
    ASSERT_EQ(ZemTiffNew(&doc), 0);
    ZemtTagList *properties = ZemTiffDocTags(doc);
    ASSERT_EQ(ZemtTagSetValues(ZemtTagListFind(properties, kPropPath), 0, ZEMT_TYPE_ASCII, 0, run->path.c_str()), 0);
    ASSERT_EQ(ZemtTagSetLong(ZemtTagListFind(properties, kPropOpenFlags), kReadWrite), 0);
    ZemtTag *sync = nullptr;
    ASSERT_EQ(tag_add(properties, kPropSync, ZEMT_TYPE_SHORT, 0, &sync), 0);
    ASSERT_EQ(ZemtTagSetLong(sync, Sync()), 0);
    if (c.rewrite != Rewrite::None) {
      ASSERT_EQ(ZemtTagSetLong(ZemtTagListFind(properties, kPropRewrite), 1), 0);
    }
    if (c.inPlace) {
      ZemtTag *inPlace = nullptr;
      ASSERT_EQ(tag_add(properties, kPropInPlace, ZEMT_TYPE_SHORT, 0, &inPlace), 0);
      ASSERT_EQ(ZemtTagSetLong(inPlace, 1), 0);
    }
    doc->ifdBeforeData = std::get<IfdPlace>(GetParam()).ifdBeforeData;
    ASSERT_EQ(ZemTiffDocOpen(doc), 0);
    ASSERT_EQ(ZemTiffDocPageCount(doc), kPages);

    platform::start_file_recording();
    const int32_t edited = c.edit(doc);
    const int32_t closed = ZemTiffDocClose(doc);
    run->record = platform::stop_file_recording();
    ZemTiffFree(doc);
    ASSERT_EQ(edited, 0);
    ASSERT_EQ(closed, 0);
    run->after = fixtures::FileBytes(path);
  }

  Judgement JudgeBytes(const Bytes &bytes) {
    fixtures::PutBytes(scratch_, bytes);
    return powercut::Judge(scratch_);
  }

  // Judges every state the record allows; the states that read as neither
  // before nor after are counted and the first few described.
  size_t JudgeEveryState(const RecordedEdit &run, const Judgement &before, const Judgement &after,
                         std::string *report) {
    const powercut::CrashStates crashes =
        powercut::EnumerateCrashStates(run.record, run.document, run.path, run.before);
    EXPECT_EQ(crashes.final, run.after) << "the record misses writes that reached the file\n"
                                        << powercut::DescribeRecord(run.record, run.document);
    EXPECT_GE(crashes.states.size(), 2u);
    size_t neither = 0;
    for (const powercut::CrashState &state : crashes.states) {
      const Judgement judged = JudgeBytes(state.bytes);
      if (judged == before || judged == after) continue;
      if (++neither <= 3)
        *report += "\nstate of " + std::to_string(state.bytes.size()) + " bytes, " + state.how + "\n" +
                   powercut::DescribeJudgement(judged) + "\n";
    }
    *report = std::to_string(neither) + " of " + std::to_string(crashes.states.size()) +
              " states read as neither before nor after (" + std::to_string(crashes.sampledEpochs) +
              " epochs sampled)\n" + *report + "\nthe record:\n" + powercut::DescribeRecord(run.record, run.document) +
              "\nbefore:\n" + powercut::DescribeJudgement(before) + "\nafter:\n" + powercut::DescribeJudgement(after);
    if (Sync() >= 2) {
      EXPECT_EQ(JudgeBytes(crashes.durable), after) << "what the edit flushed last is not the document after it";
    }
    return neither;
  }

  // The edit recorded, and the readings before and after it: both silent,
  // different, and the document after it as long as it should be.
  void Prepare(RecordedEdit *run, Judgement *before, Judgement *after) {
    if (Case().rewrite == Rewrite::OtherFilesystem && !MoveDocumentsElsewhere())
      GTEST_SKIP() << "/dev/shm and the temporary folder lie on one filesystem";
    ASSERT_NO_FATAL_FAILURE(RunEdit(run));
    if (Case().layout == Layout::LinkAcrossSector) {
      const bool big = std::get<ByteOrder>(GetParam()) == ByteOrder::Big;
      const uint32_t first = load32(run->before.data() + tiff::kFirstIfdField, big);
      const uint32_t link = first + tiff::kEntryCountSize + tiff::kEntrySize * load16(run->before.data() + first, big);
      ASSERT_EQ(link % powercut::kSectorBytes, kLinkInSector) << "page 1's link does not cross a sector boundary";
    }
    *before = JudgeBytes(run->before);
    *after = JudgeBytes(run->after);
    ASSERT_TRUE(before->libtiff.messages.empty()) << powercut::DescribeJudgement(*before);
    ASSERT_TRUE(after->libtiff.messages.empty()) << powercut::DescribeJudgement(*after);
    ASSERT_EQ(before->driver.pageCount, kPages);
    ASSERT_EQ(after->driver.pageCount, Case().pagesAfter) << powercut::DescribeJudgement(*after);
    ASSERT_EQ(after->libtiff.pages.size(), static_cast<size_t>(Case().pagesAfter));
    ASSERT_FALSE(*before == *after);
  }

  fs::path dir_, docs_, elsewhere_;
  std::string scratch_;
};

struct ParamName {
  std::string operator()(const ::testing::TestParamInfo<Param> &info) const {
    const auto &[c, order, place, level] = info.param;
    return fixtures::TestName(c.name) + "_" + fixtures::OrderName(order) + "_" + place.name + "_" + level.name;
  }
};

TEST_P(PowerCut, EveryStateReadsAsBeforeOrAfter) {
  RecordedEdit run;
  Judgement before, after;
  ASSERT_NO_FATAL_FAILURE(Prepare(&run, &before, &after));
  std::string report;
  EXPECT_EQ(JudgeEveryState(run, before, after, &report), 0u) << report;
}

INSTANTIATE_TEST_SUITE_P(Edits, PowerCut,
                         ::testing::Combine(::testing::ValuesIn(kEdits), fixtures::BothOrders(),
                                            ::testing::ValuesIn(kIfdPlaces), ::testing::ValuesIn(kFlushing)),
                         ParamName());

// Without the barrier, a state where the visible write reached the disk and
// what it makes visible did not is possible: the model must find one.
using WithoutFlushes = PowerCut;

TEST_P(WithoutFlushes, SomeStateReadsAsNeither) {
  RecordedEdit run;
  Judgement before, after;
  ASSERT_NO_FATAL_FAILURE(Prepare(&run, &before, &after));
  std::string report;
  EXPECT_GT(JudgeEveryState(run, before, after, &report), 0u) << report;
}

const EditCase kUnguarded[] = {
    {"close_longer_value", close_longer, kPages},
    {"insert", insert_page, kPages + 1},
    {"append", append_page, kPages + 1},
    {"move_forward", move_forward, kPages},
    {"batch", batch, kPages - 1},
};

INSTANTIATE_TEST_SUITE_P(Edits, WithoutFlushes,
                         ::testing::Combine(::testing::ValuesIn(kUnguarded), fixtures::BothOrders(),
                                            ::testing::ValuesIn(kIfdPlaces), ::testing::ValuesIn(kNoFlush)),
                         ParamName());

}  // namespace
