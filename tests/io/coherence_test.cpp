// What a handle keeps of a file between calls, and what it costs: a handle
// whose share mode lets others write reads the file as it is now, also after
// another process wrote it; one that refuses writers serves a directory walk
// without a system call per page; the room a new page reserves goes out with
// its data. System calls are counted through the files service's seam.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/local_document.h"
#include "fixtures/param_names.h"
#include "io/file_functions.h"
#include "io_test_dir.h"
#include "oracle/oracle.h"
#include "platform/files.h"
#include "support/tiff_vocabulary.h"
#include "tools/tiffbuild/tiff_builder.h"
#include "zemiftif.h"

namespace {

using iotest::IoTest;
using platform::FileSystemCalls;

// Open flags of the default I/O functions: access in bits 0-1, sharing in
// bits 4-7 (0 shares everything, 0x20 refuses writers).
constexpr uint32_t kReadShareAll = 0x00, kReadWriteShareAll = 0x02;
constexpr uint32_t kReadDenyWrite = 0x20, kReadWriteDenyWrite = 0x22;

FileSystemCalls calls_since(const FileSystemCalls &before) {
  const FileSystemCalls now = platform::file_system_calls();
  return {now.reads - before.reads, now.writes - before.writes, now.sizes - before.sizes, now.maps - before.maps};
}

// A child process that runs its steps one at a time, each when the parent
// says so; the parent learns whether each step held.
class Child {
 public:
  explicit Child(std::vector<std::function<bool()>> steps) {
    if (pipe(go_) != 0 || pipe(done_) != 0) return;
    pid_ = fork();
    if (pid_ != 0) return;
    for (auto &step : steps) {
      char byte = 0;
      if (read(go_[0], &byte, 1) != 1) _exit(2);
      byte = step() ? 1 : 0;
      if (write(done_[1], &byte, 1) != 1) _exit(2);
    }
    _exit(0);
  }
  ~Child() {
    for (int fd : {go_[0], go_[1], done_[0], done_[1]}) close(fd);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }
  // Runs the child's next step; true when it held.
  bool next() {
    char byte = 1;
    if (write(go_[1], &byte, 1) != 1 || read(done_[0], &byte, 1) != 1) return false;
    return byte == 1;
  }

