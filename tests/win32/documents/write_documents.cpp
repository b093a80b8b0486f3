// Writes a fixed set of documents through the driver's public entry points
// into the folder that $ZEM_DOCUMENTS_OUT names: the same program, built for
// Windows and for Linux, must write the same bytes. The Linux tests in
// win32_compare/ run it and hold the two folders side by side.
//
// Every page carries the page name "page <letter>", so that a reader can
// tell the order the edits left the pages in.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/tiff_vocabulary.h"
#include "zemiftif.h"
#include "zemtiffn.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kWidth = 16;
constexpr uint32_t kRowsPerStrip = 4;
constexpr uint32_t kStrips = 2;
constexpr uint32_t kOpenReplacing = kOpenFlagCreate | kOpenFlagAlwaysCreate | 2;
constexpr uint32_t kOpenExisting = 2;

int process_id() {
#ifdef _WIN32
  return _getpid();
#else
  return getpid();
#endif
}

// The settings are read once per process, before the first handle: with
// "IFDBeforeData" off an ordinary document puts each directory after its
// data, and the legacy open mode puts it before.
bool install_settings(fs::path *ini) {
  *ini = fs::temp_directory_path() / ("zem_win32_documents_" + std::to_string(process_id()) + "_ZEMSUITE.INI");
  std::ofstream(*ini) << "[ZEMIFTIF]\nIFDBeforeData=0\nRecompress=0\n";
#ifdef _WIN32
  return _putenv_s("ZEMSUITE_INI", ini->string().c_str()) == 0;
#else
  return setenv("ZEMSUITE_INI", ini->c_str(), 1) == 0;
#endif
}

void set_values(ZemtTagList *tags, uint32_t id, uint32_t type, uint32_t count, const void *values) {
  ZemtTag *tag = ZemtTagListFind(tags, id);
  if (tag == nullptr) {
    tag = ZemtTagNew(id, type, ZEMT_FLAG_WRITE);
    ASSERT_NE(tag, nullptr) << id;
    ASSERT_EQ(ZemtTagListAdd(tags, tag), 0) << id;
  }
  ASSERT_EQ(ZemtTagSetValues(tag, 0, type, count, values), 0) << id;
  ASSERT_EQ(ZemtTagSetCount(tag, count), 0) << id;
}

void set_number(ZemtTagList *tags, uint32_t id, uint32_t type, uint32_t value) {
  if (type == ZEMT_TYPE_SHORT) {
    const auto shortValue = static_cast<uint16_t>(value);
    set_values(tags, id, type, 1, &shortValue);
  } else {
    set_values(tags, id, type, 1, &value);
  }
}

// An 8-bit grey page of two strips whose bytes follow from its letter.
void write_page(TiffDoc *doc, int32_t number, uint32_t mode, char letter) {
  TiffPage *page = nullptr;
  ASSERT_EQ(ZemTiffPageOpen(doc, &page, number, mode), 0) << letter;
  ZemtTagList *tags = ZemTiffPageTags(page);
  set_number(tags, tiff::kTagImageWidth, ZEMT_TYPE_LONG, kWidth);
  set_number(tags, tiff::kTagImageLength, ZEMT_TYPE_LONG, kRowsPerStrip * kStrips);
  set_number(tags, tiff::kTagBitsPerSample, ZEMT_TYPE_SHORT, 8);
  set_number(tags, tiff::kTagSamplesPerPixel, ZEMT_TYPE_SHORT, 1);
  set_number(tags, tiff::kTagCompression, ZEMT_TYPE_SHORT, 1);
  set_number(tags, tiff::kTagPhotometric, ZEMT_TYPE_SHORT, 1);
  set_number(tags, tiff::kTagRowsPerStrip, ZEMT_TYPE_LONG, kRowsPerStrip);
  const std::string name = std::string("page ") + letter;
  set_values(tags, tiff::kTagPageName, ZEMT_TYPE_ASCII, static_cast<uint32_t>(name.size() + 1), name.c_str());
  for (uint32_t strip = 0; strip < kStrips; ++strip) {
    std::vector<uint8_t> bytes(kWidth * kRowsPerStrip);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(letter * 7 + strip * 53 + i * 3);
    if (strip != 0) {
      ASSERT_EQ(ZemTiffPageWrite(page, nullptr, 0), 0);
    }
    const auto count = static_cast<int32_t>(bytes.size());
    ASSERT_EQ(ZemTiffPageWrite(page, bytes.data(), static_cast<uint32_t>(count)), count) << letter;
  }
  ASSERT_EQ(ZemTiffPageClose(page), 0) << letter << ": " << ZemTiffError(doc);
}

