// Write batches of the files service: the writes of one operation wait in
// the handle and reach the file together. Each case holds the file against
// the same writes made one by one, and counts the system calls they took.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/local_document.h"
#include "fixtures/param_names.h"
#include "io_test_dir.h"
#include "oracle/oracle.h"
#include "platform/files.h"
#include "support/tiff_vocabulary.h"
#include "zemiftif.h"

namespace {

using iotest::IoTest;
using platform::Disposition;

using iotest::FilePtr;
using iotest::kReadWrite;
using iotest::kShareAll;

FilePtr open_shared(const std::string &path, uint32_t share) {
  return FilePtr(platform::file_open(path, kReadWrite, share, Disposition::OpenExisting, platform::kAttrNormal));
}

struct Write {
  uint32_t at;
  std::string bytes;
};

std::string filled(size_t size, char c) { return std::string(size, c); }

bool write_at(platform::File *f, const Write &w) {
  uint32_t written = 0;
  return platform::file_seek(f, static_cast<int32_t>(w.at), platform::kSeekBegin) == w.at &&
         platform::file_write(f, w.bytes.data(), static_cast<uint32_t>(w.bytes.size()), &written) &&
         written == w.bytes.size();
}

// The file after the writes made one by one.
std::string applied(std::string file, const std::vector<Write> &writes) {
  for (const Write &w : writes) {
    if (file.size() < w.at + w.bytes.size()) file.resize(w.at + w.bytes.size(), '\0');
    file.replace(w.at, w.bytes.size(), w.bytes);
  }
  return file;
}

uint64_t writes_so_far() { return platform::file_system_calls().writes; }

struct BatchCase {
  const char *name;
  std::string before;  // the file's bytes when the batch begins
  std::vector<Write> writes;
  uint64_t systemWrites;
};

class WriteBatches : public IoTest, public testing::WithParamInterface<BatchCase> {};

TEST_P(WriteBatches, ReachTheFileAsTheWritesOneByOneInFewerCalls) {
  const BatchCase &c = GetParam();
  for (uint32_t share : {kShareAll, uint32_t{platform::kShareRead}}) {
    put("f", c.before);
    FilePtr f = open_shared(local("f"), share);
    ASSERT_NE(f, nullptr);
    const uint64_t before = writes_so_far();
    platform::file_begin_write_batch(f.get());
    for (const Write &w : c.writes) ASSERT_TRUE(write_at(f.get(), w)) << w.at;
    ASSERT_TRUE(platform::file_end_write_batch(f.get()));
    EXPECT_EQ(writes_so_far() - before, c.systemWrites) << "share " << share;
    EXPECT_EQ(get("f"), applied(c.before, c.writes)) << "share " << share << ", before the close";
    f.reset();
    EXPECT_EQ(get("f"), applied(c.before, c.writes)) << "share " << share;
  }
}

const BatchCase kBatchCases[] = {
    // A directory into the room in front of a page's data, then its values.
    {"directory_and_values_in_place",
     filled(600, 'd'),
     {{8, filled(186, 'D')}, {194, filled(8, 'x')}, {202, filled(8, 'y')}, {210, filled(42, 's')}},
     1},
    {"directory_and_values_at_the_end",
     filled(600, 'd'),
     {{600, filled(186, 'D')}, {786, filled(8, 'x')}, {794, filled(8, 'y')}, {802, filled(43, 's')}},
     1},
    {"a_later_write_over_an_earlier_one_wins", filled(100, 'd'), {{10, filled(50, 'a')}, {20, filled(5, 'b')}}, 1},
    {"a_write_elsewhere_sends_the_run_first",
     filled(100, 'd'),
     {{40, filled(20, 'a')}, {4, "LINK"}, {45, filled(5, 'b')}},
     3},
    {"a_gap_is_elsewhere", filled(100, 'd'), {{10, "ab"}, {13, "cd"}}, 2},
    {"a_write_larger_than_the_run_goes_out_with_it",
     filled(100, 'd'),
     {{90, filled(10, 'a')}, {100, filled(10000, 'b')}},
     1},
    {"past_the_end_of_the_file", "", {{0, "II*"}, {3, std::string(5, '\0')}, {8, filled(64, 'p')}}, 1},
};
INSTANTIATE_TEST_SUITE_P(Sequences, WriteBatches, testing::ValuesIn(kBatchCases), fixtures::ParamName());

// Whatever looks at the file in the middle of a batch finds the writes made
// so far: this handle's reads and size, and another handle once this one
// read.
TEST_F(IoTest, TheBatchingHandleSeesItsOwnWaitingWrites) {
  put("f", filled(16, 'd'));
  FilePtr f = open_shared(local("f"), kShareAll);
  FilePtr other = open_shared(local("f"), kShareAll);
  ASSERT_NE(f, nullptr);
  ASSERT_NE(other, nullptr);
  platform::file_begin_write_batch(f.get());
  ASSERT_TRUE(write_at(f.get(), {16, "tail"}));
  ASSERT_TRUE(write_at(f.get(), {2, "ab"}));
  EXPECT_EQ(platform::file_seek(f.get(), 0, platform::kSeekEnd), 20u);
  std::string read(20, '\0');
  uint32_t got = 0;
  ASSERT_EQ(platform::file_seek(f.get(), 0, platform::kSeekBegin), 0u);
  ASSERT_TRUE(platform::file_read(f.get(), read.data(), 20, &got));
  EXPECT_EQ(read.substr(0, got), "ddabddddddddddddtail");
  ASSERT_EQ(platform::file_seek(other.get(), 0, platform::kSeekEnd), 20u);
  ASSERT_TRUE(platform::file_end_write_batch(f.get()));
  EXPECT_EQ(get("f"), "ddabddddddddddddtail");
}

// The close of a handle in the middle of a batch puts what waits in the file.
TEST_F(IoTest, AHandleClosedInABatchKeepsItsWrites) {
  put("f", filled(8, 'd'));
  FilePtr f = open_shared(local("f"), kShareAll);
  ASSERT_NE(f, nullptr);
  platform::file_begin_write_batch(f.get());
  ASSERT_TRUE(write_at(f.get(), {8, "more"}));
  ASSERT_TRUE(write_at(f.get(), {0, "xy"}));
  f.reset();
  EXPECT_EQ(get("f"), "xyddddddmore");
}

// A batch whose bytes cannot all reach the file (the process may not make
// the file larger than 8 bytes) fails at its end, and nothing it still
// held reaches the file later: the file holds the writes up to the one
// that failed.
TEST_F(IoTest, ABatchThatCannotReachTheFileFailsAndDropsTheRest) {
  put("f", filled(8, 'd'));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{8, 8};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
    platform::File *f = platform::file_open(local("f"), kReadWrite, kShareAll, Disposition::OpenExisting, 0);
    if (f == nullptr) _exit(4);
    platform::file_begin_write_batch(f);
    if (!write_at(f, {2, "ab"}) || !write_at(f, {8, "past"})) _exit(5);
    const bool ended = platform::file_end_write_batch(f);
    const bool closed = platform::file_close(f);
    _exit(!ended && closed ? 0 : 6);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(get("f"), "ddabdddd");
}

// One page of 64 bytes appended as page `number`; with a long description
// its directory goes to the end of the file, behind the data. `beforeClose`
// runs between the page's data and its close.
int32_t append_page(TiffDoc *doc, int32_t number, size_t descriptionBytes,
                    const std::function<void()> &beforeClose = {}) {
  TiffPage *page = nullptr;
  if (int32_t rc = ZemTiffPageOpen(doc, &page, number, 1); rc != 0) return rc;
  ZemtTagList *tags = ZemTiffPageTags(page);
  ZemtTagSetLong(ZemtTagListFind(tags, tiff::kTagImageWidth), 8);
  if (descriptionBytes != 0) {
    ZemtTag *text = ZemtTagNew(tiff::kTagImageDescription, ZEMT_TYPE_ASCII, ZEMT_FLAG_WRITE);
    const std::string description(descriptionBytes, 'd');
    ZemtTagSetValues(text, 0, ZEMT_TYPE_ASCII, static_cast<uint32_t>(description.size() + 1), description.c_str());
    ZemtTagListAdd(tags, text);
  }
  const std::string data(64, 'p');
  const int32_t written = ZemTiffPageWrite(page, data.data(), 64) == 64 ? 0 : kErrWriteFailed;
  if (beforeClose) beforeClose();
  const int32_t closed = ZemTiffPageClose(page);
  return written != 0 ? written : closed;
}

// From here on the process may not make the file at `path` larger than it
// is; a write past that fails rather than raising a signal.
bool limit_growth(const std::string &path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return false;
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{static_cast<rlim_t>(status.st_size), static_cast<rlim_t>(status.st_size)};
  return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// A directory whose batch cannot reach the file fails the page's close, and
// the document keeps the pages it had.
TEST_F(IoTest, APageWhoseDirectoryCannotBeWrittenIsNotAdded) {
  const std::string path = local("doc.tif");
  {
    TiffDoc *doc = OpenLocalDocument(path.c_str(), 0x30002);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(append_page(doc, 1, 0), 0);
    EXPECT_EQ(ZemTiffDocClose(doc), 0);
    ZemTiffFree(doc);
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TiffDoc *doc = OpenLocalDocument(path.c_str(), 0x10002);
    if (doc == nullptr) _exit(3);
    const int32_t closed = append_page(doc, 2, 2000, [&] {
      if (!limit_growth(path)) _exit(5);
    });
    ZemTiffDocClose(doc);
    _exit(closed < 0 ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the close did not report the failed write";

  TiffDoc *doc = OpenLocalDocument(path.c_str(), 0x10000);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(ZemTiffDocPageCount(doc), 1);
  ZemTiffDocClose(doc);
  ZemTiffFree(doc);
  oracle::LibtiffFile lt(path);
  ASSERT_TRUE(lt.ok()) << lt.messages();
  EXPECT_EQ(lt.DirectoryCount(), 1);
  EXPECT_TRUE(lt.warnings().empty() && lt.errors().empty()) << lt.messages();
}

// Appending a page to a local file while the service's writes fail from
// the page's close on: the n-th write once, or the n-th and every later one
// (the calls of a killed process never arrive), for every n until none is
// left to fail. Whatever the close answers, the document then holds its page
// with the new one or without it, libtiff reads it silently, and a close that
// reported success added the page.
struct FaultCase {
  const char *name;
  bool sticky;
  size_t descriptionBytes;  // a long description puts the directory behind the data
};

class AppendUnderFaults : public IoTest, public testing::WithParamInterface<FaultCase> {};

int32_t append_with_fault(const std::string &path, size_t descriptionBytes, int which, bool sticky) {
  TiffDoc *doc = OpenLocalDocument(path.c_str(), 0x10002);
  if (doc == nullptr) return kErrCannotOpen;
  const int32_t rc = append_page(doc, 2, descriptionBytes, [&] {
    if (which > 0) platform::inject_file_fault(platform::FileOperation::Write, which, platform::kErrorDiskFull, sticky);
  });
  ZemTiffDocClose(doc);
  ZemTiffFree(doc);
  return rc;
}

TEST_P(AppendUnderFaults, LeavesTheDocumentWithOrWithoutThePage) {
  const FaultCase &c = GetParam();
  const std::string path = local("doc.tif");
  {
    TiffDoc *doc = OpenLocalDocument(path.c_str(), 0x30002);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(append_page(doc, 1, 0), 0);
    ASSERT_EQ(ZemTiffDocClose(doc), 0);
    ZemTiffFree(doc);
  }
  const std::string onePage = get("doc.tif");
  const oracle::DocumentState without = oracle::ReadDocumentState(path);
  ASSERT_EQ(append_with_fault(path, c.descriptionBytes, 0, false), 0);
  const oracle::DocumentState with = oracle::ReadDocumentState(path);
  ASSERT_EQ(with.pages.size(), 2u);

  bool faultMissed = false;
  int which = 1;
  for (; which < 64 && !faultMissed; ++which) {
    SCOPED_TRACE("write " + std::to_string(which));
    put("doc.tif", onePage);
    const int32_t rc = append_with_fault(path, c.descriptionBytes, which, c.sticky);
    faultMissed = !platform::file_fault_taken(platform::FileOperation::Write);
    platform::clear_file_faults();
    const oracle::DocumentState after = oracle::ReadDocumentState(path);
    EXPECT_TRUE(after.messages.empty()) << oracle::DescribeState(after);
    EXPECT_TRUE(after == without || after == with) << oracle::DescribeState(after);
    if (rc == 0) {
      EXPECT_EQ(after, with) << "the close reported success";
    }
    if (faultMissed) {
      EXPECT_EQ(rc, 0) << "no write failed";
    }
  }
  EXPECT_TRUE(faultMissed) << "more writes than the cases cover";
  // The directory, its three values and the link at least failed in turn.
  EXPECT_GE(which, 6);
}

const FaultCase kFaultCases[] = {
    {"once_directory_in_the_reserve", false, 0},
    {"killed_directory_in_the_reserve", true, 0},
    {"once_directory_behind_the_data", false, 2000},
    {"killed_directory_behind_the_data", true, 2000},
};
INSTANTIATE_TEST_SUITE_P(Writes, AppendUnderFaults, testing::ValuesIn(kFaultCases), fixtures::ParamName());

}  // namespace
