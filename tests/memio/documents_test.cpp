// Documents on "mem:" paths through the built driver, as a host uses it: the
// same pages written, read back by a second handle, moved and deleted on a
// "mem:" path and on a local file must leave the same bytes at every step,
// and libtiff must read both silently.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/files.h"
#include "fixtures/param_names.h"
#include "oracle/oracle.h"
#include "platform/text.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"

namespace {

namespace fs = std::filesystem;

// Takes a local file and a memory document through the same writing, moving and deleting, and
// compares them after every stage. The base fixture loads the driver and makes a scratch folder
// the current directory; the derived one adds the two paths and the helpers that write, edit and
// read back. The local file's bytes come straight from disk, the memory document's through the
// driver's default I/O functions, and a copy of the latter on disk lets libtiff read it. A second
// suite checks which spellings of the prefix reach the module and which name a file.
constexpr int32_t kPages = 4;

struct DocumentCase {
  const char *name;
  bool big;
  bool directoriesBeforeData;
};

const DocumentCase kDocumentCases[] = {
    {"Intel_directories_after_data", false, false},
    {"Motorola_directories_before_data", true, true},
};

// Length and content both depend on the page, so a misplaced page or strip shows up. Page 1 has
// strips of 64 bytes and page 4 of 112, whole rows of 16. Page 1 starts its strips at 41 and 48,
// and the values wrap at 256.
std::vector<uint8_t> strip_of(int32_t page, size_t strip) {
  std::vector<uint8_t> bytes(48 + 16 * static_cast<size_t>(page));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(page * 41 + strip * 7 + i);
  return bytes;
}

// A scratch folder of this test and process, which is also the current
// directory while the test runs.
class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    t_ = oracle::LoadDriver(&why);
    ASSERT_NE(t_, nullptr) << why;
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The leaf names both the folder and the memory document; the process id keeps test programs
    // running side by side apart.
    leaf_ = fixtures::TestName(std::string("zem-memio-") + info->test_suite_name() + "-" + info->name() + "-" +
                               std::to_string(getpid()));
    dir_ = fs::temp_directory_path() / leaf_;
    // Clears what an earlier run with the same process id may have left.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }

  void TearDown() override {
    // The scratch folder must stop being the current directory before it is removed.
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }

  // The default I/O functions of a fresh handle, as the driver calls them.
  IOFns DefaultFunctions() const {
    TiffDoc *doc = nullptr;
    // Zeroed, so a failure to make a handle returns null entries, which a caller can test for. The
    // table is filled in by value and is used after the handle it came from is freed.
    IOFns io{};
    if (t_->New(&doc) != 0) return io;
    t_->GetIOFnsW(doc, &io);
    t_->Free(doc);
    return io;
  }

  // Every byte of a document through the default functions; empty when it
  // does not open.
  std::vector<uint8_t> BytesThroughDriver(const std::string &path) const {
    const IOFns io = DefaultFunctions();
    const std::u16string wide = platform::ansi_to_utf16(path);
    const int32_t handle = io.open(wide.c_str(), 0, 0, nullptr, 0);
    if (handle <= 0) return {};
    // Seeking to the end yields the size; a negative error becomes 0 rather than a huge length.
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max(io.seek(handle, 0, 2), 0)));
    io.seek(handle, 0, 0);
    const int32_t got = io.read(handle, bytes.data(), static_cast<uint32_t>(bytes.size()));
    io.close(handle);
    // Cuts the buffer to what was really read, so a short or failed read shows as missing bytes
    // and not as trailing zeros.
    bytes.resize(static_cast<size_t>(std::max(got, 0)));
    return bytes;
  }

  const oracle::DriverTable *t_ = nullptr;
  std::string leaf_;
  fs::path dir_, previous_;
};

class MemoryDocument : public ScratchFolder, public ::testing::WithParamInterface<DocumentCase> {
 protected:
  void SetUp() override {
    // Must come first, since both paths are built from the folder and leaf it sets.
    ScratchFolder::SetUp();
    local_ = (dir_ / "local.tif").string();
    memory_ = "mem:" + leaf_ + ".tif";
  }

  void TearDown() override {
    const IOFns io = DefaultFunctions();
    const std::u16string wide = platform::ansi_to_utf16(memory_);
    // Closing a memory document does not remove it, so it is deleted here by name. The entry is
    // null when no driver handle could be made.
    if (io.remove != nullptr) io.remove(wide.c_str(), 0);
    ScratchFolder::TearDown();
  }

  // Sets the tag if the page has it and adds it first if not. A fatal failure returns only from
  // this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
  static void SetLong(ZemtTagList *tags, uint32_t id, uint32_t value) {
    ZemtTag *tag = ZemtTagListFind(tags, id);
    if (tag == nullptr) {
      ASSERT_EQ(tag_add(tags, id, ZEMT_TYPE_LONG, ZEMT_FLAG_WRITE, &tag), 0) << id;
    }
    ASSERT_EQ(ZemtTagSetLong(tag, value), 0) << id;
  }