// A handle on `path`, opened with `flags`, in `byteOrder` and `openMode`
// when it creates the file.
TiffDoc *open_document(const std::string &path, uint32_t flags, uint16_t byteOrder, uint32_t openMode) {
  TiffDoc *doc = nullptr;
  EXPECT_EQ(ZemTiffNew(&doc), 0);
  if (doc == nullptr) return nullptr;
  ZemtTagList *props = ZemTiffDocTags(doc);
  set_values(props, kPropPath, ZEMT_TYPE_ASCII, static_cast<uint32_t>(path.size() + 1), path.c_str());
  set_number(props, kPropOpenFlags, ZEMT_TYPE_LONG, flags);
  set_number(props, kPropByteOrder, ZEMT_TYPE_SHORT, byteOrder);
  set_number(props, kPropOpenMode, ZEMT_TYPE_LONG, openMode);
  const int32_t opened = ZemTiffDocOpen(doc);
  EXPECT_EQ(opened, 0) << path;
  if (opened == 0) return doc;
  ZemTiffFree(doc);
  return nullptr;
}

void close_document(TiffDoc *doc, const std::string &path) {
  EXPECT_EQ(ZemTiffDocClose(doc), 0) << path << ": " << ZemTiffError(doc);
  ZemTiffFree(doc);
}

void create(const std::string &path, uint16_t byteOrder, uint32_t openMode, const std::string &letters) {
  TiffDoc *doc = open_document(path, kOpenReplacing, byteOrder, openMode);
  ASSERT_NE(doc, nullptr);
  for (char letter : letters) write_page(doc, ZemTiffDocPageCount(doc) + 1, kPageModeInsert, letter);
  close_document(doc, path);
}

// A B C D, then E inserted as page 2, F in place of page 3, the first two
// pages moved to the end and page 2 deleted: F D A E.
void edit(const std::string &path, uint16_t byteOrder) {
  create(path, byteOrder, kOpenModeOrdinary, "ABCD");
  TiffDoc *doc = open_document(path, kOpenExisting, byteOrder, kOpenModeOrdinary);
  ASSERT_NE(doc, nullptr);
  write_page(doc, 2, kPageModeInsert, 'E');
  write_page(doc, 3, kPageModeReplace, 'F');
  EXPECT_EQ(ZemTiffDocPageMove(doc, 1, 2, ZemTiffDocPageCount(doc) + 1), 0) << ZemTiffError(doc);
  EXPECT_EQ(ZemTiffDocPageDelete(doc, 2, 2), 0) << ZemTiffError(doc);
  close_document(doc, path);
}

// A B C D with pages 2 and 3 deleted, rewritten compactly by the close: A D.
void compact(const std::string &path, uint16_t byteOrder) {
  create(path, byteOrder, kOpenModeOrdinary, "ABCD");
  TiffDoc *doc = open_document(path, kOpenExisting, byteOrder, kOpenModeOrdinary);
  ASSERT_NE(doc, nullptr);
  set_number(ZemTiffDocTags(doc), kPropRewrite, ZEMT_TYPE_SHORT, 1);
  EXPECT_EQ(ZemTiffDocPageDelete(doc, 2, 3), 0) << ZemTiffError(doc);
  close_document(doc, path);
}