 private:
  int go_[2] = {-1, -1};
  int done_[2] = {-1, -1};
  pid_t pid_ = -1;
};

TEST_F(IoTest, TwoProcessesSharingWritesSeeEachOthersBytes) {
  put("f", std::string(10000, 'a'));
  int32_t childHandle = 0;
  std::string childSaw;
  Child child({[&] { return (childHandle = FileOpenW(wide("f").c_str(), 0, 0, nullptr, kReadWriteShareAll)) > 0; },
               [&] { return FileSeek(childHandle, 2, 0) == 2 && FileWrite(childHandle, "XY", 2) == 0; },
               [&] { return FileSeek(childHandle, 4090, 0) == 4090 && read(childHandle, 6) == "pqaaaa"; }});
  ASSERT_TRUE(child.started());
  const int32_t mine = open("f", kReadWriteShareAll);
  ASSERT_GT(mine, 0);
  ASSERT_EQ(read(mine, 8), "aaaaaaaa");
  ASSERT_TRUE(child.next());  // opened
  ASSERT_TRUE(child.next());  // wrote XY at 2
  ASSERT_EQ(FileSeek(mine, 0, 0), 0);
  EXPECT_EQ(read(mine, 8), "aaXYaaaa");
  ASSERT_EQ(FileSeek(mine, 4090, 0), 4090);
  ASSERT_EQ(write(mine, "pq"), 0);
  EXPECT_TRUE(child.next()) << "the child reads the parent's bytes";
}

// One 8 x 1 page whose ImageWidth the other process changes in place.
std::vector<uint8_t> one_page() {
  fixtures::TiffBuilder b;
  b.AddStripPage({std::vector<uint8_t>(8, 0x55)}, fixtures::BasicImageTags(8, 1));
  return b.Build();
}

uint32_t width_of_page(TiffDoc *doc) {
  TiffPage *page = nullptr;
  if (ZemTiffPageOpen(doc, &page, 1, 0) != 0) return 0;
  uint32_t width = 0;
  ZemtTagGetValues(ZemtTagListFind(ZemTiffPageTags(page), tiff::kTagImageWidth), 0, ZEMT_TYPE_LONG, 1, &width);
  ZemTiffPageClose(page);
  return width;
}

TiffDoc *open_document(const std::string &path, uint32_t flags) { return OpenLocalDocument(path.c_str(), flags); }

struct DocCloser {
  void operator()(TiffDoc *doc) const { ZemTiffFree(doc); }
};
using DocPtr = std::unique_ptr<TiffDoc, DocCloser>;

// ImageWidth is the first entry of the only directory, its value 8 in the
// low bytes of the entry's value field.
TEST_F(IoTest, APageChangedByAnotherProcessOpensWithItsNewValues) {
  const std::vector<uint8_t> bytes = one_page();
  put("doc.tif", std::string(bytes.begin(), bytes.end()));
  const uint32_t ifd = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<uint32_t>(bytes[7]) << 24;
  const auto valueAt = static_cast<int32_t>(ifd + 2 + 8);
  ASSERT_EQ(bytes[ifd + 2], 0x00);
  ASSERT_EQ(bytes[ifd + 3], 0x01);
  ASSERT_EQ(bytes[valueAt], 8);
  Child child({[&] {
    const int32_t h = FileOpenW(wide("doc.tif").c_str(), 0, 0, nullptr, kReadWriteShareAll);
    const uint8_t width[] = {0x09, 0x00};
    const bool ok = h > 0 && FileSeek(h, valueAt, 0) == valueAt && FileWrite(h, width, 2) == 0;
    FileClose(h);
    return ok;
  }});
  ASSERT_TRUE(child.started());
  DocPtr doc(open_document(local("doc.tif"), 0x10000 | kReadWriteShareAll));
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(width_of_page(doc.get()), 8u);
  ASSERT_TRUE(child.next());
  EXPECT_EQ(width_of_page(doc.get()), 9u);
}

// A chain of small pages, each followed by 4 KiB of strip data, so that
// every link and entry count lies on a page of memory of its own.
std::vector<uint8_t> sparse_chain(int pages) {
  fixtures::TiffBuilder b;
  uint32_t at = 8;
  for (int p = 0; p < pages; ++p) {
    const uint32_t data = b.AddBlob(std::vector<uint8_t>(4096, static_cast<uint8_t>(p)), at);
    std::vector<fixtures::Entry> tags = fixtures::BasicImageTags(64, 64);
    tags.push_back(fixtures::Long(tiff::kTagStripOffsets, {data}));
    tags.push_back(fixtures::Long(tiff::kTagStripByteCounts, {4096}));
    b.AddIfd(tags, data + 4096);
    at = data + 4096 + 200;
  }
  return b.Build();
}

struct CountCase {
  const char *name;
  uint32_t flags;
  bool keeps;  // the handle refuses writers: a walk reads no more than the mapping
};

class PageCountCalls : public IoTest, public testing::WithParamInterface<CountCase> {};

constexpr int kCountedPages = 300;

TEST_P(PageCountCalls, AWalkReadsTheFileItselfInBlocksUnlessWritersAreRefused) {
  const std::vector<uint8_t> bytes = sparse_chain(kCountedPages);
  put("doc.tif", std::string(bytes.begin(), bytes.end()));
  const FileSystemCalls before = platform::file_system_calls();
  DocPtr doc(open_document(local("doc.tif"), 0x10000 | GetParam().flags));
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(ZemTiffDocPageCount(doc.get()), kCountedPages);
  const FileSystemCalls used = calls_since(before);
  if (GetParam().keeps) {
    EXPECT_EQ(used.reads, 0u);
    EXPECT_EQ(used.maps, 1u);
  } else {
    // From the file, in blocks: the directories lie 4.3 kB apart, and the
    // walk's blocks grow to 64 KiB along the chain.
    EXPECT_GT(used.reads, 0u) << "from the file";
    EXPECT_LE(used.reads, kCountedPages / 10u) << "blocks of several pages, not a read per field";
    EXPECT_EQ(used.maps, 0u);
  }
  EXPECT_EQ(width_of_page(doc.get()), 64u);
}

constexpr CountCase kCountCases[] = {
    {"read_shared", kReadShareAll, false},
    {"read_write_shared", kReadWriteShareAll, false},
    {"read_refusing_writers", kReadDenyWrite, true},
    {"read_write_refusing_writers_before_a_write", kReadWriteDenyWrite, true},
};
INSTANTIATE_TEST_SUITE_P(ShareModes, PageCountCalls, testing::ValuesIn(kCountCases), fixtures::ParamName());

// Reads into a null buffer fail with the read code at every size, through
// every kind of handle: reading the file, its mapping or a buffer.
class NullBuffer : public IoTest, public testing::WithParamInterface<uint32_t> {};

TEST_P(NullBuffer, FailsCleanly) {
  put("f", std::string(3 * platform::kFileReadAheadSize, 'z'));
  for (uint32_t flags : {kReadShareAll, kReadDenyWrite, kReadWriteDenyWrite}) {
    SCOPED_TRACE(flags);
    const int32_t h = FileOpenW(wide("f").c_str(), 0, 0, nullptr, flags);
    ASSERT_GT(h, 0);
    if (flags & 2) {
      ASSERT_EQ(FileWrite(h, "", 0), 0);  // holds write access from here
    }
    EXPECT_EQ(read(h, 2), "zz");
    EXPECT_EQ(FileRead(h, nullptr, GetParam()), kErrReadFailed);
    EXPECT_EQ(FileSeek(h, 0, 1), 2) << "the position stays";
    EXPECT_EQ(FileRead(h, nullptr, 0), 0);
    EXPECT_EQ(FileClose(h), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, NullBuffer, testing::Values(1u, 6u, 4095u, 4096u, 4097u, 100000u));

// Appending pages: what each page after the first costs the service. The
// data go out with the room reserved in front of them, the directory with
// its three values (resolutions, Software) in one write, and the link in
// one. A document others may write is read and sized afresh for each page,
// and its commit reads the link it replaces once more; one that refuses
// writers is not.
struct AppendCase {
  const char *name;
  bool create;
  uint32_t flags;
  uint32_t dataBytes;
  FileSystemCalls perPage;
};

class AppendCalls : public IoTest, public testing::WithParamInterface<AppendCase> {};

constexpr int kAppendedPages = 5;

TEST_P(AppendCalls, EachPageMakesOnlyTheCallsItNeeds) {
  const AppendCase &c = GetParam();
  const std::string path = local("doc.tif");
  if (!c.create) put("doc.tif", std::string("II*\0\0\0\0\0", 8));
  DocPtr doc(open_document(path, (c.create ? 0x30000 : 0x10000) | c.flags));
  ASSERT_NE(doc, nullptr);
  const std::vector<uint8_t> data(c.dataBytes, 0x3C);
  FileSystemCalls before{};
  for (int p = 1; p <= kAppendedPages; ++p) {
    if (p == 2) before = platform::file_system_calls();
    TiffPage *page = nullptr;
    ASSERT_EQ(ZemTiffPageOpen(doc.get(), &page, p, 1), 0);
    ASSERT_EQ(ZemtTagSetLong(ZemtTagListFind(ZemTiffPageTags(page), tiff::kTagImageWidth), 64), 0);
    ASSERT_EQ(ZemTiffPageWrite(page, data.data(), c.dataBytes), static_cast<int32_t>(c.dataBytes));
    ASSERT_EQ(ZemTiffPageClose(page), 0);
  }
  const FileSystemCalls used = calls_since(before);
  constexpr uint64_t n = kAppendedPages - 1;
  EXPECT_EQ(used.writes, c.perPage.writes * n);
  EXPECT_EQ(used.reads, c.perPage.reads * n);
  EXPECT_EQ(used.sizes, c.perPage.sizes * n);
  EXPECT_EQ(used.maps, 0u);
  EXPECT_EQ(ZemTiffDocPageCount(doc.get()), kAppendedPages);
  doc.reset();

  oracle::LibtiffFile lt(path);
  ASSERT_TRUE(lt.ok()) << lt.messages();
  ASSERT_EQ(lt.DirectoryCount(), kAppendedPages);
  for (int p = 0; p < kAppendedPages; ++p) {
    ASSERT_TRUE(lt.SetDirectory(p));
    EXPECT_EQ(lt.RawPiece(0), data);
    const oracle::DirectoryInfo info = lt.Info();
    ASSERT_EQ(info.offsets.size(), 1u);
    EXPECT_EQ(get("doc.tif").substr(info.offsets[0] - 512, 512).find_first_not_of('\0', 256), std::string::npos)
        << "the reserved room holds the directory and zeros";
  }
  EXPECT_TRUE(lt.warnings().empty() && lt.errors().empty()) << lt.messages();
}

constexpr AppendCase kAppendCases[] = {
    {"created_64_bytes", true, kReadWriteShareAll, 64, {2, 3, 1, 0}},
    {"created_500_kB", true, kReadWriteShareAll, 500000, {2, 3, 1, 0}},
    {"refusing_writers_64_bytes", false, kReadWriteDenyWrite, 64, {0, 3, 0, 0}},
    {"refusing_writers_500_kB", false, kReadWriteDenyWrite, 500000, {0, 3, 0, 0}},
};
INSTANTIATE_TEST_SUITE_P(Documents, AppendCalls, testing::ValuesIn(kAppendCases), fixtures::ParamName());

}  // namespace