  // A new document at `path` with the case's byte order and placement, and
  // its pages; each page two strips of rows 16 bytes wide.
  void WriteDocument(const std::string &path) {
    TiffDoc *doc = nullptr;
    ASSERT_EQ(t_->New(&doc), 0);
    ZemtTagList *props = t_->DocTags(doc);
    // Path, byte order and open mode are set as properties before DocOpen, which takes no other
    // argument than the document.
    ASSERT_EQ(oracle::SetTextProperty(props, kPropPath, path), 0);
    ASSERT_EQ(oracle::SetLongProperty(props, kPropByteOrder,
                                      GetParam().big ? tiff::kByteOrderMotorola : tiff::kByteOrderIntel),
              0);
    ASSERT_EQ(oracle::SetLongProperty(props, kPropOpenMode,
                                      GetParam().directoriesBeforeData ? kOpenModeLegacy : kOpenModeOrdinary),
              0);
    ASSERT_EQ(t_->DocOpen(doc), 0) << path;
    for (int32_t number = 1; number <= kPages; ++number) ASSERT_NO_FATAL_FAILURE(WritePage(doc, number));
    EXPECT_EQ(t_->DocClose(doc), 0);
    t_->Free(doc);
  }

  void WritePage(TiffDoc *doc, int32_t number) {
    TiffPage *page = nullptr;
    ASSERT_EQ(t_->PageOpen(doc, &page, number, kPageModeInsert), 0) << t_->Error(doc);
    ZemtTagList *tags = t_->PageTags(page);
    // Derived from the strip size: page 1 has 64 / 16 = 4 rows per strip and 8 in all, page 4 has
    // 7 and 14.
    const uint32_t rowsPerStrip = static_cast<uint32_t>(strip_of(number, 0).size()) / 16;
    ASSERT_NO_FATAL_FAILURE(SetLong(tags, tiff::kTagImageWidth, 16));
    ASSERT_NO_FATAL_FAILURE(SetLong(tags, tiff::kTagImageLength, 2 * rowsPerStrip));
    ASSERT_NO_FATAL_FAILURE(SetLong(tags, tiff::kTagRowsPerStrip, rowsPerStrip));
    ASSERT_NO_FATAL_FAILURE(SetLong(tags, tiff::kTagBitsPerSample, 8));
    ASSERT_NO_FATAL_FAILURE(SetLong(tags, tiff::kTagPhotometric, tiff::kPhotometricBlackIsZero));
    for (size_t s = 0; s < 2; ++s) {
      const std::vector<uint8_t> strip = strip_of(number, s);
      ASSERT_EQ(t_->PageWrite(page, strip.data(), static_cast<uint32_t>(strip.size())),
                static_cast<int32_t>(strip.size()));
      // The empty write ends the first strip, so that the next bytes start a second one. None
      // follows the second strip; the page's close ends it.
      if (s == 0) {
        ASSERT_EQ(t_->PageWrite(page, nullptr, 0), 0);
      }
    }
    ASSERT_EQ(t_->PageClose(page), 0) << t_->Error(doc);
  }

  // The strips of every page, read by a handle of its own.
  std::vector<std::vector<std::vector<uint8_t>>> ReadBack(const std::string &path) {
    std::vector<std::vector<std::vector<uint8_t>>> pages;
    TiffDoc *doc = nullptr;
    EXPECT_EQ(oracle::OpenDocument(*t_, path, 0, &doc), 0) << path;
    // A function that returns a value cannot use the fatal assertions, so it checks without them
    // and returns what it has.
    if (doc == nullptr) return pages;
    const int32_t count = t_->DocPageCount(doc);
    for (int32_t number = 1; number <= count; ++number) {
      TiffPage *page = nullptr;
      EXPECT_EQ(t_->PageOpen(doc, &page, number, kPageModeRead), 0) << path << " page " << number;
      if (page == nullptr) break;
      // The 20-byte buffer is smaller than any strip here, so pieces are put together from several
      // reads: 64 bytes take three full ones and a rest of 4.
      pages.push_back(oracle::ReadPageData(*t_, doc, page, 20).pieces);
      t_->PageClose(page);
    }
    t_->DocClose(doc);
    t_->Free(doc);
    return pages;
  }

  // Runs `edit` on an open handle of each document.
  template <typename Edit>
  void EditBoth(Edit edit) {
    for (const std::string &path : {local_, memory_}) {
      SCOPED_TRACE(path);
      TiffDoc *doc = nullptr;
      ASSERT_EQ(oracle::OpenDocument(*t_, path, 2, &doc), 0);
      ASSERT_GT(t_->DocPageCount(doc), 0);
      // The edit returns the driver's result, 0 for success. The error text must be fetched before
      // the document is freed.
      EXPECT_EQ(edit(doc), 0) << t_->Error(doc);
      EXPECT_EQ(t_->DocClose(doc), 0);
      t_->Free(doc);
    }
  }