// A B C D E, then in one batch G inserted as page 2, page 4 deleted and
// the first page moved to the end: G B D E A. A second batch of more edits
// is given up and leaves it so.
void batch(const std::string &path, uint16_t byteOrder) {
  create(path, byteOrder, kOpenModeOrdinary, "ABCDE");
  TiffDoc *doc = open_document(path, kOpenExisting, byteOrder, kOpenModeOrdinary);
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(ZemTiffDocEditBegin(doc), 0) << ZemTiffError(doc);
  write_page(doc, 2, kPageModeInsert, 'G');
  EXPECT_EQ(ZemTiffDocPageDelete(doc, 4, 4), 0) << ZemTiffError(doc);
  EXPECT_EQ(ZemTiffDocPageMove(doc, 1, 1, ZemTiffDocPageCount(doc) + 1), 0) << ZemTiffError(doc);
  EXPECT_EQ(ZemTiffDocEditCommit(doc), 0) << ZemTiffError(doc);
  ASSERT_EQ(ZemTiffDocEditBegin(doc), 0) << ZemTiffError(doc);
  EXPECT_EQ(ZemTiffDocPageDelete(doc, 1, 2), 0) << ZemTiffError(doc);
  write_page(doc, 1, kPageModeInsert, 'H');
  EXPECT_EQ(ZemTiffDocEditAbort(doc), 0) << ZemTiffError(doc);
  close_document(doc, path);
}

// A B C D with page 2 deleted and wiped: A C D, no byte of B left.
void wipe(const std::string &path, uint16_t byteOrder) {
  create(path, byteOrder, kOpenModeOrdinary, "ABCD");
  TiffDoc *doc = open_document(path, kOpenExisting, byteOrder, kOpenModeOrdinary);
  ASSERT_NE(doc, nullptr);
  set_number(ZemTiffDocTags(doc), kPropWipe, ZEMT_TYPE_SHORT, 1);
  EXPECT_EQ(ZemTiffDocPageDelete(doc, 2, 2), 0) << ZemTiffError(doc);
  EXPECT_EQ(ZemTiffDocWipe(doc), 0) << "the delete left something to wipe";
  close_document(doc, path);
}

// The bytes of a "mem:" document, read through the default I/O functions,
// which hand the path to the memory module, into the file `to`.
void save_memory_document(const std::string &from, const std::string &to) {
  TiffDoc *doc = nullptr;
  ASSERT_EQ(ZemTiffNew(&doc), 0);
  IOFns io{};
  ASSERT_EQ(ZemTiffGetIOFns(doc, &io), 0);
  const int32_t handle = io.open(from.c_str(), 0, 0, nullptr, 0);
  ASSERT_GT(handle, 0) << from;
  std::ofstream out(to, std::ios::binary);
  std::vector<char> block(4096);
  int32_t got = 0;
  while ((got = io.read(handle, block.data(), static_cast<uint32_t>(block.size()))) > 0) out.write(block.data(), got);
  EXPECT_EQ(got, 0) << from;
  EXPECT_EQ(io.close(handle), 0) << from;
  ZemTiffFree(doc);
  EXPECT_TRUE(out.flush()) << to;
}

TEST(Win32Documents, WritesTheFixedSet) {
  const char *out = std::getenv("ZEM_DOCUMENTS_OUT");
  ASSERT_NE(out, nullptr) << "ZEM_DOCUMENTS_OUT must name the folder to write the documents into";
  fs::path ini;
  ASSERT_TRUE(install_settings(&ini));
  const fs::path folder(out);
  fs::remove_all(folder);
  ASSERT_TRUE(fs::create_directories(folder)) << folder;
  const auto at = [&](const std::string &name) { return (folder / name).string(); };
  struct Order {
    const char *suffix;
    uint16_t mark;
  };
  for (const Order order : {Order{"ii", tiff::kByteOrderIntel}, Order{"mm", tiff::kByteOrderMotorola}}) {
    const std::string s = order.suffix;
    create(at("created_" + s + ".tif"), order.mark, kOpenModeOrdinary, "ABC");
    create(at("before_data_" + s + ".tif"), order.mark, kOpenModeLegacy, "ABC");
    edit(at("edited_" + s + ".tif"), order.mark);
    compact(at("compacted_" + s + ".tif"), order.mark);
    batch(at("batched_" + s + ".tif"), order.mark);
    wipe(at("wiped_" + s + ".tif"), order.mark);
    // The same edits on a document the memory module keeps.
    edit("mem:edited_" + s + ".tif", order.mark);
    save_memory_document("mem:edited_" + s + ".tif", at("memory_edited_" + s + ".tif"));
  }
  std::error_code ignored;
  fs::remove(ini, ignored);
}

}  // namespace