  // Both documents hold the same bytes, and libtiff reads them silently with
  // the pages `order` names (original page numbers).
  void ExpectSameDocuments(const std::vector<int32_t> &order) {
    const std::vector<uint8_t> local = fixtures::FileBytes(local_);
    const std::vector<uint8_t> memory = BytesThroughDriver(memory_);
    // A memory document that does not open also yields no bytes, so without this check two empty
    // results would pass as equal.
    ASSERT_FALSE(local.empty());
    EXPECT_EQ(memory, local);
    const oracle::DocumentState state = oracle::ReadDocumentState(local_);
    ASSERT_TRUE(state.opened) << oracle::DescribeState(state);
    EXPECT_TRUE(state.messages.empty()) << oracle::DescribeState(state);
    // The bytes are handed over with a file name because libtiff needs them on disk; the resulting
    // state must equal that of the local file.
    EXPECT_EQ(oracle::ReadDocumentState(memory, (dir_ / "memory-copy.tif").string()), state);
    ASSERT_EQ(state.pages.size(), order.size());
    for (size_t p = 0; p < order.size(); ++p) {
      // Position p now holds the page first written as order[p], so its strips are computed from
      // that original number.
      EXPECT_EQ(state.pages[p].pieces,
                (std::vector<std::vector<uint8_t>>{strip_of(order[p], 0), strip_of(order[p], 1)}))
          << "page " << p + 1;
    }
    EXPECT_EQ(ReadBack(memory_), ReadBack(local_));
  }

  std::string local_, memory_;
};

TEST_P(MemoryDocument, WriteReadMoveAndDeleteMatchALocalFile) {
  ASSERT_NO_FATAL_FAILURE(WriteDocument(local_));
  ASSERT_NO_FATAL_FAILURE(WriteDocument(memory_));
  // The scratch folder is the current directory, so a driver that took the path for a plain file
  // name would have created the file here.
  EXPECT_FALSE(fs::exists(dir_ / memory_)) << "the memory document landed in a file";
  ASSERT_NO_FATAL_FAILURE(ExpectSameDocuments({1, 2, 3, 4}));
  const std::vector<std::vector<std::vector<uint8_t>>> pages = ReadBack(memory_);
  ASSERT_EQ(pages.size(), static_cast<size_t>(kPages));
  EXPECT_EQ(pages[2], (std::vector<std::vector<uint8_t>>{strip_of(3, 0), strip_of(3, 1)}));

  // Moves pages 3 to 4 in front of page 1, so 1, 2, 3, 4 becomes 3, 4, 1, 2.
  EditBoth([&](TiffDoc *doc) { return t_->DocPageMove(doc, 3, 4, 1); });
  ASSERT_NO_FATAL_FAILURE(ExpectSameDocuments({3, 4, 1, 2}));
  // The range counts current positions, not original numbers: positions 2 and 3 of 3, 4, 1, 2 hold
  // pages 4 and 1, which leaves 3 and 2.
  EditBoth([&](TiffDoc *doc) { return t_->DocPageDelete(doc, 2, 3); });
  ASSERT_NO_FATAL_FAILURE(ExpectSameDocuments({3, 2}));
}

INSTANTIATE_TEST_SUITE_P(Documents, MemoryDocument, ::testing::ValuesIn(kDocumentCases), fixtures::ParamName());

// The prefix is "mem:" exactly: written otherwise, the path names a file,
// here in the current directory.
struct PrefixCase {
  const char *name;
  const char *path;
  bool servedByTheModule;
};

const PrefixCase kPrefixCases[] = {
    {"lower_case_is_the_module", "mem:doc.tif", true},
    {"capitals_are_a_local_file", "MEM:doc.tif", false},
    {"mixed_case_is_a_local_file", "Mem:doc.tif", false},
};

class MemoryPrefix : public ScratchFolder, public ::testing::WithParamInterface<PrefixCase> {};

TEST_P(MemoryPrefix, OpensAsTheModuleOrAsALocalFile) {
  const std::string path = GetParam().path;
  TiffDoc *doc = nullptr;
  // Runs before any file of that name exists, so both kinds of path must fail alike.
  EXPECT_EQ(oracle::OpenDocument(*t_, path, 2, &doc), kErrCannotOpen) << "absent, it is not created without 0x10000";
  if (doc != nullptr) t_->Free(doc);

  // Puts a real file under the literal name, prefix included. A path served by the module must
  // still fail to open, which shows that it does not fall back to the disk.
  ASSERT_TRUE(
      oracle::WriteLibtiffDocument((dir_ / path).string(), {oracle::LibtiffPage{16, 2, {strip_of(1, 0)}, "x"}}, false));
  // The earlier handle may have been freed above, so the pointer is cleared before it is used
  // again.
  doc = nullptr;
  const int32_t opened = oracle::OpenDocument(*t_, path, 2, &doc);
  if (GetParam().servedByTheModule) {
    EXPECT_EQ(opened, kErrCannotOpen) << "the module holds no such document";
  } else {
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(t_->DocPageCount(doc), 1);
    EXPECT_EQ(t_->DocClose(doc), 0);
  }
  if (doc != nullptr) t_->Free(doc);
}

INSTANTIATE_TEST_SUITE_P(Paths, MemoryPrefix, ::testing::ValuesIn(kPrefixCases), fixtures::ParamName());

}  // namespace
